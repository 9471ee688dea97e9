#include "paths/output_names.h"

#include "paths/name_rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr QLatin1StringView kPartSuffix(".part");
constexpr QLatin1StringView kRecordSuffix(".resume");
// The record is written anew under this name, then renamed over the old one.
constexpr QLatin1StringView kNewRecordSuffix(".resume~");
// A live recording's temporary files: its own, apart from a complete download's ".part" (which a
// resume record may name), and each track's when picture and sound come apart.
constexpr QLatin1StringView kRecordingSuffix(".recording.part");
constexpr QLatin1StringView kPictureSuffix(".picture.part");
constexpr QLatin1StringView kSoundSuffix(".sound.part");
// The longest name beside the output.
constexpr qsizetype kMaxSuffixBytes = kRecordingSuffix.size();

} // namespace

QString outputPath(const QString &playlistName, bool mp3Selected) {
    const QString extension = mp3Selected ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
    const QString stem = playlistName.left(playlistName.indexOf(u'.'));
    if (stem.isEmpty())
        return workPath(extension);
    // Room is left for the names beside it: the temporary files and the resume record.
    const qsizetype room = kMaxNameBytes - extension.size() - kMaxSuffixBytes;
    return workPath(sanitizePart(stem, room) + extension);
}

QString partPath(const QString &outputPath) {
    return outputPath + kPartSuffix;
}

QString recordingPartPath(const QString &outputPath) {
    return outputPath + kRecordingSuffix;
}

QString trackPartPath(const QString &outputPath, bool sound) {
    return outputPath + (sound ? kSoundSuffix : kPictureSuffix);
}

QString resumeRecordPath(const QString &outputPath) {
    return outputPath + kRecordSuffix;
}

QString newResumeRecordPath(const QString &outputPath) {
    return outputPath + kNewRecordSuffix;
}

QString subtitlesPartPath(const QString &outputPath) {
    return outputPath + QStringLiteral(".vtt~");
}

QString subtitlesPath(const QString &outputPath, const QString &language) {
    const QString stem = outputPath.left(outputPath.lastIndexOf(u'.'));
    QString tag;
    for (const QChar c : language) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'-')
            tag += c;
    }
    // The output's name left room for the longest suffix beside it; the tag takes what of that
    // is not needed for ".vtt" and its dot.
    const qsizetype nameBytes = stem.mid(stem.lastIndexOf(u'/') + 1).toUtf8().size();
    tag.truncate(std::max<qsizetype>(0, kMaxNameBytes - nameBytes - 5));
    while (tag.endsWith(u'-'))
        tag.chop(1);
    return stem + u'.' + (tag.isEmpty() ? QStringLiteral("und") : tag) + QStringLiteral(".vtt");
}

QSet<QString> outputPaths(const QString &playlistName) {
    QSet<QString> paths;
    for (const bool mp3 : {true, false}) {
        const QString path = outputPath(playlistName, mp3);
        paths << path << partPath(path) << recordingPartPath(path) << trackPartPath(path, false)
              << trackPartPath(path, true) << resumeRecordPath(path) << newResumeRecordPath(path)
              << subtitlesPartPath(path);
    }
    return paths;
}

QString keptPath(const QString &outputPath, int number, const QString &kind) {
    const qsizetype dot = outputPath.lastIndexOf(u'.');
    const QString tag = number > 0 ? u'~' + QString::number(number) + kind : kind;
    return outputPath.left(dot) + tag + outputPath.mid(dot);
}

KeptPaths::KeptPaths(const QString &playlistName) {
    QStringList forms;
    for (const bool mp3 : {true, false}) {
        const QString output = pathKey(outputPath(playlistName, mp3));
        const qsizetype dot = output.lastIndexOf(u'.');
        forms << QRegularExpression::escape(output.left(dot)) +
                     QStringLiteral("(~[0-9]+)?(\\.picture|\\.sound)?") +
                     QRegularExpression::escape(output.mid(dot));
    }
    m_form.setPattern(QStringLiteral("^(?:%1)$").arg(forms.join(u'|')));
    m_form.optimize();
}

bool KeptPaths::contains(const QString &path) const {
    return m_form.match(pathKey(path)).hasMatch();
}
