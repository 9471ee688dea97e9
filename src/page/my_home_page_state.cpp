#include "page/my_home_page_state.h"

#include "page/my_home_page.h"

MyHomePageState::MyHomePageState(const MyHomePage &page) : m_page(page) {}

void MyHomePageState::update(const std::function<void()> &change) {
    change();
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    // Queued, so the redraw comes after the step of the event loop that asked for it.
    QMetaObject::invokeMethod(this, &MyHomePageState::drawPending, Qt::QueuedConnection);
}

void MyHomePageState::drawPending() {
    m_redrawPending = false;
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
