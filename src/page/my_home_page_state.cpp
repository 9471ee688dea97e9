#include "page/my_home_page_state.h"

#include "net/http_client.h"
#include "page/my_home_page.h"

MyHomePageState::MyHomePageState(const MyHomePage &page)
    : m_page(page), m_networkTimeLimit(kNetworkTimeLimit) {}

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

void MyHomePageState::resetForRun() {
    doneCount = 0;
    progress = 0.0;
    showProgress = true;
    logLines.clear();
}
