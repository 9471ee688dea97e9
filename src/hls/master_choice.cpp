#include "hls/master_choice.h"

#include "lines/run_messages.h"

#include <optional>

namespace {

// The sample-entry codes (RFC 6381) of the audio codecs HLS carries: AAC and MP3 (mp4a), AC-3,
// E-AC-3, AC-4, Opus, FLAC, ALAC, MPEG-H and DTS.
bool isAudioCodec(QStringView codec) {
    static const QStringList audio{
        QStringLiteral("mp4a"), QStringLiteral("ac-3"), QStringLiteral("ec-3"),
        QStringLiteral("ac-4"), QStringLiteral("opus"), QStringLiteral("flac"),
        QStringLiteral("alac"), QStringLiteral("mha1"), QStringLiteral("mhm1"),
        QStringLiteral("dtsc"), QStringLiteral("dtse"), QStringLiteral("dtsh"),
        QStringLiteral("dtsl"), QStringLiteral("dtsx")};
    const qsizetype dot = codec.indexOf(u'.');
    return audio.contains(dot < 0 ? codec : codec.first(dot), Qt::CaseInsensitive);
}

// RFC 8216 §4.3.4.1.1: the DEFAULT rendition is the one to play, absent one an AUTOSELECT one;
// the first of the group stands in for both.
std::optional<qsizetype> renditionOf(const QList<AudioRendition> &renditions,
                                     const QString &group) {
    std::optional<qsizetype> first;
    std::optional<qsizetype> autoselect;
    for (qsizetype i = 0; i < renditions.size(); ++i) {
        if (renditions[i].groupId != group)
            continue;
        if (renditions[i].isDefault)
            return i;
        if (!first)
            first = i;
        if (!autoselect && renditions[i].autoselect)
            autoselect = i;
    }
    return autoselect ? autoselect : first;
}

// Ranked as bestVariant() ranks, the first of equals.
std::optional<qsizetype> bestAudioOnlyVariant(const QList<Variant> &variants) {
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < variants.size(); ++i) {
        if (isAudioOnly(variants[i].codecs) && (!best || ranksAbove(variants[i], variants[*best])))
            best = i;
    }
    return best;
}

} // namespace

bool isAudioOnly(const QString &codecs) {
    const QList<QStringView> list = QStringView(codecs).split(u',');
    for (QStringView codec : list) {
        if (!isAudioCodec(codec.trimmed()))
            return false;
    }
    return !codecs.trimmed().isEmpty();
}

MasterChoice chooseFromMaster(const PlaylistParse &master, bool mp3Selected) {
    const Variant &best = master.variants[bestVariant(master.variants)];
    std::optional<qsizetype> rendition;
    if (!best.audioGroup.isEmpty())
        rendition = renditionOf(master.audioRenditions, best.audioGroup);
    // Without a URI of its own the rendition's audio is in the variant's stream.
    const AudioRendition *separate = rendition && !master.audioRenditions[*rendition].uri.isEmpty()
                                         ? &master.audioRenditions[*rendition]
                                         : nullptr;
    if (mp3Selected && separate) {
        return {separate->uri,
                true,
                {RunMessages::audioRenditionChosen(separate->name, separate->groupId,
                                                   separate->isDefault, separate->autoselect)}};
    }
    if (mp3Selected) {
        if (const auto audio = bestAudioOnlyVariant(master.variants)) {
            const Variant &variant = master.variants[*audio];
            return {variant.uri,
                    false,
                    {RunMessages::audioVariantChosen(variant.codecs, variant.bandwidth,
                                                     variant.averageBandwidth)}};
        }
    }
    MasterChoice choice{
        best.uri,
        false,
        {RunMessages::variantChosen(best.resolution, best.bandwidth, best.averageBandwidth)}};
    if (separate) {
        choice.lines << RunMessages::audioJoined(separate->name);
        choice.audioUri = separate->uri;
    }
    return choice;
}
