#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QStringView>

// What counts as a blank where outside text is read, one set for each reading. Pure.

// SP and HTAB: HTTP's whitespace around and inside a field value (RFC 9110 §5.5, §5.6.3), what
// may stand around a playlist's URI line (RFC 3986 appendix C), and what separates a Windows
// program's arguments (the C runtime's rule).
constexpr bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t';
}
inline bool isBlank(QChar c) {
    return isBlank(char32_t(c.unicode()));
}

// `text` without the blanks (isBlank) at either end; line ends and other white space stay.
QStringView withoutOuterBlanks(QStringView text);
QByteArrayView withoutOuterBlanks(QByteArrayView text);

// The blanks, the line ends, form feed and vertical tab (C's isspace() in the "C" locale): what
// stands between the words of a copied command line, and before the copy itself.
constexpr bool isAsciiSpace(char32_t c) {
    return isBlank(c) || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v';
}
inline bool isAsciiSpace(QChar c) {
    return isAsciiSpace(char32_t(c.unicode()));
}
