#include "http/tls_trust.h"

#include <QDir>
#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// OpenSSL's folder of certificates, named by the hash of their subject (SSL_CERT_DIR, else the
// built-in one), when it has been hashed (update-ca-certificates, c_rehash); empty otherwise.
QByteArray hashedCertificateFolder() {
    QByteArray folder = qgetenv(X509_get_default_cert_dir_env());
    if (folder.isEmpty())
        folder = X509_get_default_cert_dir();
    const QDir dir(QFile::decodeName(folder));
    if (dir.entryList({QStringLiteral("????????.0")}, QDir::Files).isEmpty())
        return {};
    return folder;
}

// OpenSSL's rule for the platform's certificates is the file and the folder together. A
// certificate is read from a hashed folder only when a chain needs it; a bundle file is parsed
// whole at once: 200 ms and more of the window's thread with OpenSSL 3 on a busy machine. So
// beside a hashed folder the bundle is read only when SSL_CERT_FILE names one: the built-in one
// is the same certificates as the folder (update-ca-certificates writes both).
bool addSystemCertificates(X509_STORE *store) {
    const QByteArray folder = hashedCertificateFolder();
    if (folder.isEmpty())
        return X509_STORE_set_default_paths(store) == 1;
    X509_LOOKUP *lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (!lookup || X509_LOOKUP_add_dir(lookup, folder.constData(), X509_FILETYPE_PEM) != 1)
        return false;
    const QByteArray file = qgetenv(X509_get_default_cert_file_env());
    if (file.isEmpty())
        return true;
    X509_LOOKUP *bundle = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    // As in OpenSSL, a file that cannot be read adds nothing and takes nothing away.
    if (bundle)
        X509_LOOKUP_load_file(bundle, file.constData(), X509_FILETYPE_PEM);
    ERR_clear_error();
    return true;
}

} // namespace

TlsTrust::~TlsTrust() {
    X509_STORE_free(m_store);
}

X509_STORE *TlsTrust::store() {
    if (!m_loaded) {
        m_loaded = true;
        m_store = X509_STORE_new();
        if (m_store && !addSystemCertificates(m_store)) {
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
        X509_free(certificate);
    }
    return added > 0;
}
