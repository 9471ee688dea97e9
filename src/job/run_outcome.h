#pragma once

#include "net/transfer_result.h"

#include <QString>

#include <functional>
#include <optional>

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
        Cancelled,     // the run was stopped before its end
    };

    Failure failure = Failure::None;
    QString message;    // the log line that ended the run; for a success, the "out file" line
    QString outputPath; // absolute, once the output is written
    qint64 outputSize = 0;
    // The request's own failure behind `failure`, when a request ended the run: its kind (a
    // status, the network, a stop, ...) and its detail.
    std::optional<TransferFailure> cause;

    bool ok() const { return failure == Failure::None; }
};

// A step of the run that failed for good says so with this: the line that ends the run, the
// request's failure behind it if one, and for a failure status, that status.
struct RunFailure {
    QString line;
    std::optional<TransferFailure> cause;
    int status = 0;
};
using ReportFailure = std::function<void(const RunFailure &)>;
