/*
 * Takes the time from the system clock in UTC and waits on a timer that suspends the coroutine,
 * not the thread.
 */
#include "job/run_clock.h"

#include <QCoroTimer>

QDateTime RunClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> RunClock::sleepFor(std::chrono::milliseconds wait) {
    co_await QCoro::sleepFor(wait);
}

RunClock &RunClock::system() {
    static RunClock clock;
    return clock;
}
