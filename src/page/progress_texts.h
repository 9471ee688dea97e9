#pragma once

#include "log_lines/duration_text.h"
#include "log_lines/size_text.h"
#include "run/run_observer.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>

// The line beside the bar, in one place: what a run has done so far, in words.
namespace ProgressTexts {
inline QString joined(const QStringList &parts) {
    return parts.join(QStringLiteral(" \u00B7 "));
}

// "3.50 MB · 512.00 KB/s · 0:01:05 left"; the speed and the time left once they are known.
inline QString downloading(qint64 bytes, std::optional<double> bytesPerSecond,
                           std::optional<double> secondsLeft) {
    QStringList parts{getSize(bytes)};
    if (bytesPerSecond)
        parts.append(getSize(qint64(std::llround(*bytesPerSecond))) + QStringLiteral("/s"));
    if (secondsLeft)
        parts.append(durationText(std::round(*secondsLeft)) + QStringLiteral(" left"));
    return joined(parts);
}

// "Merging 3 of 10"
inline QString merging(qsizetype done, qsizetype count) {
    return QStringLiteral("Merging %1 of %2").arg(done).arg(count);
}

// "1:02:03 recorded · 45.60 MB · 0:00:12 behind live"
inline QString recording(const RecordingProgress &progress) {
    return joined({durationText(progress.seconds) + QStringLiteral(" recorded"),
                   getSize(progress.bytes),
                   durationText(progress.behindLive) + QStringLiteral(" behind live")});
}

// "1:02:03 recorded · 45.60 MB"
inline QString recorded(double seconds, qint64 bytes) {
    return joined({durationText(seconds) + QStringLiteral(" recorded"), getSize(bytes)});
}
// The widest line a run of up to 100 hours and 1 GB shows, for the room the line is given.
inline QString widest() {
    return recording({0, 99 * 3600 + 59 * 60 + 59, 1023 * 1024 * 1024, 9 * 3600});
}
} // namespace ProgressTexts
