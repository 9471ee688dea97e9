#include "subtitles/webvtt_time.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Digits {
    qint64 value = 0;
    qsizetype count = 0;
};

// At most `limit` + 1 digits are read, so a run too long to be a field never overflows and is
// still seen as too long.
Digits digitsAt(QByteArrayView text, qsizetype from, qsizetype limit) {
    Digits digits;
    while (from + digits.count < text.size() && isDigit(text[from + digits.count]) &&
           digits.count <= limit) {
        digits.value = digits.value * 10 + (text[from + digits.count] - '0');
        ++digits.count;
    }
    return digits;
}

bool charAt(QByteArrayView text, qsizetype at, char c) {
    return at < text.size() && text[at] == c;
}

} // namespace

// WebVTT's own reading: a first field that is not two digits, or is past 59, can only be the
// hours; otherwise a third field decides whether it was.
WebVttTimeRead readWebVttTimeAt(QByteArrayView text) {
    qsizetype at = 0;
    const Digits first = digitsAt(text, at, kMaxWebVttHourDigits);
    if (first.count == 0 || first.count > kMaxWebVttHourDigits)
        return {};
    at += first.count;
    const bool hours = first.count != 2 || first.value > 59;
    if (!charAt(text, at++, ':'))
        return {};
    const Digits second = digitsAt(text, at, 2);
    if (second.count != 2)
        return {};
    at += 2;
    qint64 h = 0, m = first.value, s = second.value;
    if (hours || charAt(text, at, ':')) {
        ++at;
        const Digits third = digitsAt(text, at, 2);
        if (third.count != 2)
            return {};
        at += 2;
        h = first.value;
        m = second.value;
        s = third.value;
    }
    if (!charAt(text, at++, '.'))
        return {};
    const Digits fraction = digitsAt(text, at, 3);
    if (fraction.count != 3 || m > 59 || s > 59)
        return {};
    at += 3;
    return {((h * 60 + m) * 60 + s) * 1000 + fraction.value, at};
}

std::optional<qint64> readWebVttTime(QByteArrayView text) {
    const WebVttTimeRead read = readWebVttTimeAt(text);
    if (read.length == 0 || read.length != text.size())
        return std::nullopt;
    return read.milliseconds;
}

QByteArray webVttTimeText(qint64 milliseconds) {
    const qint64 hours = milliseconds / 3'600'000;
    const qint64 minutes = milliseconds / 60'000 % 60;
    const qint64 seconds = milliseconds / 1000 % 60;
    return QByteArray::number(hours).rightJustified(2, '0') + ':' +
           QByteArray::number(minutes).rightJustified(2, '0') + ':' +
           QByteArray::number(seconds).rightJustified(2, '0') + '.' +
           QByteArray::number(milliseconds % 1000).rightJustified(3, '0');
}
