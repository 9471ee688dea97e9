/*
 * Trims both kinds of view through one template; the result points into the caller's text.
 */
#include "text/blanks.h"

namespace {

template <typename View> View trimmed(View text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    // An all-blank text has `begin` at `end` already, and gives an empty view.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QStringView withoutOuterBlanks(QStringView text) {
    return trimmed(text);
}

QByteArrayView withoutOuterBlanks(QByteArrayView text) {
    return trimmed(text);
}
