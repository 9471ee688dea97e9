#pragma once

#include "http/run_stop.h"
#include "run/run_observer.h"

#include <QString>

#include <functional>

class HttpClient;
class RunClock;
struct RetryPolicy;

// Where a run's lines and progress go: its observer until that detaches, nobody after.
class RunReport {
public:
    using Log = std::function<void(const QString &)>;

    explicit RunReport(RunObserver &observer) : m_observer(&observer) {}
    RunReport(const RunReport &) = delete;
    RunReport &operator=(const RunReport &) = delete;

    RunObserver &observer() const { return m_observer ? *m_observer : m_nobody; }
    // The observer goes before the run has ended: the run's last steps tell nobody.
    void detach() { m_observer = nullptr; }
    // A line for the log, to whoever observes now; the function lives as long as the report.
    const Log &log() const { return m_log; }

private:
    RunObserver *m_observer;
    mutable RunObserver m_nobody;
    const Log m_log = [this](const QString &line) { observer().addLog(line); };
};

// What every stage of a run works with: where it reports, the run's clock, the stop it obeys, the
// client every request goes through and the retry rules. A stage takes this and its own inputs.
struct RunContext {
    RunReport &report;
    RunClock &clock;
    const RunStop &stop;
    HttpClient &client;
    const RetryPolicy &retryPolicy;

    void log(const QString &line) const { report.log()(line); }
    RunObserver &observer() const { return report.observer(); }
    bool stopped() const { return stop.isPulled(); }
    // The same, obeying `other` in place of the run's stop.
    RunContext obeying(const RunStop &other) const {
        return {report, clock, other, client, retryPolicy};
    }
};
