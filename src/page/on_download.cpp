#include "log_lines/log_lines.h"
#include "page/my_home_page_state.h"
#include "run/download_run.h"

#include <QPointer>

#include <new>

// The page's side of a run: one at a time on this page, everything else is the run's.
QCoro::Task<> MyHomePageState::onDownload() {
    if (m_shuttingDown)
        co_return;
    // Both would write this page and the same temp/.
    if (m_run) {
        addLog(LogLines::alreadyRunning());
        co_return;
    }
    const std::shared_ptr<DownloadRun> run = std::make_shared<DownloadRun>(*this, m_runSettings);
    m_run = run;
    // Drawn now, so the run's controls show before its first line.
    update([this] { writtenFile.clear(); });
    const QPointer<MyHomePageState> self(this);
    RunOutcome outcome;
    // A failed allocation unwinds the run's frames, which close its files and free temp.lock; the
    // run ends here with its line rather than leave the page waiting on it for ever.
    try {
        // The format alone is read as the run goes: see RunChoices. Named, not a temporary: GCC 12
        // can end a temporary in a co_await expression too early.
        const RunChoices choices{urlField.text, quality, [this] { return mp3Selected; }};
        outcome = co_await run->run(choices);
    } catch (const std::bad_alloc &) {
        outcome = RunFailure{RunOutcome::Failure::OutOfMemory, LogLines::outOfMemory()}.outcome();
    }
    if (!self) // the state went while the run wound down: nobody is left to tell
        co_return;
    m_run.reset();
    update([&] {
        if (outcome.failure == RunOutcome::Failure::OutOfMemory) {
            showProgress = false;
            logLines.append(outcome.message);
        }
        showRunEnd(outcome);
    });
    if (m_shuttingDown) {
        endShutDown(true);
        co_return;
    }
    // Told once the page is free again, so a listener may start the next run at once.
    emit runEnded(outcome);
}
