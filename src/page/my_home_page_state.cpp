#include "page/my_home_page_state.h"

#include "job/download_run.h"
#include "page/my_home_page.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>

MyHomePageState::MyHomePageState(const MyHomePage &page) : m_page(page) {
    m_nextFrame.setSingleShot(true);
    // A coarse timer may fire early, which would put two redraws into one frame.
    m_nextFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_nextFrame, &QTimer::timeout, this, &MyHomePageState::drawPending);
}

MyHomePageState::~MyHomePageState() {
    if (!m_run)
        return;
    // Whoever draws the state goes with it: nothing is drawn from here on, and runEnded is not
    // emitted (onDownload sees m_lastSteps).
    disconnect(this, &MyHomePageState::redraw, nullptr, nullptr);
    m_run->stop();
    // Every wait of a stopped run ends within a few turns of the event loop. They are turned here
    // so that each of the run's coroutines runs to its end, its files closed and temp.lock
    // released, rather than stay suspended for good.
    if (!QCoreApplication::instance())
        return;
    QEventLoop lastSteps;
    m_lastSteps = &lastSteps;
    if (m_run)
        lastSteps.exec();
}

void MyHomePageState::stopDownload() {
    if (m_run)
        m_run->stop();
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
