#include "log_lines/duration_text.h"

#include <cmath>

QString durationText(double seconds) {
    // QTime would wrap after a day, and a live recording may well last longer.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}
