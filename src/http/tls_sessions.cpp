#include "http/tls_sessions.h"

#include "http/curl_global.h"

// All on one thread: libcurl needs no lock functions.
TlsSessions::TlsSessions() {
    initialiseCurl();
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TlsSessions::~TlsSessions() {
    curl_share_cleanup(m_share);
}
