#pragma once

#include <curl/curl.h>

// The TLS sessions of one run's connections, kept in one place: every segment has a fresh
// connection, and one that resumes a session skips the certificate exchange.
class TlsSessions {
public:
    TlsSessions();
    ~TlsSessions();
    TlsSessions(const TlsSessions &) = delete;
    TlsSessions &operator=(const TlsSessions &) = delete;

    CURLSH *handle() const { return m_share; }

private:
    CURLSH *m_share;
};
