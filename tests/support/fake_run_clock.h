#pragma once

#include "job/run_clock.h"

#include <QDateTime>
#include <QList>

#include <chrono>

namespace vorltest {

// A clock that never waits: each wait is noted and moves its time on by as much, so a test sees
// every wait a run asks for, and a Retry-After date is measured against a time the test knows.
class FakeRunClock final : public RunClock {
public:
    explicit FakeRunClock(const QDateTime &start) : m_now(start) {}

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleepFor(std::chrono::milliseconds wait, const RunStop &) override {
        m_waits.append(int(wait.count()));
        m_now = m_now.addMSecs(wait.count());
        co_return;
    }

    const QList<int> &waits() const { return m_waits; } // in milliseconds, in order

private:
    QDateTime m_now;
    QList<int> m_waits;
};

} // namespace vorltest
