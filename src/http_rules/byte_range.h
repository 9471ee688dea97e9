#pragma once

#include <QtGlobal>

// `length` bytes of a resource from `offset` on.
struct ByteRange {
    qint64 offset = 0;
    qint64 length = 0;
    qint64 end() const { return offset + length; }
    qint64 last() const { return end() - 1; }
    bool operator==(const ByteRange &) const = default;
};
