#pragma once

#include "job/retry_policy.h"
#include "net/http_client.h"

#include <QByteArray>

#include <chrono>

class RunClock;

// What a run is set up with. The defaults are the program's; tests and benchmarks change them.
struct RunSettings {
    std::chrono::milliseconds networkTimeLimit = kNetworkTimeLimit;
    RetryPolicy retryPolicy;
    // PEM certificates trusted besides the system's: the test and benchmark servers' own.
    QByteArray extraTrustedPem;
    RunClock *clock = nullptr; // the system's when null
};
