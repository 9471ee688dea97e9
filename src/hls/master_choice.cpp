/*
 * Settles what a run downloads from a parsed master playlist and records what else was on offer.
 * The quality picks a variant first, and the groups that variant names then decide which audio and
 * subtitle renditions are considered. The result leaves in one of three ways: a rendition alone
 * for mp3, an audio-only variant for mp3, or the picked variant with its separate audio where it
 * has one.
 */
#include "hls/master_choice.h"

#include <optional>

namespace {

// Ranked as bestVariant() ranks, the first of equals.
std::optional<qsizetype> bestAudioOnlyVariant(const QList<Variant> &variants) {
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < variants.size(); ++i) {
        // `best` is dereferenced only once it is set, so the test for an empty one has to stay in
        // front.
        if (isAudioOnly(variants[i].codecs) && (!best || ranksAbove(variants[i], variants[*best])))
            best = i;
    }
    return best;
}

QList<OfferedRendition> offeredRenditions(const QList<Rendition> &renditions) {
    QList<OfferedRendition> offered;
    offered.reserve(renditions.size());
    for (const Rendition &rendition : renditions)
        offered << OfferedRendition{rendition.name, rendition.language, rendition.forced};
    return offered;
}

MasterOffer offerOf(const PlaylistParse &master) {
    MasterOffer offer;
    offer.variants.reserve(master.variants.size());
    for (const Variant &variant : master.variants) {
        // A variant with no BANDWIDTH but an AVERAGE-BANDWIDTH of 900000 is listed with 900000;
        // with neither, the value stays empty.
        offer.variants << OfferedVariant{
            pictureHeight(variant), isAudioOnly(variant.codecs),
            variant.bandwidth ? variant.bandwidth : variant.averageBandwidth, variant.codecs};
    }
    offer.audio = offeredRenditions(master.audioRenditions);
    offer.subtitles = offeredRenditions(master.subtitleRenditions);
    return offer;
}

} // namespace

MasterChoice chooseFromMaster(const PlaylistParse &master, bool mp3Selected, Quality quality,
                              const QString &language) {
    // The index is used unchecked on the next line, so `master.variants` must hold at least one
    // variant.
    const VariantPick pick = chooseVariant(master.variants, quality);
    const Variant &chosen = master.variants[pick.index];
    std::optional<RenditionPick> audio;
    if (!chosen.audioGroup.isEmpty())
        audio = chooseAudioRendition(master.audioRenditions, chosen.audioGroup, language);
    // Without a URI of its own the rendition's audio is in the variant's stream.
    const Rendition *separate = audio && !master.audioRenditions[audio->index].uri.isEmpty()
                                    ? &master.audioRenditions[audio->index]
                                    : nullptr;
    MasterChoice choice;
    choice.offered = offerOf(master);
    choice.quality = quality;
    choice.variant = chosen;
    choice.variantWhy = pick.why;
    choice.subtitlesGroup = chosen.subtitlesGroup;
    if (!chosen.subtitlesGroup.isEmpty()) {
        if (const auto subtitles =
                chooseSubtitles(master.subtitleRenditions, chosen.subtitlesGroup, language)) {
            const Rendition &rendition = master.subtitleRenditions[subtitles->index];
            choice.subtitles =
                SubtitlesChoice{rendition.uri, rendition.name, rendition.language, subtitles->why};
        }
    }
    if (separate) {
        choice.audio =
            ChosenRendition{separate->name, separate->language, separate->groupId, audio->why};
    }
    // This return leaves `audioUri` empty: the rendition is the download itself, not a companion
    // to the variant.
    if (mp3Selected && separate) {
        choice.uri = separate->uri;
        choice.rendition = true;
        return choice;
    }
    // With no audio-only variant either, mp3 falls through to the picked variant's own stream.
    if (mp3Selected) {
        if (const auto audioOnly = bestAudioOnlyVariant(master.variants)) {
            // Only the variant is replaced: `variantWhy`, `subtitles` and `subtitlesGroup` still
            // describe the one the quality picked.
            choice.variant = master.variants[*audioOnly];
            choice.uri = choice.variant.uri;
            choice.audioOnlyVariant = true;
            choice.audio.reset();
            return choice;
        }
    }
    choice.uri = chosen.uri;
    if (separate)
        choice.audioUri = separate->uri;
    return choice;
}
