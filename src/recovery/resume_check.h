#pragma once

#include "recovery/record/resume_record.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// What a run asks of the record an earlier run of its output left in temp/.
struct ResumeQuery {
    QString recordPath;
    QByteArray stream; // the identity's digest, hex
    qsizetype pieceCount = 0;
    // The temporary files the merge of this output writes, for either format.
    QStringList partPaths;
    // A run that joins a sound with the picture writes its output anew: what an earlier merge
    // took in is not used.
    bool mergeUsable = true;
};

// What of an earlier run this one takes over: the pieces whose files are there, whole and
// unchanged, and the pieces at the head of the output's temporary file that are still what they
// were. Found by reading the files, never by trusting their sizes.
struct ResumeFound {
    bool otherStream = false; // the record is another stream's: it is replaced
    QString refusal;          // the record is not used at all: why, in the program's own words
    QHash<qsizetype, RecordedPiece> present;
    std::optional<RecordedMerge> merge;     // with pieces > 0
    QHash<qsizetype, RecordedPiece> merged; // the entries of the pieces in it
    qsizetype changed = 0;                  // pieces the record names that must be fetched again
    // The temporary file the record names as this stream's merge, whether or not it can be used:
    // this stream's to go on from or to drop, and nobody else's.
    QString recordedPart;

    // The lines of a new record that stay true: the pieces found and the merge.
    QByteArray carriedLines() const;
};

// Reads the record and hashes the files it names, on a thread of the pool. Setting `stop` ends
// the search after the file in hand, with nothing found.
QFuture<ResumeFound> findResume(const ResumeQuery &query, std::shared_ptr<std::atomic_bool> stop);

// The same, on the caller's thread.
ResumeFound findResumeNow(const ResumeQuery &query, const std::atomic_bool &stop);
