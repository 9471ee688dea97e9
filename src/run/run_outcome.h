#pragma once

#include "http/transfer_result.h"
#include "log_lines/log_lines.h"

#include <QString>

#include <optional>
#include <utility>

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
        OutOfMemory,   // an allocation failed: the run was given up where it stood
    };

    Failure failure = Failure::None;
    QString message;    // the log line that ended the run; for a success, the "out file" line
    QString outputPath; // absolute, once the output is written
    qint64 outputSize = 0;
    // The request's own failure behind `failure`, when a request ended the run: its kind (a
    // status, the network, ...) and its detail.
    std::optional<TransferFailure> cause;
    int status = 0; // the HTTP status of the answer behind `failure`, 0 when none came
    // A live recording: its output (whole, also after a stop) holds this many seconds of media.
    bool recording = false;
    double recordedSeconds = 0;

    bool ok() const { return failure == Failure::None; }
};

// Why a step of the run failed for good, as the step returns it: the kind of failure, the line
// that tells it, and where a request failed, its HTTP status and the request's own failure.
struct RunFailure {
    RunOutcome::Failure kind = RunOutcome::Failure::None;
    QString line;
    int status = 0;
    std::optional<TransferFailure> cause;

    RunOutcome outcome() const { return {kind, line, {}, 0, cause, status}; }
};

// What a step of the run completes with: its value, or the failure that ends the run.
template <class T> class RunStep {
public:
    RunStep(T value) : m_value(std::move(value)) {}
    RunStep(RunFailure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure; }
    T &operator*() { return m_value; }
    const T &operator*() const { return m_value; }
    T *operator->() { return &m_value; }
    const T *operator->() const { return &m_value; }
    const RunFailure &failure() const { return *m_failure; }

private:
    T m_value{};
    std::optional<RunFailure> m_failure;
};

// The run was stopped: whatever it was waiting on, no request failed for it.
inline RunFailure runStopped() {
    return {RunOutcome::Failure::Cancelled, LogLines::downloadStopped()};
}

// The output could not be written: `reason` says why, and the line names the file.
inline RunFailure mergeFailure(const QString &reason, const QString &partPath) {
    return {RunOutcome::Failure::Merge, LogLines::mergeFailed(reason, partPath)};
}
