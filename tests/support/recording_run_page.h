#pragma once

#include "run/run_choices.h"
#include "run/run_observer.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vorltest {

// An observer that keeps what a run tells it: the log lines, and every other call in one list, in
// the order they came ("runStarted", "playlistFailed", "downloaded 1/3", "merged 0/3"); the byte
// counts in a list of their own.
class RecordingRunPage final : public RunObserver {
public:
    bool mp3 = false;
    QStringList lines;
    QStringList calls;
    QList<qint64> bytes;

    // A run of `request` in the format `mp3` holds as the run reads it.
    RunChoices choices(const QString &request) const {
        return {request, Quality::Best, [this] { return mp3; }};
    }
    void runStarted() override { calls.append(QStringLiteral("runStarted")); }
    void addLog(const QString &line) override { lines.append(line); }
    void playlistFailed() override { calls.append(QStringLiteral("playlistFailed")); }
    void segmentsDownloaded(qsizetype done, qsizetype count) override {
        calls.append(QStringLiteral("downloaded %1/%2").arg(done).arg(count));
    }
    void filesMerged(qsizetype done, qsizetype count) override {
        calls.append(QStringLiteral("merged %1/%2").arg(done).arg(count));
    }
    void bytesDownloaded(qint64 total) override { bytes.append(total); }
};

} // namespace vorltest
