#pragma once

#include <QByteArray>

namespace vorltest {

// A complete gzip member (RFC 1952) holding `data`; qCompress writes zlib's format, not this one.
QByteArray gzipCompress(const QByteArray &data);

} // namespace vorltest
