#pragma once

#include <QByteArray>

typedef struct x509_store_st X509_STORE;

// The certificates a run trusts: the system's, in one store for the whole run rather than read
// again for every connection (libcurl's default: with OpenSSL 3 each read costs 25 ms of CPU and
// more, and every segment has a fresh connection). Every connection verifies against it as usual.
class TlsTrust {
public:
    TlsTrust() = default;
    ~TlsTrust();
    TlsTrust(const TlsTrust &) = delete;
    TlsTrust &operator=(const TlsTrust &) = delete;

    // The store, read at the first call; null when it cannot be made (nothing is then trusted).
    X509_STORE *store();
    // Trusts the PEM certificates in `pem` as well. For tests and benchmarks, which make their
    // own certificate authority.
    bool add(const QByteArray &pem);

private:
    X509_STORE *m_store = nullptr;
    bool m_loaded = false;
};
