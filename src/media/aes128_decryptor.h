#pragma once

#include "http/body_transform.h"

#include <QByteArray>
#include <QString>

#include <memory>

// AES-128's key, IV and block are each this many bytes.
inline constexpr qsizetype kAes128Bytes = 16;

// Why `key` cannot be an AES-128 key, or empty when it can: a key of another length is no key
// for it, whatever its bytes.
QString aes128KeyFault(const QByteArray &key);

// AES-128-CBC with PKCS7 padding, decrypted as the bytes stream in (HLS METHOD=AES-128).
class Aes128Decryptor final : public BodyTransform {
public:
    // key and iv are kAes128Bytes each; otherwise error() says which is not.
    Aes128Decryptor(const QByteArray &key, const QByteArray &iv);
    ~Aes128Decryptor() override;

    bool process(QByteArrayView input, QByteArray &output) override;
    bool finish(QByteArray &output) override;
    QString error() const override;

private:
    struct Cipher;
    std::unique_ptr<Cipher> m_cipher;
    QString m_error;
};

// The IV of a segment whose key names none: its media sequence number, big-endian, 16 bytes.
QByteArray sequenceIv(qint64 sequence);
