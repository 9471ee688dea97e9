/*
 * Reads a URL through libcurl's URL API into Qt values; a URL it cannot parse leaves the parts at
 * their defaults, which makes origin() empty.
 */
#include "http/curl_url_parts.h"

#include <curl/curl.h>

#include <utility>

namespace {

QString part(CURLU *handle, CURLUPart which, unsigned int flags = 0) {
    char *text = nullptr;
    QString value;
    if (curl_url_get(handle, which, &text, flags) == CURLUE_OK && text)
        value = QString::fromUtf8(text);
    curl_free(text);
    return value;
}

} // namespace

QString CurlUrlParts::origin() const {
    if (scheme.isEmpty())
        return {};
    return scheme + QStringLiteral("://") + host + u':' + QString::number(port);
}

CurlUrlParts curlUrlParts(const char *url) {
    CurlUrlParts parts;
    CURLU *handle = curl_url();
    // The flag lets schemes this libcurl does not support parse too, so redirectRefusal() can
    // refuse them by scheme.
    if (curl_url_set(handle, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        parts.scheme = part(handle, CURLUPART_SCHEME).toLower();
        parts.host = part(handle, CURLUPART_HOST).toLower();
        // An https URL without a port gives 443, so its origin equals that of the same URL with
        // :443 written out.
        parts.port = part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT).toInt();
    }
    curl_url_cleanup(handle);
    return parts;
}
