#include "recovery/resume_check.h"

#include "files/no_follow_file.h"
#include "files/pool_task.h"
#include "recovery/file_digest.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace {

// A record holds two short lines a piece; one larger than this is not a record of ours.
constexpr qint64 kMaxRecordBytes = 64 << 20;

ResumeFound refused(const QString &why) {
    ResumeFound found;
    found.refusal = why;
    return found;
}

// Why a record is not used that names `path`, on whose way a link stands: the file itself, or a
// folder it lies in. Either way nothing is outside temp/ by its name; a link makes it so.
QString linkRefusal(const QString &path) {
    const QString folder = path.left(path.lastIndexOf(u'/'));
    return linkOnTheWay(folder) ? QStringLiteral("a folder on the way to a file it names is a link")
                                : QStringLiteral("a file it names is a link");
}

bool matches(const RecordedPiece &piece, const FileDigest &digest) {
    return digest.ok() && digest.size == piece.size && digest.sha256 == piece.sha256;
}

// The pieces at the head of the merge's temporary file that still hold what the record says:
// each piece's bytes are hashed where the merge put them.
qsizetype goodMergedPieces(const ResumeRecord &record, const std::atomic_bool &stop) {
    const RecordedMerge &merge = *record.merge;
    qint64 offset = 0;
    qsizetype good = 0;
    for (; good < merge.pieces && !stop; ++good) {
        const auto piece = record.pieces.constFind(good);
        if (piece == record.pieces.cend() || offset + piece->size > merge.length)
            break;
        if (!matches(*piece, digestFile(merge.partPath, offset, piece->size)))
            break;
        offset += piece->size;
    }
    // Pieces that do not add up to the length written leave the whole merge in doubt.
    return good == merge.pieces && offset != merge.length ? 0 : good;
}

} // namespace

QByteArray ResumeFound::carriedLines() const {
    QByteArray lines;
    const auto addAll = [&lines](const QHash<qsizetype, RecordedPiece> &pieces) {
        QList<qsizetype> indexes = pieces.keys();
        std::sort(indexes.begin(), indexes.end());
        for (const qsizetype index : indexes)
            lines += pieceLine(index, pieces[index]);
    };
    addAll(merged);
    if (merge)
        lines += mergedLine(*merge);
    addAll(present);
    return lines;
}

ResumeFound findResumeNow(const ResumeQuery &query, const std::atomic_bool &stop) {
    const QString &path = query.recordPath;
    if (linkOnTheWay(path))
        return refused(QStringLiteral("it is a link"));
    if (!QFileInfo::exists(path))
        return {};
    QFile file;
    if (const QString error = openFileToRead(file, path); !error.isEmpty())
        return refused(QStringLiteral("it cannot be read"));
    if (file.size() > kMaxRecordBytes)
        return refused(QStringLiteral("it is larger than %1 MiB").arg(kMaxRecordBytes >> 20));
    const QByteArray text = file.read(kMaxRecordBytes);
    const RecordReading reading = readResumeRecord(text, query.stream, query.pieceCount);
    if (reading.otherStream) {
        ResumeFound found;
        found.otherStream = true;
        return found;
    }
    if (!reading.record)
        return refused(reading.refusal);
    const ResumeRecord &record = *reading.record;

    // Nothing the record names is read before every name has passed.
    for (const RecordedPiece &piece : record.pieces) {
        if (linkOnTheWay(piece.savePath))
            return refused(linkRefusal(piece.savePath));
    }
    if (record.merge) {
        if (!query.partPaths.contains(record.merge->partPath))
            return refused(QStringLiteral("its merge names another file"));
        if (linkOnTheWay(record.merge->partPath))
            return refused(linkRefusal(record.merge->partPath));
    }

    ResumeFound found;
    if (record.merge)
        found.recordedPart = record.merge->partPath;
    qsizetype inPart = 0;
    if (record.merge && query.mergeUsable && record.merge->pieces > 0) {
        inPart = goodMergedPieces(record, stop);
        if (inPart > 0) {
            qint64 length = 0;
            for (qsizetype i = 0; i < inPart; ++i) {
                found.merged.insert(i, record.pieces[i]);
                length += record.pieces[i].size;
            }
            found.merge = RecordedMerge{record.merge->partPath, inPart, length};
        }
    }
    for (auto piece = record.pieces.cbegin(); piece != record.pieces.cend(); ++piece) {
        if (stop)
            return {};
        if (piece.key() < inPart)
            continue;
        if (matches(*piece, digestFile(piece->savePath)))
            found.present.insert(piece.key(), *piece);
        else
            ++found.changed;
    }
    return found;
}

QFuture<ResumeFound> findResume(const ResumeQuery &query, std::shared_ptr<std::atomic_bool> stop) {
    return startOnPool(*QThreadPool::globalInstance(),
                       [query, stop] { return findResumeNow(query, *stop); });
}
