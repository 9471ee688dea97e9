#include "page/my_home_page_state.h"

#include "page/my_home_page.h"
#include "run/download_run.h"

#include <QtGlobal>

#include <chrono>

MyHomePageState::MyHomePageState(const MyHomePage &page) : m_page(page) {
    m_nextFrame.setSingleShot(true);
    // A coarse timer may fire early, which would put two redraws into one frame.
    m_nextFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_nextFrame, &QTimer::timeout, this, &MyHomePageState::drawPending);
    m_shutDownDeadline.setSingleShot(true);
    connect(&m_shutDownDeadline, &QTimer::timeout, this, [this] { endShutDown(false); });
}

MyHomePageState::~MyHomePageState() {
    if (!m_run)
        return;
    m_run->leavePage();
    m_run->stop();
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
}

// Drawn with the failure line just logged.
void MyHomePageState::playlistFailed() {
    showProgress = false;
}

void MyHomePageState::segmentsDownloaded(qsizetype done, qsizetype count) {
    update([&] {
        doneCount = done;
        progress = double(done) / double(count);
    });
}

void MyHomePageState::filesMerged(qsizetype done, qsizetype count) {
    update([&] { progress = double(done) / double(count); });
}
