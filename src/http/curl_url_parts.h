#pragma once

#include <QString>

// A URL as libcurl reads it: what it would connect to. Checks on a URL that libcurl is about to
// fetch are made on this reading, never on another parser's.
struct CurlUrlParts {
    QString scheme; // in lower case; empty when libcurl cannot read the URL
    QString host;   // in lower case; empty when the URL names none
    int port = 0;   // the scheme's default when the URL gives none

    bool hasHost() const { return !host.isEmpty(); }
    // RFC 6454: scheme, host and port; empty when libcurl cannot read the URL.
    QString origin() const;
};

CurlUrlParts curlUrlParts(const char *url);
