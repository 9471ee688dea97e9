#include "lines/run_messages.h"
#include "page/my_home_page_state.h"
#include "run/download_run.h"

#include <QPointer>

// The page's side of a run: one at a time on this page, everything else is the run's.
QCoro::Task<> MyHomePageState::onDownload() {
    if (m_shuttingDown)
        co_return;
    // Both would write this page and the same temp/.
    if (m_run) {
        addLog(RunMessages::alreadyRunning());
        co_return;
    }
    const std::shared_ptr<DownloadRun> run = std::make_shared<DownloadRun>(*this, m_runSettings);
    m_run = run;
    const QPointer<MyHomePageState> self(this);
    const RunOutcome outcome = co_await run->run(urlField.text);
    if (!self) // the state went while the run wound down: nobody is left to tell
        co_return;
    m_run.reset();
    if (m_shuttingDown) {
        endShutDown(true);
        co_return;
    }
    // Told once the page is free again, so a listener may start the next run at once.
    emit runEnded(outcome);
}
