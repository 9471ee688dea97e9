#pragma once

#include "run/run_clock.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QList>

#include <chrono>
#include <functional>

namespace vorltest {

// A clock that never waits: each wait is noted and moves its time on by as much, so a test sees
// every wait a run asks for, and a Retry-After date is measured against a time the test knows.
// A wait still ends on a later turn of the event loop, as a real one does, so what a run does
// without awaiting its wait happens while the wait stands.
class FakeRunClock final : public RunClock {
public:
    explicit FakeRunClock(const QDateTime &start) : m_now(start) {}

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleepFor(std::chrono::milliseconds wait, const RunStop &) override {
        if (onWait)
            onWait();
        m_waits.append(int(wait.count()));
        m_now = m_now.addMSecs(wait.count());
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (onWaitEnded)
            onWaitEnded();
    }

    // Time passes without a wait: a test's run spends it on its transfers.
    void advance(std::chrono::milliseconds by) { m_now = m_now.addMSecs(by.count()); }

    const QList<int> &waits() const { return m_waits; } // in milliseconds, in order
    // Called as each wait begins and as it ends, to see what came before it and during it.
    std::function<void()> onWait;
    std::function<void()> onWaitEnded;

private:
    QDateTime m_now;
    QList<int> m_waits;
};

} // namespace vorltest
