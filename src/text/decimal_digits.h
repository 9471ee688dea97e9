#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <optional>

// A count as HTTP and HLS write it: 1*DIGIT (RFC 9110 §5.6.1's DIGIT, RFC 8216 §4.2's
// decimal-integer), ASCII digits alone. No sign, no blank, no point and nothing around them:
// what a lenient number parser would also take ("+5", " 5", "5 ") names no count here. Pure.

// The number `text` writes, or nothing when it is not such a run of digits or has more than 18
// of them: 18 digits stay below 2^63 whatever they are, and no count of bytes, segments or
// seconds comes near that.
std::optional<qint64> decimalDigits(QByteArrayView text);
std::optional<qint64> decimalDigits(QStringView text);

// Whether every character of `text` is an ASCII digit; an empty text is.
bool onlyDecimalDigits(QStringView text);
