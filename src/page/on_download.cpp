#include "job/download_run.h"
#include "job/run_messages.h"
#include "page/my_home_page_state.h"

#include <QScopeGuard>

// The page's side of a run: one at a time on this page, everything else is the run's.
QCoro::Task<> MyHomePageState::onDownload() {
    // Both would write this page and the same temp/.
    if (m_running) {
        addLog(RunMessages::alreadyRunning());
        co_return;
    }
    m_running = true;
    auto running = qScopeGuard([this] { m_running = false; });
    DownloadRun run(*this, m_runSettings);
    const RunOutcome outcome = co_await run.run(urlField.text);
    running.dismiss();
    m_running = false;
    // Told once the page is free again, so a listener may start the next run at once.
    emit runEnded(outcome);
}
