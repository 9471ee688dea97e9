#pragma once

#include <QByteArray>
#include <QDateTime>

// How often and how long a segment that failed for a passing reason is tried again: up to
// three more times, after 1, 2 and 4 seconds, or after what the server asks for in Retry-After
// (seconds or an HTTP date), never more than a minute.
struct RetryPolicy {
    int retries = 3;
    int maxWaitSeconds = 60;

    // The wait in seconds before retry number `retry` (from 1), a Retry-After date measured
    // against `now`: the run's clock (RunClock) is the one source of the time.
    int waitSeconds(int retry, const QByteArray &retryAfter, const QDateTime &now) const;
};

// Retry-After as seconds from now (RFC 9110 §10.2.3), or -1 when absent or unreadable.
int retryAfterSeconds(const QByteArray &value, const QDateTime &now);
