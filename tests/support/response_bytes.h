#pragma once

#include "test_server.h"

namespace vorltest {

// The status line and headers of `reply`, with the framing headers its transfer needs.
QByteArray responseHead(const Reply &reply, const QByteArray &wireBody, bool announceClose);

// What goes on the wire after the head for the transfers that send their body at once.
QByteArray wireBody(const Reply &reply);

QByteArray chunkedBody(const QByteArray &body);
QByteArray brokenChunkedBody(const QByteArray &body);

} // namespace vorltest
