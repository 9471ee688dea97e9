#include "hls/master_choice.h"

#include "hls/language_choice.h"
#include "hls/variant_choice.h"
#include "log_lines/log_lines.h"

#include <optional>

namespace {

// Ranked as bestVariant() ranks, the first of equals.
std::optional<qsizetype> bestAudioOnlyVariant(const QList<Variant> &variants) {
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < variants.size(); ++i) {
        if (isAudioOnly(variants[i].codecs) && (!best || ranksAbove(variants[i], variants[*best])))
            best = i;
    }
    return best;
}

QString offered(const PlaylistParse &master) {
    QStringList variants;
    for (const Variant &variant : master.variants) {
        variants << LogLines::offeredVariant(
            pictureHeight(variant), isAudioOnly(variant.codecs),
            variant.bandwidth ? variant.bandwidth : variant.averageBandwidth, variant.codecs);
    }
    const auto named = [](const QList<Rendition> &renditions) {
        QStringList names;
        for (const Rendition &rendition : renditions) {
            names << LogLines::renditionShown(rendition.name, rendition.language) +
                         (rendition.forced ? QStringLiteral(", forced") : QString());
        }
        return names;
    };
    return LogLines::masterOffers(variants, named(master.audioRenditions),
                                     named(master.subtitleRenditions));
}

QString variantLine(const Variant &variant, Quality quality, const VariantPick &pick) {
    if (pick.why == VariantPick::Why::Best)
        return LogLines::variantChosen(variant.resolution, variant.bandwidth,
                                          variant.averageBandwidth);
    return LogLines::qualityVariantChosen(qualityName(quality), pick.why,
                                             maxHeight(quality).value_or(0), variant.resolution,
                                             variant.bandwidth, variant.averageBandwidth);
}

} // namespace

MasterChoice chooseFromMaster(const PlaylistParse &master, bool mp3Selected, Quality quality,
                              const QString &language) {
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
    choice.offered = offered(master);
    std::optional<RenditionPick> subtitles;
    if (!chosen.subtitlesGroup.isEmpty())
        subtitles = chooseSubtitles(master.subtitleRenditions, chosen.subtitlesGroup, language);
    if (subtitles) {
        const Rendition &rendition = master.subtitleRenditions[subtitles->index];
        choice.subtitles = SubtitlesChoice{rendition.uri, rendition.name, rendition.language};
    }
    const auto subtitlesLine = [&]() -> QStringList {
        if (chosen.subtitlesGroup.isEmpty())
            return {};
        if (!subtitles)
            return {LogLines::noSubtitlesChosen(chosen.subtitlesGroup)};
        return {LogLines::subtitlesChosen(choice.subtitles->name, choice.subtitles->language,
                                             chosen.subtitlesGroup, subtitles->why)};
    };
    if (mp3Selected && separate) {
        choice.uri = separate->uri;
        choice.rendition = true;
        choice.lines = QStringList{LogLines::audioRenditionChosen(
                           separate->name, separate->language, separate->groupId, audio->why,
                           quality == Quality::Best ? QString() : qualityName(quality))} +
                       subtitlesLine();
        return choice;
    }
    if (mp3Selected) {
        if (const auto audioOnly = bestAudioOnlyVariant(master.variants)) {
            const Variant &variant = master.variants[*audioOnly];
            choice.uri = variant.uri;
            choice.lines = QStringList{LogLines::audioVariantChosen(
                               variant.codecs, variant.bandwidth, variant.averageBandwidth)} +
                           subtitlesLine();
            return choice;
        }
    }
    choice.uri = chosen.uri;
    choice.lines << variantLine(chosen, quality, pick);
    if (separate) {
        choice.lines << LogLines::audioJoined(separate->name, separate->language,
                                                 separate->groupId, audio->why);
        choice.audioUri = separate->uri;
    }
    choice.lines << subtitlesLine();
    return choice;
}
