/*
 * Hashes a body with OpenSSL while forwarding it to the wrapped target; the calls must run open(),
 * write(), close(), and only then digest().
 */
#include "http/digested_target.h"

#include <openssl/evp.h>

void DigestedTarget::ContextFree::operator()(evp_md_ctx_st *context) const {
    EVP_MD_CTX_free(context);
}

DigestedTarget::DigestedTarget(BodyTarget &target) : m_target(target) {}

DigestedTarget::~DigestedTarget() = default;

QString DigestedTarget::open() {
    // A new context and an emptied digest for each open(), so nothing hashed earlier carries over.
    m_context.reset(EVP_MD_CTX_new());
    m_digest = {};
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        return QStringLiteral("SHA-256 is not to be had");
    return m_target.open();
}

QString DigestedTarget::write(QByteArrayView bytes) {
    // Hashed and counted before the target answers, so after a failed write the digest covers
    // bytes the target may not hold.
    EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size()));
    m_digest.size += bytes.size();
    return m_target.write(bytes);
}

QString DigestedTarget::close() {
    unsigned char sha[EVP_MAX_MD_SIZE];
    unsigned int shaSize = 0;
    EVP_DigestFinal_ex(m_context.get(), sha, &shaSize);
    m_digest.sha256 = QByteArray(reinterpret_cast<const char *>(sha), int(shaSize));
    return m_target.close();
}

void DigestedTarget::discard() {
    m_digest = {};
    m_target.discard();
}
