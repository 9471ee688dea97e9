#include "page/my_home_page_state.h"

#include "page/my_home_page.h"
#include "page/progress_texts.h"
#include "run/download_run.h"
#include "run/run_clock.h"

#include <QtGlobal>

#include <chrono>

MyHomePageState::MyHomePageState(const MyHomePage &page) : m_page(page) {
    m_nextFrame.setSingleShot(true);
    // A coarse timer may fire early, which would put two redraws into one frame.
    m_nextFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_nextFrame, &QTimer::timeout, this, &MyHomePageState::drawPending);
    m_shutDownDeadline.setSingleShot(true);
    connect(&m_shutDownDeadline, &QTimer::timeout, this, [this] { endShutDown(false); });
    m_speedRefresh.setInterval(std::chrono::seconds(1));
    connect(&m_speedRefresh, &QTimer::timeout, this, &MyHomePageState::refreshSpeed);
}

MyHomePageState::~MyHomePageState() {
    if (!m_run)
        return;
    m_run->detachObserver();
    m_run->abandon();
}

void MyHomePageState::stopDownload() {
    if (m_run)
        m_run->stop();
}

void MyHomePageState::shutDown(std::chrono::milliseconds deadline) {
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    if (!m_run) {
        QMetaObject::invokeMethod(
            this, [this] { endShutDown(true); }, Qt::QueuedConnection);
        return;
    }
    m_run->stop();
    m_shutDownDeadline.start(deadline);
}

// Told once: by the run's end or by the deadline, whichever comes first.
void MyHomePageState::endShutDown(bool inTime) {
    if (!m_shuttingDown || m_shutDownTold || (inTime && m_run))
        return;
    m_shutDownTold = true;
    m_shutDownDeadline.stop();
    // The program closes now: nothing of the run may go on working past this.
    if (!inTime && m_run)
        m_run->abandon();
    if (!inTime)
        qWarning("vorl Downloader: the stopped download did not end within %d s; closing without "
                 "it",
                 (m_shutDownDeadline.interval() + 999) / 1000);
    emit shutDownEnded(inTime);
}

void MyHomePageState::update(const std::function<void()> &change) {
    using namespace std::chrono;
    change();
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    const nanoseconds sinceRedraw =
        m_sinceRedraw.isValid() ? nanoseconds(m_sinceRedraw.nsecsElapsed()) : nanoseconds::max();
    if (sinceRedraw >= m_frameInterval) {
        // Queued, so the redraw comes after the step of the event loop that asked for it.
        QMetaObject::invokeMethod(this, &MyHomePageState::drawPending, Qt::QueuedConnection);
        return;
    }
    // Rounded up: a redraw a little late is fine, one inside the last frame is not.
    m_nextFrame.start(ceil<milliseconds>(m_frameInterval - sinceRedraw));
}

void MyHomePageState::drawPending() {
    m_redrawPending = false;
    m_sinceRedraw.start();
    emit redraw();
}

void MyHomePageState::addLog(const QString &line) {
    update([&] { logLines.append(line); });
}

// Written directly: the run's first line follows in the same step, and its update draws these.
void MyHomePageState::runStarted() {
    doneCount = 0;
    progress = 0.0;
    showProgress = true;
    logLines.clear();
    progressText.clear();
    recording = false;
    m_bytes = 0;
    m_count = 0;
    m_rate.restart(runClock().now());
    m_speedRefresh.start();
}

// Drawn with the failure line just logged.
void MyHomePageState::playlistFailed() {
    showProgress = false;
}

void MyHomePageState::segmentsDownloaded(qsizetype done, qsizetype count) {
    update([&] {
        doneCount = done;
        m_count = count;
        progress = double(done) / double(count);
        showDownloadProgress();
    });
}

void MyHomePageState::filesMerged(qsizetype done, qsizetype count) {
    m_speedRefresh.stop();
    update([&] {
        progress = double(done) / double(count);
        progressText = ProgressTexts::merging(done, count);
    });
}

void MyHomePageState::bytesDownloaded(qint64 bytes) {
    update([&] {
        m_bytes = bytes;
        m_rate.add(runClock().now(), bytes);
        showDownloadProgress();
    });
}

// The speed counts from here: what was here already came at no speed at all.
void MyHomePageState::bytesAlreadyHere(qint64 bytes) {
    update([&] {
        m_bytes = bytes;
        m_rate.restart(runClock().now(), bytes);
        showDownloadProgress();
    });
}

void MyHomePageState::recordingProgress(const RecordingProgress &recorded) {
    update([&] {
        recording = true;
        progressText = ProgressTexts::recording(recorded);
    });
}

// Nothing new for a while is a speed of its own: the bytes stand still on the run's clock.
void MyHomePageState::refreshSpeed() {
    if (recording || m_bytes <= 0)
        return;
    update([this] {
        m_rate.add(runClock().now(), m_bytes);
        showDownloadProgress();
    });
}

RunClock &MyHomePageState::runClock() const {
    return m_runSettings.clock ? *m_runSettings.clock : RunClock::system();
}

// The time left is the segments still to come at the average size so far, at the current speed.
void MyHomePageState::showDownloadProgress() {
    if (recording || m_bytes <= 0)
        return;
    const std::optional<double> speed = m_rate.bytesPerSecond();
    std::optional<double> secondsLeft;
    if (speed && *speed > 0 && doneCount > 0 && m_count >= doneCount)
        secondsLeft = double(m_count - doneCount) * (double(m_bytes) / double(doneCount)) / *speed;
    progressText = ProgressTexts::downloading(m_bytes, speed, secondsLeft);
}

// Called within the update that draws the end: the bar stops its activity, and what the run
// wrote is offered; a recording's file is whole also when it was stopped.
void MyHomePageState::showRunEnd(const RunOutcome &outcome) {
    m_speedRefresh.stop();
    if ((outcome.ok() || outcome.recording) && !outcome.outputPath.isEmpty())
        writtenFile = outcome.outputPath;
    if (outcome.recording) {
        recording = true;
        progress = outcome.outputPath.isEmpty() ? progress : 1.0;
        progressText = ProgressTexts::recorded(outcome.recordedSeconds, outcome.outputSize);
    } else if (outcome.ok()) {
        progressText = getSize(outcome.outputSize);
    } else if (m_bytes > 0) {
        // What speed and time left there were no longer hold.
        progressText = getSize(m_bytes);
    }
}
