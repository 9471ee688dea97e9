#pragma once

#include "http/http_client.h"
#include "media/track_join.h"
#include "run/retry_policy.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class RunClock;

// What a run is set up with. The defaults are the program's; tests and benchmarks change them.
struct RunSettings {
    std::chrono::milliseconds networkTimeLimit = kNetworkTimeLimit;
    RetryPolicy retryPolicy;
    // PEM certificates trusted besides the system's: the test and benchmark servers' own.
    QByteArray extraTrustedPem;
    RunClock *clock = nullptr; // the system's when null
    // The locale whose language picks a master playlist's sound and subtitles, as POSIX names it
    // ("de_AT.UTF-8"); none for the environment's (LC_ALL, LC_MESSAGES, then LANG).
    std::optional<QString> desktopLocale;
    // Makes the run's HTTP client in place of the real one: tests fake the network this way.
    std::function<std::unique_ptr<HttpClient>()> makeClient;
    // Makes a join of two tracks in place of the module's: tests fake the join this way. Called
    // on the join's thread.
    using MakeJoin = std::function<std::unique_ptr<TrackJoin>(
        QFile &output, const QString &outputPath, const QStringList &videoFiles,
        const QStringList &audioFiles, const TextTrack &text)>;
    MakeJoin makeJoin;
};
