/*
 * Computes SHA-256 digests through OpenSSL, either of bytes in memory in one call or of a stretch
 * of a file read piece by piece. digestFile reports each failure in the result's `error` and fills
 * `sha256` only after the last read has succeeded.
 */
#include "recovery/file_digest.h"

#include "files/no_follow_file.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

// The size of one read, which bounds the memory used however long the file is.
constexpr qint64 kReadBytes = 1 << 20;

// Lets unique_ptr free the context on each way out of digestFile, the early returns included.
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

QByteArray digestOf(QByteArrayView bytes) {
    unsigned char sha[EVP_MAX_MD_SIZE];
    unsigned int shaSize = 0;
    EVP_Digest(bytes.data(), size_t(bytes.size()), sha, &shaSize, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(sha), int(shaSize));
}

FileDigest digestFile(const QString &path, qint64 offset, qint64 length) {
    FileDigest digest;
    QFile file;
    if (const QString error = openFileToRead(file, path); !error.isEmpty()) {
        digest.error = error;
        return digest;
    }
    if (offset > 0 && !file.seek(offset)) {
        digest.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return digest;
    }
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        digest.error = QStringLiteral("Cannot hash %1: no SHA-256").arg(path);
        return digest;
    }
    QByteArray buffer(kReadBytes, Qt::Uninitialized);
    for (;;) {
        // `digest.size` doubles as the count of bytes read so far. A length of 2,500,000 is read
        // as 1,048,576, 1,048,576 and 402,848 bytes, then `wanted` is 0 and the loop ends.
        const qint64 wanted = length < 0 ? kReadBytes : qMin(kReadBytes, length - digest.size);
        if (wanted == 0)
            break;
        const qint64 got = file.read(buffer.data(), wanted);
        if (got < 0) {
            digest.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return digest;
        }
        if (got == 0) {
            // The end of the file is the normal end when no length was given, but an error when
            // bytes are still owed.
            if (length >= 0)
                digest.error = QStringLiteral("Cannot read %1: it ends early").arg(path);
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.constData(), size_t(got));
        digest.size += got;
    }
    // After an error `size` may already count some bytes while `sha256` is empty, so callers must
    // ask ok() first.
    if (!digest.ok())
        return digest;
    unsigned char sha[EVP_MAX_MD_SIZE];
    unsigned int shaSize = 0;
    EVP_DigestFinal_ex(context.get(), sha, &shaSize);
    digest.sha256 = QByteArray(reinterpret_cast<const char *>(sha), int(shaSize));
    return digest;
}
