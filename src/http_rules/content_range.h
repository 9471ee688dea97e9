#pragma once

#include "http_rules/byte_range.h"
#include "http_rules/range_window.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What of a body answers a Range request: all of a 206 answer that starts where we asked, or
// the range cut out of a whole resource whose server ignored the Range header.
struct RangeAnswer {
    std::optional<RangeWindow> window;
    QString error; // the answer cannot serve the range; empty otherwise
};
RangeAnswer rangeAnswer(const ByteRange &range, int status, const QByteArray &contentRange);

// Why a body that ended normally did not fill its range.
QString shortRange(const ByteRange &range, bool partialAnswer, qint64 taken, qint64 received);
