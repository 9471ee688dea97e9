/*
 * Reads and writes the text record from which a later run goes on. The record is a head line, a
 * line naming the stream, then "piece" and "merged" lines with fields parted by single blanks.
 * recordHead, pieceLine and mergedLine write what readResumeRecord parses, so a change to one side
 * needs the same change to the other. The reader checks each field strictly and gives back either
 * a whole record or none, and its paths must pass isWorkFilePath.
 */
#include "recovery/record/resume_record.h"

#include "paths/work_folder.h"

#include <QList>
#include <QUrl>

namespace {

const QByteArray kHead = QByteArrayLiteral("vorl-resume 1");
constexpr qsizetype kDigestBytes = 32;

QString lineRefused(qsizetype line) {
    return QStringLiteral("its line %1 cannot be read").arg(line);
}

QString outsideRefused() {
    return QStringLiteral("it names a file outside temp/");
}

// A count or a size as the record writes it: decimal digits only, no sign, no leading zero.
std::optional<qint64> number(QByteArrayView field) {
    // Eighteen digits stay below the largest qint64, about 9.2e18, so the sum below cannot
    // overflow. "0" is taken, "007" is not.
    if (field.isEmpty() || field.size() > 18 || (field.size() > 1 && field.front() == '0'))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Lower-case hex of a SHA-256, as written.
std::optional<QByteArray> digest(QByteArrayView field) {
    if (field.size() != 2 * kDigestBytes)
        return std::nullopt;
    // Checked by hand because fromHex skips characters that are not hex instead of failing.
    for (const char c : field) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(field.toByteArray());
}

// A percent-encoded path that decodes to valid UTF-8 of a file under temp/.
std::optional<QString> workPath(QByteArrayView field) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(field.toByteArray());
    const QString path = QString::fromUtf8(bytes);
    // fromUtf8 puts replacement characters for invalid bytes, so only valid UTF-8 comes back
    // unchanged. The path is tested after decoding, which catches an encoded ".." as well.
    if (path.toUtf8() != bytes || !isWorkFilePath(path))
        return std::nullopt;
    return path;
}

// Blanks and line ends must be encoded, as the reader splits on them: "temp/my show.mp4" is
// written "temp/my%20show.mp4". The slash stays as it is.
QByteArray encoded(const QString &path) {
    return QUrl::toPercentEncoding(path, "/");
}

} // namespace

bool isWorkFilePath(QStringView path) {
    const QString prefix = QString::fromUtf16(kWorkFolder) + u'/';
    if (!path.startsWith(prefix))
        return false;
    // Empty parts are kept by the split, so "temp/" alone, "temp//a" and "temp/a/" are all
    // refused.
    for (const QStringView part : path.mid(prefix.size()).split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        for (const QChar c : part) {
            // On Windows a backslash parts folders and a colon can name a drive or a stream, so
            // either could lead elsewhere on that system.
            if (c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
                return false;
        }
    }
    return true;
}

RecordReading readResumeRecord(QByteArrayView text, const QByteArray &stream,
                               qsizetype pieceCount) {
    // A kill can cut the last line short: only whole lines count.
    const qsizetype end = text.lastIndexOf('\n') + 1;
    const QList<QByteArray> lines = text.first(end).toByteArray().split('\n');
    // Two whole lines split into three parts, the last one empty; fewer means the head or the
    // stream line is not there.
    if (lines.size() < 3 || lines[0] != kHead)
        return {std::nullopt, false, QStringLiteral("it is not a resume record")};
    const QList<QByteArray> head = lines[1].split(' ');
    if (head.size() != 2 || head[0] != "stream" || !digest(head[1]))
        return {std::nullopt, false, lineRefused(2)};
    // Another stream's record is no error: the flag is set, the reason stays empty, and its
    // entries are not read. The hex is compared as text.
    if (head[1] != stream)
        return {std::nullopt, true, {}};

    ResumeRecord record;
    // The text ends with "\n": its last part is empty.
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() == 5 && fields[0] == "piece") {
            const std::optional<qint64> index = number(fields[1]);
            const std::optional<qint64> size = number(fields[2]);
            const std::optional<QByteArray> sha = digest(fields[3]);
            // The index counts from 0, so with 10 pieces 9 is the highest; the count in a "merged"
            // line may be 10, meaning all of them.
            if (!index || *index >= pieceCount || !size || !sha)
                return {std::nullopt, false, lineRefused(i + 1)};
            const std::optional<QString> path = workPath(fields[4]);
            if (!path)
                return {std::nullopt, false, outsideRefused()};
            record.pieces.insert(qsizetype(*index), RecordedPiece{*size, *sha, *path});
        } else if (fields.size() == 4 && fields[0] == "merged") {
            const std::optional<qint64> count = number(fields[2]);
            const std::optional<qint64> length = number(fields[3]);
            if (!count || *count > pieceCount || !length)
                return {std::nullopt, false, lineRefused(i + 1)};
            const std::optional<QString> path = workPath(fields[1]);
            if (!path)
                return {std::nullopt, false, outsideRefused()};
            // A later "merged" line takes the place of an earlier one, so the last whole one
            // counts.
            record.merge = RecordedMerge{*path, qsizetype(*count), *length};
        } else {
            // One unknown or malformed line refuses the whole record, including the entries
            // already read.
            return {std::nullopt, false, lineRefused(i + 1)};
        }
    }
    return {std::move(record), false, {}};
}

// `stream` must be 64 lower-case hex characters, or the reader will refuse the line.
QByteArray recordHead(const QByteArray &stream) {
    return kHead + "\nstream " + stream + '\n';
}

// The closing line end is what makes the line count as whole when it is read back.
QByteArray pieceLine(qsizetype index, const RecordedPiece &piece) {
    return "piece " + QByteArray::number(index) + ' ' + QByteArray::number(piece.size) + ' ' +
           piece.sha256.toHex() + ' ' + encoded(piece.savePath) + '\n';
}

QByteArray mergedLine(const RecordedMerge &merge) {
    return "merged " + encoded(merge.partPath) + ' ' + QByteArray::number(merge.pieces) + ' ' +
           QByteArray::number(merge.length) + '\n';
}
