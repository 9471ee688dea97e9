#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>

class RunStop;

// The time as a run sees it: what a Retry-After date is measured against, and the waits before
// retries. Tests hand a run a clock of their own, so they see every wait without sitting it out.
class RunClock {
public:
    virtual ~RunClock() = default;
    virtual QDateTime now() const;
    // Completes after `wait`, or at the next turn of the event loop once `stop` is pulled.
    virtual QCoro::Task<> sleepFor(std::chrono::milliseconds wait, const RunStop &stop);

    // The real one, shared by every run.
    static RunClock &system();
};
