/*
 * Picks one variant for a quality by running the same search, firstOf(), with different filters
 * and rankings. The list is first narrowed to variants with a picture, then the cases are tried in
 * turn until one yields an index. Indices refer to the caller's list throughout, not to the
 * narrowed one.
 */
#include "hls/variant_choice.h"

#include <optional>

namespace {

// The variants with a picture, or every variant when none has one.
QList<qsizetype> pictureVariants(const QList<Variant> &variants) {
    QList<qsizetype> pictures;
    for (qsizetype i = 0; i < variants.size(); ++i) {
        // A variant without CODECS counts as having a picture, since isAudioOnly() is false for an
        // empty text.
        if (!isAudioOnly(variants[i].codecs))
            pictures << i;
    }
    if (pictures.isEmpty()) {
        for (qsizetype i = 0; i < variants.size(); ++i)
            pictures << i;
    }
    return pictures;
}

// Of `candidates`, those `keep` takes, the one `better` ranks first; the first of equals.
template <typename Keep, typename Better>
std::optional<qsizetype> firstOf(const QList<qsizetype> &candidates, Keep keep, Better better) {
    std::optional<qsizetype> chosen;
    for (qsizetype i : candidates) {
        // `better` must be strict, false for equals, or a later equal would displace the earlier
        // one.
        if (keep(i) && (!chosen || better(i, *chosen)))
            chosen = i;
    }
    return chosen;
}

} // namespace

VariantPick chooseVariant(const QList<Variant> &variants, Quality quality) {
    if (quality == Quality::Best)
        return {bestVariant(variants), VariantPick::Why::Best};
    const QList<qsizetype> pictures = pictureVariants(variants);
    const auto height = [&](qsizetype i) { return pictureHeight(variants[i]); };
    const auto higherBandwidth = [&](qsizetype a, qsizetype b) {
        return ranksAbove(variants[a], variants[b]);
    };
    const auto lowerBandwidth = [&](qsizetype a, qsizetype b) {
        return ranksAbove(variants[b], variants[a]);
    };
    const auto any = [](qsizetype) { return true; };
    const auto withHeight = [&](qsizetype i) { return height(i).has_value(); };

    // Past this check at least one picture has a height, which is what makes the unchecked
    // dereferences of the searches below valid.
    if (!firstOf(pictures, withHeight, higherBandwidth)) {
        const auto ranked = quality == Quality::Smallest ? firstOf(pictures, any, lowerBandwidth)
                                                         : firstOf(pictures, any, higherBandwidth);
        return {*ranked, VariantPick::Why::NoHeights};
    }
    if (quality == Quality::Smallest) {
        const auto smaller = [&](qsizetype a, qsizetype b) {
            // Heights are dereferenced without a test, so this ranking may only run behind
            // `withHeight`. Of two 360-line pictures at 800000 and 600000, the second wins.
            return *height(a) < *height(b) || (*height(a) == *height(b) && lowerBandwidth(a, b));
        };
        return {*firstOf(pictures, withHeight, smaller), VariantPick::Why::Smallest};
    }
    const int limit = maxHeight(quality).value_or(0);
    const auto taller = [&](qsizetype a, qsizetype b) {
        return *height(a) > *height(b) || (*height(a) == *height(b) && higherBandwidth(a, b));
    };
    const auto fits = [&](qsizetype i) { return height(i) && *height(i) <= limit; };
    // For P720 with heights 1080, 720 and 480, the last two fit and 720 is taken.
    if (const auto best = firstOf(pictures, fits, taller))
        return {*best, VariantPick::Why::AtMost};
    const auto lower = [&](qsizetype a, qsizetype b) {
        return *height(a) < *height(b) || (*height(a) == *height(b) && higherBandwidth(a, b));
    };
    // Reached when nothing fits: P360 with heights 1080 and 480 takes 480.
    return {*firstOf(pictures, withHeight, lower), VariantPick::Why::SmallestAbove};
}
