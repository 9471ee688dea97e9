#pragma once

#include "http/body_target.h"

#include <QByteArray>

#include <memory>

struct evp_md_ctx_st;

// What a body target took: the SHA-256 of its bytes and how many there were.
struct BodyDigest {
    QByteArray sha256; // 32 bytes
    qint64 size = 0;
};

// A body target that passes every byte on to another and hashes it on the way, so the digest is
// of exactly the bytes written, and no file has to be read back for it.
class DigestedTarget final : public BodyTarget {
public:
    explicit DigestedTarget(BodyTarget &target);
    ~DigestedTarget() override;

    QString open() override;
    QString write(QByteArrayView bytes) override;
    QString close() override;
    void discard() override;
    // Once close() has succeeded.
    BodyDigest digest() const { return m_digest; }

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st *context) const;
    };

    BodyTarget &m_target;
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
    BodyDigest m_digest;
};
