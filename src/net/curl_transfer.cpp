#include "net/curl_transfer.h"

#include "net/body_target.h"
#include "net/content_range.h"
#include "net/curl_multi_loop.h"
#include "net/http_client.h"
#include "net/tls_sessions.h"
#include "net/tls_trust.h"
#include "net/url_preparation.h"

#include <openssl/ssl.h>

#include <utility>

namespace {

// A connection that carries no request is closed after this long.
constexpr long kIdleConnectionSeconds = 3;
// Large enough that a 2 MiB segment takes few turns of the loop; 256 KiB and more made fresh
// connections stall for tens of milliseconds now and then.
constexpr long kReceiveBufferBytes = 100 * 1024;
constexpr qint64 kMinBytesPerWindow = 1024;
// The User-Agent the playlist fetch has always sent.
constexpr char kPlaylistUserAgent[] = "Mozilla/5.0";

CURLcode useTrust(CURL *, void *sslContext, void *trust) {
    X509_STORE *store = static_cast<TlsTrust *>(trust)->store();
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(sslContext), store);
    return CURLE_OK;
}

QString withoutSecrets(const QUrl &url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

QString redirectRefusal(const QUrl &from, const QUrl &to) {
    if (!isFetchableScheme(to.scheme()))
        return QStringLiteral("Redirect to \"%1\" refused: only http and https URLs can be fetched")
            .arg(withoutSecrets(to));
    if (from.scheme() == u"https" && to.scheme() == u"http")
        return QStringLiteral("Redirect from https to http refused: \"%1\"")
            .arg(withoutSecrets(to));
    if (to.host().isEmpty())
        return QStringLiteral("Redirect to \"%1\" refused: it names no host")
            .arg(withoutSecrets(to));
    return {};
}

// RFC 9110 §8.6: one or more equal runs of digits. A length that is negative, not a number, or
// beyond any real body cannot frame the body, and libcurl would read such a body to the close.
bool validContentLength(const QByteArray &value) {
    std::optional<QByteArray> first;
    for (const QByteArray &part : value.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 18 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (first && *first != digits)
            return false;
        first = digits;
    }
    return true;
}

TransferFailure::Kind kindOf(CURLcode code) {
    using Kind = TransferFailure::Kind;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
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
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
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
                           std::chrono::milliseconds timeLimit, const TransferRequest &request,
                           const QUrl &url, BodyTarget &target)
    : m_loop(loop), m_easy(curl_easy_init()), m_kind(request.kind), m_range(request.range),
      m_target(target), m_transform(request.makeTransform ? request.makeTransform() : nullptr),
      m_url(url), m_limit(timeLimit) {
    m_result.finalUrl = url;
    configure(trust, sessions);
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, &CurlTransfer::checkTimeLimit);
    m_clock.start();
    m_timeLimit.start(m_limit);
    if (!m_loop.start(m_easy, [this](CURLcode code) { finish(code); })) {
        fail(TransferFailure::Kind::Network, QStringLiteral("The transfer could not be started"));
        end();
    }
}

CurlTransfer::~CurlTransfer() {
    m_loop.stop(m_easy);
    curl_easy_cleanup(m_easy);
}

void CurlTransfer::configure(TlsTrust &trust, TlsSessions &sessions) {
    CURL *easy = m_easy;
    const QByteArray url = m_url.toString(QUrl::FullyEncoded).toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData()); // libcurl keeps a copy
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // no proxy from the environment: no configuration
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(kMaxRedirects));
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

// Every response's head comes here line by line: 1xx interim answers, redirects and the final
// answer, each starting with its status line.
bool CurlTransfer::takeHeaderLine(QByteArrayView line) {
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.trimmed().toByteArray().split(' ');
        m_result.reason =
            parts.size() > 2
                ? QString::fromLatin1(line.trimmed().sliced(parts[0].size() + parts[1].size() + 2))
                : QString();
        m_result.headers.clear();
        return true;
    }
    const QByteArrayView text = line.trimmed();
    if (text.isEmpty())
        return endOfHead();
    const qsizetype colon = text.indexOf(':');
    if (colon > 0) {
        m_result.headers.append({text.first(colon).trimmed().toByteArray().toLower(),
                                 text.sliced(colon + 1).trimmed().toByteArray()});
    }
    return true;
}

bool CurlTransfer::endOfHead() {
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_result.status = int(status);
    if (status >= 100 && status < 200)
        return true; // an interim answer: libcurl reads on to the real one
    const QByteArray location = m_result.header("location");
    if (status >= 300 && status < 400 && status != 304 && !location.isEmpty())
        return acceptRedirect(location);
    return acceptFinalHead();
}

// libcurl follows the redirect; we keep the rules it has no option for and our own wording.
bool CurlTransfer::acceptRedirect(const QByteArray &location) {
    const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
    if (m_result.redirects.size() == kMaxRedirects) {
        fail(TransferFailure::Kind::Refused,
             QStringLiteral("Too many redirects: more than %1 in a row").arg(kMaxRedirects));
        return false;
    }
    if (const QString refusal = redirectRefusal(m_url, target); !refusal.isEmpty()) {
        fail(TransferFailure::Kind::Refused, refusal);
        return false;
    }
    m_result.redirects.append(target);
    m_url = target;
    m_result.finalUrl = target;
    return true;
}

bool CurlTransfer::acceptFinalHead() {
    const int status = m_result.status;
    if (m_kind == RequestKind::Media && (status < 200 || status > 299)) {
        // The body of a failure status is of no use: the connection is closed unread.
        fail(TransferFailure::Kind::Status,
             QStringLiteral("HTTP %1 %2").arg(status).arg(m_result.reason).trimmed());
        return false;
    }
    for (const auto &[name, value] : std::as_const(m_result.headers)) {
        if (name == "content-length" && !validContentLength(value)) {
            fail(TransferFailure::Kind::Body,
                 QStringLiteral("Invalid Content-Length \"%1\"").arg(QString::fromLatin1(value)));
            return false;
        }
    }
    if (m_range) {
        const RangeAnswer answer = rangeAnswer(*m_range, status, m_result.header("content-range"));
        if (!answer.error.isEmpty()) {
            fail(TransferFailure::Kind::Range, answer.error);
            return false;
        }
        m_window = answer.window;
    }
    if (const QString error = m_target.open(); !error.isEmpty()) {
        fail(TransferFailure::Kind::File, error);
        return false;
    }
    m_targetOpen = true;
    return true;
}

bool CurlTransfer::takeBody(QByteArrayView bytes) {
    if (m_result.failure)
        return false;
    if (!m_targetOpen)
        return true; // a redirect's body, should libcurl pass one on: not ours
    if (!m_window)
        return put(bytes);
    if (m_window->full()) {
        m_stoppedEarly = true; // the rest of the resource is not ours to keep
        return false;
    }
    return put(m_window->pass(bytes));
}

bool CurlTransfer::put(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return true;
    if (m_transform) {
        m_turned.clear();
        if (!m_transform->process(bytes, m_turned)) {
            fail(TransferFailure::Kind::Transform, m_transform->error());
            return false;
        }
        bytes = m_turned;
    }
    if (const QString error = m_target.write(bytes); !error.isEmpty()) {
        fail(TransferFailure::Kind::File, error);
        return false;
    }
    return true;
}

// Body bytes only: a head alone is no data. A trickle of a few bytes now and then is no progress
// either: the time limit starts again only once a useful amount has come.
void CurlTransfer::noteReceived(qint64 bytes) {
    m_received += bytes;
    if (m_received - m_receivedAtWindowStart >= kMinBytesPerWindow) {
        m_receivedAtWindowStart = m_received;
        m_windowStartMs = m_clock.elapsed();
    }
}

void CurlTransfer::checkTimeLimit() {
    curl_off_t sentMicroseconds = 0;
    curl_easy_getinfo(m_easy, CURLINFO_PRETRANSFER_TIME_T, &sentMicroseconds);
    if (sentMicroseconds == 0) {
        // Still connecting: worded like a connect failure that timed out, with our limit in it.
        giveUp(QStringLiteral("Connecting timed out [%1ms]").arg(m_limit.count()));
        return;
    }
    m_windowStartMs = std::max<qint64>(m_windowStartMs, sentMicroseconds / 1000);
    const qint64 left = m_windowStartMs + m_limit.count() - m_clock.elapsed();
    if (left > 0) {
        m_timeLimit.start(int(left));
        return;
    }
    const QString seconds = QString::number(m_limit.count() / 1000.0);
    const qint64 trickled = m_received - m_receivedAtWindowStart;
    giveUp(trickled == 0
               ? QStringLiteral("No data received for %1 s; the transfer was given up").arg(seconds)
               : QStringLiteral("Only %1 bytes received in %2 s; the transfer was given up")
                     .arg(trickled)
                     .arg(seconds));
}

// Ends the transfer from our side, outside every libcurl call.
void CurlTransfer::giveUp(const QString &detail) {
    fail(TransferFailure::Kind::TimeLimit, detail);
    m_loop.stop(m_easy);
    end();
}

void CurlTransfer::fail(TransferFailure::Kind kind, const QString &detail) {
    if (!m_result.failure)
        m_result.failure = TransferFailure{kind, detail};
}

void CurlTransfer::finish(CURLcode code) {
    if (code != CURLE_OK && !(m_stoppedEarly && code == CURLE_WRITE_ERROR)) {
        const QString detail = m_errorText[0] ? QString::fromUtf8(m_errorText)
                                              : QString::fromUtf8(curl_easy_strerror(code));
        fail(kindOf(code), detail);
    }
    if (!m_result.failure)
        finishBody();
    end();
}

// The body has ended normally: what is left goes through, then the target is closed.
void CurlTransfer::finishBody() {
    if (m_window && !m_window->full()) {
        fail(TransferFailure::Kind::Range,
             shortRange(*m_range, m_result.status == 206, m_window->taken(), m_window->seen()));
        return;
    }
    if (m_transform) {
        m_turned.clear();
        if (!m_transform->finish(m_turned)) {
            fail(TransferFailure::Kind::Transform, m_transform->error());
            return;
        }
        if (const QString error = m_target.write(m_turned); !error.isEmpty()) {
            fail(TransferFailure::Kind::File, error);
            return;
        }
    }
    if (const QString error = m_target.close(); !error.isEmpty())
        fail(TransferFailure::Kind::File, error);
}

void CurlTransfer::end() {
    m_timeLimit.stop();
    // Whatever failed after the target was opened, the write itself included, leaves nothing.
    if (m_result.failure && m_targetOpen)
        m_target.discard();
    m_ended = true;
    if (m_waiter)
        QTimer::singleShot(0, [waiter = std::exchange(m_waiter, {})] { waiter.resume(); });
}
