#pragma once

#include "recovery/resume_check.h"
#include "recovery/resume_journal.h"

#include <memory>

// What a run takes over from an earlier run of its output, and the record it keeps for the next.
struct RunResume {
    ResumeFound found;
    std::unique_ptr<ResumeJournal> journal; // none when the record cannot be kept

    // Whether piece `index` is here already: in the merge's temporary file, or whole at
    // `savePath`, where this run saves it too.
    bool has(qsizetype index, const QString &savePath) const {
        if (found.merge && index < found.merge->pieces)
            return true;
        const auto piece = found.present.constFind(index);
        return piece != found.present.cend() && piece->savePath == savePath;
    }
    // The bytes of every piece here already.
    qint64 bytesHere() const {
        qint64 bytes = 0;
        for (const RecordedPiece &piece : found.merged)
            bytes += piece.size;
        for (const RecordedPiece &piece : found.present)
            bytes += piece.size;
        return bytes;
    }
};
