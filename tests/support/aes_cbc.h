#pragma once

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

namespace vorltest {

// AES-128-CBC as a packager encrypts segments, with PKCS7 padding unless told otherwise (a test
// then makes the padding itself). Empty on any failure: every caller encrypts something, so that
// cannot pass unnoticed.
inline QByteArray aesCbcEncrypt(const QByteArray &plain, const QByteArray &key,
                                const QByteArray &iv, bool pad = true) {
    struct CtxFree {
        void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };
    if (key.size() != 16 || iv.size() != 16)
        return {};
    const std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) != 1)
        return {};
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int n = 0;
    int last = 0;
    if (EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(plain.data()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + n, &last) != 1)
        return {};
    out.resize(n + last);
    return out;
}

} // namespace vorltest
