// What a person pastes into the URL field: a URL, or a request copied from a browser's developer
// tools; any bytes, decoded as UTF-8.

#include "fuzz_check.h"
#include "paste/pasted_request.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Seeds plant this in header values, cookies, passwords and URLs. It holds "=", which no name a
// refusal may quote (an option's name, a header's name) can hold.
const QLatin1String marker("FUZZ=SECRET");

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// RFC 9110 §5.1.
bool isToken(const QByteArray &name) {
    // The emptiness test has to come first: std::all_of is true for an empty range, so without it
    // an empty name would pass as a token.
    static const QByteArray punctuation = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               punctuation.contains(c);
    });
}

// The headers the transfer manages: none may come through from a paste.
bool isManaged(const QByteArray &name) {
    // Entries must be in lower case, because the name is lowered before the lookup: "Host" is
    // found as "host", but an entry written "Host" would never match.
    static const QStringList managed = {
        "host",
        "content-length",
        "connection",
        "keep-alive",
        "proxy-connection",
        "transfer-encoding",
        "te",
        "trailer",
        "upgrade",
        "expect",
        "range",
        "if-range",
        "if-modified-since",
        "if-none-match",
        "if-match",
        "if-unmodified-since",
        "accept-encoding",
        "proxy-authorization",
        "http2-settings",
    };
    return managed.contains(QString::fromLatin1(name).toLower());
}

// Text from the input goes through shown(), so a line break in a pasted value appears as an escape
// and cannot be mistaken for the next field of the report.
QString described(const QString &text, const PastedRequest &request) {
    QString out = QStringLiteral("text: ") + shown(text) +
                  QStringLiteral("\npasted: %1\nurl: ").arg(request.pasted) + shown(request.url) +
                  QStringLiteral("\nrefusal: ") + shown(request.refusal);
    for (const auto &[name, value] : request.headers)
        out += QStringLiteral("\nheader: ") + shown(QString::fromLatin1(name)) +
               QStringLiteral(" ") + shown(QString::fromLatin1(value));
    return out;
}

// Holds the result to one of three outcomes: plain text handed back untouched, a refusal that
// carries only its reason, or a request with a URL and headers fit to send.
void checkRequest(const QString &text, const PastedRequest &request) {
    // FUZZ_CHECK evaluates its detail only when the condition fails, so inputs that pass never pay
    // for building the report.
    const auto detail = [&] { return described(text, request); };
    if (!request.pasted) {
        FUZZ_CHECK(request.url == text, detail());
        FUZZ_CHECK(request.headers.isEmpty() && request.ok(), detail());
        return;
    }
    // Leading blanks are skipped for the prefix test alone: "  curl x" gives start = 2 and copy =
    // "curl x". The check runs one way, so text with such a prefix may still come back as not
    // pasted.
    qsizetype start = 0;
    while (start < text.size() && isBlank(text.at(start)))
        ++start;
    const QStringView copy = QStringView(text).mid(start);
    FUZZ_CHECK(copy.startsWith(u"curl") || copy.startsWith(u"fetch(") || copy.startsWith(u"await"),
               detail());
    if (!request.ok()) {
        FUZZ_CHECK(request.refusal.startsWith(QLatin1String("The pasted request was not taken: ")),
                   detail());
        FUZZ_CHECK(!request.refusal.contains(u'\n') && !request.refusal.contains(u'\r'), detail());
        FUZZ_CHECK(!request.refusal.contains(marker), detail());
        FUZZ_CHECK(request.url.isEmpty() && request.headers.isEmpty(), detail());
        return;
    }
    FUZZ_CHECK(!request.url.trimmed().isEmpty(), detail());
    for (const auto &[name, value] : request.headers) {
        FUZZ_CHECK(isToken(name), detail());
        FUZZ_CHECK(!isManaged(name), detail());
        FUZZ_CHECK(!value.isEmpty(), detail());
        // A line break would end the header's line in HTTP/1.1 and let the rest of the value pass
        // as another header.
        FUZZ_CHECK(!value.contains('\r') && !value.contains('\n') && !value.contains('\0'),
                   detail());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installFuzzMessageHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The size is passed on, so a zero byte does not end the text early; invalid UTF-8 becomes
    // replacement characters.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkRequest(text, readPastedRequest(text));
    return 0;
}
