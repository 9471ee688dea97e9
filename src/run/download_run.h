#pragma once

#include "http/run_stop.h"
#include "run/run_choices.h"
#include "run/run_context.h"
#include "run/run_outcome.h"
#include "run/run_settings.h"
#include "run/track_joins.h"

#include <QCoroTask>
#include <QString>

#include <memory>

class HttpClient;
class RunClock;
struct ChosenStream;
struct RunFailure;

// One run, from the typed URL to the output file in temp/: it takes the working folder, then goes
// through its stages, each a class of its own over one context: the playlist's choice, and then
// either the live recorder, or the downloads of the pieces, the subtitles' fetch and the output's
// assembly. Everything it has to say goes to its observer; its task completes with the outcome.
// One object, one run.
class DownloadRun {
public:
    DownloadRun(RunObserver &observer, const RunSettings &settings);
    // Every request of the run goes through `client` instead of one of the run's own making.
    DownloadRun(RunObserver &observer, const RunSettings &settings,
                std::unique_ptr<HttpClient> client);
    ~DownloadRun();
    DownloadRun(const DownloadRun &) = delete;
    DownloadRun &operator=(const DownloadRun &) = delete;

    // Call once.
    QCoro::Task<RunOutcome> run(RunChoices choices);
    // Ends the run under way at its next step: transfers end at once, a wait before a retry too,
    // and the merge after its slice. It then completes as Cancelled, with nothing left of it but
    // the segments already whole. Returns at once; the run's task completes from the event loop.
    void stop() { m_stop.pull(); }
    // The observer goes before the run has ended: the run's last steps tell nobody, and the
    // format stays as it was chosen.
    void detachObserver();
    // The program closes and waits no longer: the run stops, and a join on its thread ends after
    // the slice in hand, before this returns, its output dropped and the files it read left
    // whole. Also the end of a recording's join, which a stop alone lets finish. The run's task
    // may never be resumed after this.
    void abandon();

private:
    QCoro::Task<RunStep<RunOutcome>> runStages();
    QCoro::Task<RunStep<RunOutcome>> downloadComplete(ChosenStream &stream);
    // The run ends for `failure`, as the stage that failed returned it: its line is logged, and
    // after a 401 or 403 of a run from a bare URL, a hint that a browser's request may help.
    RunOutcome endedBy(const RunFailure &failure);

    RunSettings m_settings;
    RunReport m_report;
    RunStop m_stop;
    std::unique_ptr<HttpClient> m_client;
    const RunContext m_context;
    TrackJoins m_joins;
    RunChoices m_choices;
    bool m_pastedRequest = false;
};
