#pragma once

#include <QSslCertificate>
#include <QSslKey>

#include <optional>

namespace vorltest {

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate for localhost and 127.0.0.1 and its key, made by the openssl tool
// once per process; nullopt (with a warning) when the tool is missing or fails.
std::optional<TlsIdentity> selfSignedIdentity();

} // namespace vorltest
