#pragma once

#include <QDateTime>
#include <QList>

#include <chrono>
#include <optional>

// The speed of a run over its last few seconds, from the byte counts it tells, each taken at a
// time of the run's clock. A window rather than the whole run, so a stall or a burst shows soon.
class TransferRate {
public:
    explicit TransferRate(std::chrono::milliseconds window = std::chrono::seconds(5))
        : m_window(window) {}

    // A run begins: `bytes` (none, or what an earlier run left) at `at`.
    void restart(const QDateTime &at, qint64 bytes = 0);
    // `bytes` in all at `at`.
    void add(const QDateTime &at, qint64 bytes);
    // Bytes a second over the window; none until two counts lie apart in time.
    std::optional<double> bytesPerSecond() const;

private:
    struct Sample {
        QDateTime at;
        qint64 bytes = 0;
    };

    std::chrono::milliseconds m_window;
    // Oldest first; the first is the last one taken at or before the window's start, so the
    // window is always measured whole.
    QList<Sample> m_samples;
};
