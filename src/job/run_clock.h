#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>

// The time as a run sees it: what a Retry-After date is measured against, and the waits before
// retries. Tests hand a run a clock of their own, so they see every wait without sitting it out.
class RunClock {
public:
    virtual ~RunClock() = default;
    virtual QDateTime now() const;
    virtual QCoro::Task<> sleepFor(std::chrono::milliseconds wait);

    // The real one, shared by every run.
    static RunClock &system();
};
