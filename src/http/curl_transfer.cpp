#include "http/curl_transfer.h"

#include "http/curl_multi_loop.h"
#include "http/curl_url_parts.h"
#include "http/http_client.h"
#include "http/request_headers.h"
#include "http/run_stop.h"
#include "http/tls_sessions.h"
#include "http/tls_trust.h"
#include "url/url_preparation.h"
#include "url/url_secrets.h"

#include <openssl/ssl.h>

#include <utility>

namespace {

// A connection that carries no request is closed after this long.
constexpr long kIdleConnectionSeconds = 3;
// Large enough that a 2 MiB segment takes few turns of the loop; 256 KiB and more make fresh
// connections stall for tens of milliseconds now and then.
constexpr long kReceiveBufferBytes = 100 * 1024;
// libcurl reads a header line of up to 100 KiB and a head of up to 300 KiB; ours ends first, so
// that a head too large to read fails with a reason of its own.
constexpr qint64 kMaxHeaderLineBytes = 100 * 1024;
constexpr qint64 kMaxHeadBytes = 200 * 1024;
// Far above the few lines of HTML a redirect's body holds.
constexpr qint64 kMaxRedirectBodyBytes = 1024 * 1024;
// The playlist request carries the generic browser User-Agent of Qt's own network requests: it
// reads as any Qt program's request, and names neither a browser nor this program.
constexpr char kPlaylistUserAgent[] = "Mozilla/5.0";

CURLcode useTrust(CURL *, void *sslContext, void *trust) {
    X509_STORE *store = static_cast<TlsTrust *>(trust)->store();
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(sslContext), store);
    return CURLE_OK;
}

QString redirectRefusal(const QString &fromScheme, const CurlUrlParts &to, const QUrl &target) {
    const QString shown = withoutSecrets(target.toString());
    if (!isFetchableScheme(to.scheme))
        return QStringLiteral("Redirect to \"%1\" refused: only http and https URLs can be fetched")
            .arg(shown);
    if (fromScheme == u"https" && to.scheme == u"http")
        return QStringLiteral("Redirect from https to http refused: \"%1\"").arg(shown);
    if (!to.hasHost())
        return QStringLiteral("Redirect to \"%1\" refused: it names no host").arg(shown);
    return {};
}

// RFC 9110 §15.4: a 3xx with a Location sends the client on; 304 answers a conditional request,
// which we never send, and redirects nowhere.
bool isRedirect(int status) {
    return status >= 300 && status <= 399 && status != 304;
}

// What libcurl parsed of the head under way, names in lower case: a name is everything before
// the first colon, as libcurl reads it, so "Location :" is no Location for us either.
QList<std::pair<QByteArray, QByteArray>> parsedHeaders(CURL *easy) {
    QList<std::pair<QByteArray, QByteArray>> headers;
    curl_header *header = nullptr;
    while ((header = curl_easy_nextheader(easy, CURLH_HEADER, -1, header)))
        headers.append({QByteArray(header->name).toLower(), QByteArray(header->value)});
    return headers;
}

// "HTTP/1.1 404 Not Found": everything after the status code.
QString reasonPhrase(QByteArrayView statusLine) {
    const QByteArrayView text = statusLine.trimmed();
    const qsizetype versionEnd = text.indexOf(' ');
    const qsizetype codeEnd = versionEnd < 0 ? -1 : text.indexOf(' ', versionEnd + 1);
    return codeEnd < 0 ? QString() : QString::fromLatin1(text.sliced(codeEnd + 1));
}

TransferFailure::Kind kindOf(CURLcode code, bool headJudged) {
    using Kind = TransferFailure::Kind;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Kind::Refused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return Kind::Tls;
    case CURLE_OUT_OF_MEMORY: // libcurl's answer to a header line beyond its limit
        return headJudged ? Kind::Network : Kind::Head;
    case CURLE_WEIRD_SERVER_REPLY: // an invalid Content-Length among others: a passing fault
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2_STREAM:
        return Kind::Body;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::TimeLimit;
    default:
        return Kind::Network;
    }
}

} // namespace

CurlTransfer::CurlTransfer(CurlMultiLoop &loop, TlsTrust &trust, TlsSessions &sessions,
                           std::chrono::milliseconds timeLimit, const RequestHeaders &headers,
                           const TransferRequest &request, BodyTarget &target, const RunStop &stop)
    : m_loop(loop), m_easy(curl_easy_init()), m_headers(headers), m_kind(request.kind),
      m_range(request.range), m_body(request, target), m_stall(timeLimit) {
    m_result.finalUrl = request.url;
    const QByteArray text = request.url.toString(QUrl::FullyEncoded).toUtf8();
    const CurlUrlParts parts = curlUrlParts(text.constData());
    m_hopScheme = parts.scheme;
    curl_easy_setopt(m_easy, CURLOPT_URL, text.constData()); // libcurl keeps a copy
    configure(trust, sessions);
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, &CurlTransfer::checkTimeLimit);
    connect(&stop, &RunStop::pulled, this, &CurlTransfer::stopped);
    if (sendHeadersFor(parts))
        startHop();
    else
        end();
}

CurlTransfer::~CurlTransfer() {
    m_loop.stop(m_easy);
    curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
}

void CurlTransfer::configure(TlsTrust &trust, TlsSessions &sessions) {
    CURL *easy = m_easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // no proxy from the environment: no configuration
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are ours to follow: each target is checked before anything is sent to it.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Certificates and host names are verified (libcurl's default) against the run's store. A
    // libcurl on another TLS library than OpenSSL has no such hook and keeps its own CA settings.
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &useTrust) == CURLE_OK) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &trust);
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_SHARE, sessions.handle());
    if (m_range) {
        const QByteArray range =
            QByteArray::number(m_range->offset) + '-' + QByteArray::number(m_range->last());
        curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
    }
    if (m_kind == RequestKind::Playlist) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kPlaylistUserAgent);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""); // every coding this libcurl decodes
        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    } else {
        // Media does not compress; asking for none also keeps decompression bombs out. A server
        // that compresses all the same is decoded whole.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "identity");
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
}

// The run's own headers for the hop to `hop`: credentials only where the origin is theirs. A
// run from a bare URL has none, and its requests carry libcurl's headers alone. False, with the
// transfer failed, when the list cannot be made whole: a request without one of its headers (a
// cookie, a referer) is not the request that was asked for, and is never sent.
bool CurlTransfer::sendHeadersFor(const CurlUrlParts &hop) {
    if (m_headers.isEmpty())
        return true;
    curl_slist *list = nullptr;
    // On failure curl_slist_append() returns null and leaves the list as it was.
    const auto add = [&list](const QList<RequestHeaders::Header> &headers) {
        for (const auto &[name, value] : headers) {
            curl_slist *longer =
                curl_slist_append(list, QByteArray(name + ": " + value).constData());
            if (!longer)
                return false;
            list = longer;
        }
        return true;
    };
    bool whole = add(m_headers.everywhere);
    if (m_credentialOrigin.isEmpty()) {
        const QByteArray url = m_headers.credentialOrigin.toString(QUrl::FullyEncoded).toUtf8();
        m_credentialOrigin = curlUrlParts(url.constData()).origin();
    }
    if (whole && !hop.origin().isEmpty() && hop.origin() == m_credentialOrigin)
        whole = add(m_headers.credentials);
    if (!whole) {
        curl_slist_free_all(list);
        fail(TransferFailure::Kind::Network,
             QStringLiteral("The request's headers could not be put together (out of memory); "
                            "nothing was sent"));
        return false;
    }
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(std::exchange(m_headerList, list));
    return true;
}

// Sends the request of the hop whose URL is set, with the time limits counted from now.
void CurlTransfer::startHop() {
    m_clock.start();
    m_stall.startHop();
    m_timeLimit.start(m_stall.limit());
    if (!m_loop.start(m_easy, [this](CURLcode code) { finish(code); })) {
        fail(TransferFailure::Kind::Network, QStringLiteral("The transfer could not be started"));
        end();
    }
}

size_t CurlTransfer::onHeader(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<CurlTransfer *>(self);
    const QByteArrayView line(data, qsizetype(size * count));
    return transfer->takeHeaderLine(line) ? size * count : 0;
}

size_t CurlTransfer::onBody(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<CurlTransfer *>(self);
    const qsizetype length = qsizetype(size * count);
    transfer->noteReceived(length);
    return transfer->takeBody(QByteArrayView(data, length)) ? size * count : 0;
}

// Every head of the hop comes here line by line, 1xx answers included, and then the trailers of
// a chunked body. Only where a head starts and ends is read here, by libcurl's own rules; what
// the head says is taken from what libcurl parsed of it.
bool CurlTransfer::takeHeaderLine(QByteArrayView line) {
    if (m_headJudged)
        return true; // trailers: nothing in them changes the answer
    m_headBytes += line.size();
    if (m_headBytes > kMaxHeadBytes) {
        fail(TransferFailure::Kind::Head,
             QStringLiteral("The response head is larger than %1 KiB").arg(kMaxHeadBytes / 1024));
        return false;
    }
    if (std::exchange(m_atStatusLine, false)) {
        m_result.reason = reasonPhrase(line);
        return true;
    }
    if (!line.startsWith('\r') && !line.startsWith('\n'))
        return true;
    m_atStatusLine = true; // the end of a head: another may follow a 1xx answer
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    // After a 1xx libcurl reads on to the next head, or takes it as the answer (a 101 it never
    // asked for): the head is then judged when its body starts or the exchange ends.
    return (status >= 100 && status <= 199) || judgeHead();
}

// The answer of the hop, as libcurl parsed it: a redirect to follow, or the final answer.
bool CurlTransfer::judgeHead() {
    m_headJudged = true;
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_result.status = int(status);
    m_result.headers = parsedHeaders(m_easy);
    if (isRedirect(m_result.status) && m_result.findHeader("location")) {
        m_redirecting = true; // libcurl gives the target once the body has ended
        return true;
    }
    return acceptFinalHead();
}

bool CurlTransfer::acceptFinalHead() {
    return bodyGoesOn(m_body.accept(m_result));
}

// The redirect's body has ended: libcurl's own resolution of its Location is checked, and only
// then is anything sent there.
bool CurlTransfer::followRedirect() {
    const char *next = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &next);
    if (!next) {
        fail(TransferFailure::Kind::Status,
             QStringLiteral("HTTP %1 %2: its Location cannot be followed")
                 .arg(m_result.status)
                 .arg(m_result.reason)
                 .trimmed());
        return false;
    }
    const QUrl target = QUrl::fromEncoded(next);
    if (m_result.redirects.size() == kMaxRedirects) {
        fail(TransferFailure::Kind::Refused,
             QStringLiteral("Too many redirects: more than %1 in a row").arg(kMaxRedirects));
        return false;
    }
    const CurlUrlParts parts = curlUrlParts(next);
    if (const QString refusal = redirectRefusal(m_hopScheme, parts, target); !refusal.isEmpty()) {
        fail(TransferFailure::Kind::Refused, refusal);
        return false;
    }
    m_result.redirects.append(target);
    m_result.finalUrl = target;
    m_hopScheme = parts.scheme;
    if (!sendHeadersFor(parts))
        return false;
    m_result.status = 0;
    m_result.reason.clear();
    m_result.headers.clear();
    m_atStatusLine = true;
    m_headJudged = false;
    m_redirecting = false;
    m_headBytes = 0;
    m_redirectBodyBytes = 0;
    curl_easy_setopt(m_easy, CURLOPT_URL, next); // copied before `next` goes with the next hop
    startHop();
    return true;
}

bool CurlTransfer::takeBody(QByteArrayView bytes) {
    if (m_result.failure)
        return false;
    if (!m_headJudged && !judgeHead()) // a 1xx answer that libcurl took as the final one
        return false;
    if (m_redirecting)
        return drainRedirectBody(bytes.size());
    if (m_body.windowFilled()) {
        m_stoppedEarly = true;
        return false;
    }
    return bodyGoesOn(m_body.take(bytes));
}

// Read to its end, so that libcurl resolves the Location and a kept connection stays usable;
// one that never ends is no redirect.
bool CurlTransfer::drainRedirectBody(qsizetype bytes) {
    m_redirectBodyBytes += bytes;
    if (m_redirectBodyBytes <= kMaxRedirectBodyBytes)
        return true;
    fail(TransferFailure::Kind::Refused,
         QStringLiteral("Redirect refused: its body is larger than %1 KiB")
             .arg(kMaxRedirectBodyBytes / 1024));
    return false;
}

// False, with the failure kept, when a step of the body failed.
bool CurlTransfer::bodyGoesOn(const std::optional<TransferFailure> &failure) {
    if (failure)
        fail(failure->kind, failure->detail);
    return !failure;
}

void CurlTransfer::noteReceived(qint64 bytes) {
    m_stall.noteReceived(bytes, std::chrono::milliseconds(m_clock.elapsed()));
}

void CurlTransfer::checkTimeLimit() {
    curl_off_t sentMicroseconds = 0;
    curl_easy_getinfo(m_easy, CURLINFO_PRETRANSFER_TIME_T, &sentMicroseconds);
    std::optional<std::chrono::milliseconds> sent;
    if (sentMicroseconds != 0)
        sent = std::chrono::milliseconds(sentMicroseconds / 1000);
    const StallRule::Check check =
        m_stall.check(std::chrono::milliseconds(m_clock.elapsed()), sent);
    if (check.giveUp)
        giveUp(*check.giveUp);
    else
        m_timeLimit.start(check.wait);
}

// Ends the transfer from our side, outside every libcurl call.
void CurlTransfer::giveUp(const QString &detail) {
    fail(TransferFailure::Kind::TimeLimit, detail);
    m_loop.stop(m_easy);
    end();
}

// The stop is pulled from the event loop, never from inside libcurl; a transfer that has ended
// already keeps its result.
void CurlTransfer::stopped() {
    if (m_ended)
        return;
    m_result.failure = m_result.failure.value_or(TransferFailure::cancelled());
    m_loop.stop(m_easy);
    end();
}

void CurlTransfer::fail(TransferFailure::Kind kind, const QString &detail) {
    if (!m_result.failure)
        m_result.failure = TransferFailure{kind, detail};
}

void CurlTransfer::finish(CURLcode code) {
    if (code != CURLE_OK && !(m_stoppedEarly && code == CURLE_WRITE_ERROR))
        failWith(code);
    if (!m_result.failure && !m_headJudged)
        judgeHead(); // an answer with no body, after a 1xx that libcurl took as the final one
    if (!m_result.failure && m_redirecting && followRedirect())
        return;
    if (!m_result.failure)
        bodyGoesOn(m_body.finish());
    end();
}

void CurlTransfer::failWith(CURLcode code) {
    const TransferFailure::Kind kind = kindOf(code, m_headJudged);
    if (code == CURLE_OUT_OF_MEMORY && kind == TransferFailure::Kind::Head) {
        fail(kind, QStringLiteral("The response head holds a line longer than %1 KiB")
                       .arg(kMaxHeaderLineBytes / 1024));
        return;
    }
    fail(kind, m_errorText[0] ? QString::fromUtf8(m_errorText)
                              : QString::fromUtf8(curl_easy_strerror(code)));
}

void CurlTransfer::end() {
    m_timeLimit.stop();
    m_body.end(m_result.failure.has_value());
    m_ended = true;
    if (m_waiter)
        QTimer::singleShot(0, this, [waiter = std::exchange(m_waiter, {})] { waiter.resume(); });
}
