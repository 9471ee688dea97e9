#include "job/download_run.h"
#include "job/run_messages.h"
#include "page/my_home_page_state.h"

#include <QScopeGuard>

// The page's side of a run: one at a time on this page, everything else is the run's.
QCoro::Task<> MyHomePageState::onDownload() {
    // Both would write this page and the same temp/.
    if (m_run) {
        addLog(RunMessages::alreadyRunning());
        co_return;
    }
    m_run = std::make_unique<DownloadRun>(*this, m_runSettings);
    auto release = qScopeGuard([this] { m_run.reset(); });
    const RunOutcome outcome = co_await m_run->run(urlField.text);
    release.dismiss();
    m_run.reset();
    if (m_lastSteps) { // the state is going: nobody is left to tell
        m_lastSteps->quit();
        co_return;
    }
    // Told once the page is free again, so a listener may start the next run at once.
    emit runEnded(outcome);
}
