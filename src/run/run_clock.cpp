#include "run/run_clock.h"

#include "http/run_stop.h"

#include <QCoroTimer>
#include <QTimer>

QDateTime RunClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> RunClock::sleepFor(std::chrono::milliseconds wait, const RunStop &stop) {
    if (stop.isPulled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    // The wait ends as any other, from the event loop: a stopped run still runs to its end.
    QObject::connect(&stop, &RunStop::pulled, &timer, [&timer] { timer.start(0); });
    timer.start(wait);
    co_await timer;
}

RunClock &RunClock::system() {
    static RunClock clock;
    return clock;
}
