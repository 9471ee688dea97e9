#pragma once

#include <QString>

// What a run reads from the page that started it and what it tells that page. The page decides
// how each change is drawn; the run never touches a widget, so it also runs without a window.
class RunPage {
public:
    virtual ~RunPage() = default;

    // The format as chosen now: read when the playlist is read, and again when the merge names
    // the output.
    virtual bool mp3Chosen() const = 0;

    // The run has its working folder: the log is emptied and the bar shown at 0.
    virtual void runStarted() = 0;
    virtual void addLog(const QString &line) = 0;
    // The playlist could not be fetched: the bar goes away.
    virtual void playlistFailed() = 0;
    // `done` of `count` segments are in temp/.
    virtual void segmentsDownloaded(qsizetype done, qsizetype count) = 0;
    // `done` of `count` files are in the output (0 as the merge starts).
    virtual void filesMerged(qsizetype done, qsizetype count) = 0;
};
