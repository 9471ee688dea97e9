#pragma once

#include "test_server.h"

namespace vorltest {

// What the server needs to know of one request head besides what it records.
struct RequestHead {
    RecordedRequest request;
    qint64 bodyLength = 0;          // bytes to skip after the head
    bool bodyLengthUnknown = false; // a chunked request body: the connection cannot be reused
    bool wantsClose = false;
};

enum class HeadStatus { Incomplete, Complete, Malformed };

// Parses the request head at the start of `data`; on Complete, `headSize` is its length in bytes.
HeadStatus parseRequestHead(const QByteArray &data, RequestHead *head, qsizetype *headSize);

// The target without its query.
QByteArray pathOf(const QByteArray &target);

} // namespace vorltest
