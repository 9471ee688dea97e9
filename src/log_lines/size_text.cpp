#include "log_lines/size_text.h"

namespace {
// Hundredths of bytes / unit, rounded half away from zero in integers: a double would turn
// 1.125 into 1.12 or 1.13 depending on the printf in use.
QString inUnits(qint64 bytes, qint64 unit, const QString &suffix) {
    const qint64 whole = bytes / unit;
    const qint64 rest = bytes % unit;
    const qint64 hundredths = whole * 100 + (rest * 100 + unit / 2) / unit;
    return QStringLiteral("%1.%2 ")
               .arg(hundredths / 100)
               .arg(hundredths % 100, 2, 10, QLatin1Char('0')) +
           suffix;
}
} // namespace

QString getSize(qint64 bytes) {
    constexpr qint64 kibi = 1024;
    constexpr qint64 mebi = kibi * kibi;
    if (bytes < kibi)
        return QString::number(bytes) + QStringLiteral(" Byte");
    if (bytes < mebi)
        return inUnits(bytes, kibi, QStringLiteral("KB"));
    return inUnits(bytes, mebi, QStringLiteral("MB"));
}
