#pragma once

#include <QString>

// How a run ended: with its output file, or with the failure that stopped it. The log holds the
// whole story; this is what a program driving a run decides on.
struct RunOutcome {
    enum class Failure {
        None,
        FolderInUse,   // another run holds temp/, or its lock cannot be made
        Request,       // the request pasted in place of a URL cannot be taken
        PlaylistFetch, // the playlist was not fetched
        Playlist,      // it, or the playlist a master playlist leads to, cannot be downloaded
        NoSegments,    // the playlist lists nothing to download
        Download,      // a segment, initialisation section or key failed for good
        Merge,         // the output could not be written
    };

    Failure failure = Failure::None;
    QString message;    // the log line that ended the run; for a success, the "out file" line
    QString outputPath; // absolute, once the output is written
    qint64 outputSize = 0;

    bool ok() const { return failure == Failure::None; }
};
