#pragma once

#include "hls/quality.h"
#include "log_lines/size_text.h"
#include "page/editable_text.h"
#include "page/transfer_rate.h"
#include "run/run_observer.h"
#include "run/run_outcome.h"
#include "run/run_settings.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DownloadRun;
class MyHomePage;

// Everything the download page shows, and the run that writes it.
//
// A change reaches the screen through update(): the change runs at once, and one redraw
// follows once the current step of the event loop is over, however many updates that step made.
// Writers that change fields directly do so in the same step as an update, which draws them too.
// Redraws keep to the display's pace: after a quiet spell the redraw comes right after the step,
// but never sooner than one frame after the last one; updates in between wait for that frame and
// share its redraw, which shows the state as it then is. The run reaches the state only through
// RunObserver, and the run reads the format through the choices it was started with.
class MyHomePageState : public QObject, public RunObserver {
    Q_OBJECT

public:
    explicit MyHomePageState(const MyHomePage &page);
    // A run under way is stopped and let go: it winds down on the event loop without a page,
    // its files closed and temp.lock released once it has ended, and nobody is told. Closing
    // the program goes through shutDown() first, which waits for that end.
    ~MyHomePageState() override;

    const MyHomePage &page() const { return m_page; }

    EditableText urlField;
    QStringList logLines;
    bool showProgress = false;
    double progress = 0.0;
    bool mp3Selected = true;
    // What a master playlist's variant is chosen by; read as a run starts.
    Quality quality = Quality::Best;
    qint64 doneCount = 0;
    // The line beside the bar: bytes, speed and time left; the merge; or where a recording stands.
    QString progressText;
    // The run shown is a live recording: its bar shows activity while it runs, not a share.
    bool recording = false;
    // The file the last run wrote, absolute; empty until one has, and again once the next starts.
    QString writtenFile;

    void update(const std::function<void()> &change);
    void addLog(const QString &line) override;

    // Starts a run; returns at its first wait. Nobody has to keep or await the task: the state
    // owns the run.
    QCoro::Task<> onDownload();
    bool isRunning() const { return m_run != nullptr; }
    // Stops the run under way, if any: it ends at its next step as Cancelled, with a line in the
    // log, and runEnded follows as after any run.
    void stopDownload();
    // The program is closing: the run under way is stopped, no run starts from here on, and
    // shutDownEnded(true) follows once the run has ended (at once, from the event loop, when
    // none is under way); runEnded is not emitted for it. A run that has not ended by `deadline`
    // is given up: a warning says so, and shutDownEnded(false) follows.
    void shutDown(std::chrono::milliseconds deadline);

    static QString getSize(qint64 bytes) { return ::getSize(bytes); }

    // Tests shorten the network time limit of the runs they start.
    void setNetworkTimeLimit(std::chrono::milliseconds limit) {
        m_runSettings.networkTimeLimit = limit;
    }
    void setRetryPolicy(const RetryPolicy &policy) { m_runSettings.retryPolicy = policy; }
    // Tests hand the runs a clock of their own, so they see the waits without sitting them out.
    void setRunClock(RunClock *clock) { m_runSettings.clock = clock; }
    // Tests and benchmarks serve https with a certificate authority of their own; the runs they
    // start trust its PEM certificates besides the system's.
    void setExtraTrustedCertificates(const QByteArray &pem) { m_runSettings.extraTrustedPem = pem; }
    // Tests give the runs they start a desktop language of their own.
    void setDesktopLocale(const QString &locale) { m_runSettings.desktopLocale = locale; }
    // Joins of two tracks are made by `make` in place of the join's module.
    void setJoinMaker(RunSettings::MakeJoin make) { m_runSettings.makeJoin = std::move(make); }
    // Tests fake the network of the runs they start.
    void setClientMaker(std::function<std::unique_ptr<HttpClient>()> make) {
        m_runSettings.makeClient = std::move(make);
    }

    // How often the speed is measured again while no bytes come, so a stall shows; a second
    // unless a test has it sooner.
    void setSpeedRefresh(std::chrono::milliseconds interval) {
        m_speedRefresh.setInterval(interval);
    }

    // The shortest time between two redraws: one frame of the display the page is shown on.
    void setFrameInterval(std::chrono::nanoseconds interval) { m_frameInterval = interval; }
    std::chrono::nanoseconds frameInterval() const { return m_frameInterval; }

signals:
    // The screen rebuilds itself from the state on this signal.
    void redraw();
    // A run that this page started is over; the log holds its story.
    void runEnded(const RunOutcome &outcome);
    // After shutDown(): the run has ended, or `inTime` false, the deadline came first. The state
    // touches nothing of its own after it, so a listener may delete it there.
    void shutDownEnded(bool inTime);

private:
    // What the run tells the page.
    void runStarted() override;
    void playlistFailed() override;
    void segmentsDownloaded(qsizetype done, qsizetype count) override;
    void filesMerged(qsizetype done, qsizetype count) override;
    void bytesDownloaded(qint64 bytes) override;
    void bytesAlreadyHere(qint64 bytes) override;
    void recordingProgress(const RecordingProgress &progress) override;

    RunClock &runClock() const;
    void showDownloadProgress();
    void showRunEnd(const RunOutcome &outcome);
    void refreshSpeed();

    void drawPending();
    void endShutDown(bool inTime);

    const MyHomePage &m_page;
    bool m_redrawPending = false;
    std::chrono::nanoseconds m_frameInterval = std::chrono::nanoseconds(1'000'000'000 / 60);
    QElapsedTimer m_sinceRedraw;
    QTimer m_nextFrame;
    // The run under way, shared with the task that runs it, so that a run whose page has gone
    // still reaches its end.
    std::shared_ptr<DownloadRun> m_run;
    RunSettings m_runSettings;
    qint64 m_bytes = 0;    // whole in temp/ so far, this run
    qsizetype m_count = 0; // segments of the run in all
    TransferRate m_rate;
    QTimer m_speedRefresh;
    bool m_shuttingDown = false;
    bool m_shutDownTold = false;
    QTimer m_shutDownDeadline;
};
