/*
 * Reads byte and UTF-16 text through one template, with overloads that bring either character type
 * to a UTF-16 code unit.
 */
#include "text/decimal_digits.h"

#include <algorithm>

namespace {

constexpr qsizetype kMaxDigits = 18;

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t codeUnit(char c) {
    return QChar::fromLatin1(c).unicode();
}
char16_t codeUnit(QChar c) {
    return c.unicode();
}

template <typename View> std::optional<qint64> parse(View text) {
    // Checked before the loop, so the sum cannot overflow; leading zeros count towards the limit.
    if (text.isEmpty() || text.size() > kMaxDigits)
        return std::nullopt;
    qint64 number = 0;
    for (const auto c : text) {
        const char16_t u = codeUnit(c);
        if (!isDigit(u))
            return std::nullopt;
        // "42" goes 0, 4, then 4 * 10 + 2 = 42.
        number = number * 10 + (u - u'0');
    }
    return number;
}

} // namespace

std::optional<qint64> decimalDigits(QByteArrayView text) {
    return parse(text);
}

std::optional<qint64> decimalDigits(QStringView text) {
    return parse(text);
}

bool onlyDecimalDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isDigit(c.unicode()); });
}
