/*
 * Builds one OpenSSL certificate store on first use and frees it with the object. add() goes
 * through store(), so PEM certificates join the system's defaults.
 */
#include "net/tls_trust.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

TlsTrust::~TlsTrust() {
    X509_STORE_free(m_store);
}

X509_STORE *TlsTrust::store() {
    if (!m_loaded) {
        // Set before the attempt, so a failed load is not tried again.
        m_loaded = true;
        m_store = X509_STORE_new();
        // OpenSSL's default locations: the bundle file and the hashed folder of this system.
        if (m_store && X509_STORE_set_default_paths(m_store) != 1) {
            X509_STORE_free(m_store);
            m_store = nullptr;
        }
    }
    return m_store;
}

bool TlsTrust::add(const QByteArray &pem) {
    X509_STORE *trusted = store();
    if (!trusted)
        return false;
    const std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), pem.size()),
                                                          &BIO_free);
    int added = 0;
    while (X509 *certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
        added += X509_STORE_add_cert(trusted, certificate) == 1;
        // The store holds its own reference, so this one is released either way.
        X509_free(certificate);
    }
    return added > 0;
}
