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
    const auto runEnded = qScopeGuard([this] { m_running = false; });
    DownloadRun run(*this, m_runSettings);
    co_await run.run(urlField.text);
}
