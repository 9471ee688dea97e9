#include "hls/master_playlist.h"

#include "text/decimal_digits.h"

#include <QStringList>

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

// A number beats none.
bool above(const std::optional<double> &a, const std::optional<double> &b) {
    return a && (!b || *a > *b);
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

bool ranksAbove(const Variant &a, const Variant &b) {
    if (a.bandwidth || b.bandwidth)
        return above(a.bandwidth, b.bandwidth);
    // The peak is what the variants are ranked by; the average stands in only when none gives it.
    return above(a.averageBandwidth, b.averageBandwidth);
}

qsizetype bestVariant(const QList<Variant> &variants) {
    qsizetype best = 0;
    for (qsizetype i = 1; i < variants.size(); ++i) {
        if (ranksAbove(variants[i], variants[best]))
            best = i;
    }
    return best;
}

std::optional<int> pictureHeight(const Variant &variant) {
    const qsizetype x = variant.resolution.indexOf(u'x', 0, Qt::CaseInsensitive);
    if (x < 0)
        return std::nullopt;
    const auto width = decimalDigits(QStringView(variant.resolution).first(x));
    const auto height = decimalDigits(QStringView(variant.resolution).mid(x + 1));
    // A picture taller than any screen is a wrong attribute, not a picture.
    if (!width || !height || *height == 0 || *height > 100000)
        return std::nullopt;
    return int(*height);
}
