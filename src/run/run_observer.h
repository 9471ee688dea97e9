#pragma once

#include <QString>

// Where a live recording stands, told after each segment it records and after each reload.
struct RecordingProgress {
    qsizetype segments = 0; // recorded so far
    double seconds = 0;     // of media recorded, as the segments' durations say
    qint64 bytes = 0;       // in the output so far
    double behindLive = 0;  // seconds of media listed at the last reload and not yet recorded
};

// What a run tells whoever watches it: its lines and its progress, as events. The watcher decides
// how each is shown (the window draws them, the command line prints the lines); the run never
// touches a widget. Each event is told as it happens; a watcher hears only those it overrides.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // The run has its working folder: the log is emptied and the bar shown at 0.
    virtual void runStarted() {}
    virtual void addLog(const QString &line) { Q_UNUSED(line); }
    // The playlist could not be fetched: the bar goes away.
    virtual void playlistFailed() {}
    // `done` of `count` segments are in temp/.
    virtual void segmentsDownloaded(qsizetype done, qsizetype count) {
        Q_UNUSED(done);
        Q_UNUSED(count);
    }
    // `done` of `count` files are in the output (0 as the merge starts).
    virtual void filesMerged(qsizetype done, qsizetype count) {
        Q_UNUSED(done);
        Q_UNUSED(count);
    }
    // A download of a complete playlist: `bytes` of its pieces (every playlist of the run
    // together) are whole in temp/, told as each piece becomes whole.
    virtual void bytesDownloaded(qint64 bytes) { Q_UNUSED(bytes); }
    // A download that goes on from an earlier run's: `bytes` of its pieces were whole before it
    // began. They count in what bytesDownloaded() tells, but were not downloaded now.
    virtual void bytesAlreadyHere(qint64 bytes) { Q_UNUSED(bytes); }
    // A live recording is under way: its bar shows activity, not a share.
    virtual void recordingProgress(const RecordingProgress &progress) { Q_UNUSED(progress); }
};
