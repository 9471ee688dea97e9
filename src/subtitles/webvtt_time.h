#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// A WebVTT timestamp, "hh:mm:ss.ttt" or "mm:ss.ttt", in whole milliseconds: cue times and
// X-TIMESTAMP-MAP's LOCAL. Pure.

// Hours may have any number of digits in WebVTT; past nine, a time is nonsense from the server,
// and keeping it below 10^9 hours keeps every sum of times far from qint64's end.
constexpr int kMaxWebVttHourDigits = 9;
constexpr qint64 kLatestWebVttTime = 999'999'999LL * 3'600'000 + 3'599'999;

// The time `text` writes, exactly that and nothing around it; nothing when it is not one.
std::optional<qint64> readWebVttTime(QByteArrayView text);

// The time at the start of `text` and the bytes it takes (length 0 when there is none): a
// timing line holds its two times among other text.
struct WebVttTimeRead {
    qint64 milliseconds = 0;
    qsizetype length = 0;
};
WebVttTimeRead readWebVttTimeAt(QByteArrayView text);

// "HH:MM:SS.mmm", hours at least two digits; `milliseconds` from 0 to kLatestWebVttTime.
QByteArray webVttTimeText(qint64 milliseconds);
