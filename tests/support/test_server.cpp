/*
 * Answers HTTP requests from scripted routes, a served folder or a fallback, and records what was
 * asked. Each accepted socket goes to a ServerConnection, which parses requests and calls back
 * into answer() for the Reply it then plays. Everything runs through signals on the owner's event
 * loop, so nothing is served until that loop spins. Routes, required headers and the request log
 * are shared by all connections, and replies are chosen in a fixed order: header check, route,
 * file, fallback, 404.
 */
#include "test_server.h"

#include "request_head.h"
#include "self_signed_identity.h"
#include "server_connection.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <limits>

namespace vorltest {

namespace {

enum class RangeKind { Whole, Part, Unsatisfiable };

struct RangeAnswer {
    RangeKind kind = RangeKind::Whole;
    qint64 first = 0;
    qint64 last = 0; // inclusive
};

// A run of decimal digits; a value too large for qint64 saturates, since it lies past any end.
std::optional<qint64> position(const QByteArray &digits) {
    // Empty text is no number, which lets the caller tell an open end such as "5-" from "5-0".
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // The limit is tested before multiplying, because signed overflow is undefined. Once
        // saturated, the value exceeds the limit for every further digit and so stays at the
        // maximum.
        value = value > (std::numeric_limits<qint64>::max() - digit) / 10
                    ? std::numeric_limits<qint64>::max()
                    : value * 10 + digit;
    }
    return value;
}

// RFC 9110 §14.2: one byte range is served; several ranges, other units and anything malformed
// may be ignored, and then the whole file goes out with 200. Ranges are defined for GET alone,
// and an If-Range can never match here since file replies carry no validator.
RangeAnswer rangeAnswer(const RecordedRequest &request, qint64 total) {
    const QByteArray value = request.header("Range").trimmed();
    const qsizetype equals = value.indexOf('=');
    if (request.method != "GET" || request.hasHeader("If-Range") || equals < 0 ||
        value.left(equals).trimmed().compare("bytes", Qt::CaseInsensitive) != 0)
        return {};
    // Exactly two pieces are one range: "0-99" gives "0" and "99", while "0-1,5-6" gives three
    // pieces and falls back to the whole file.
    const QList<QByteArray> ends = value.mid(equals + 1).trimmed().split('-');
    if (ends.size() != 2)
        return {};
    const std::optional<qint64> first = position(ends[0]);
    const std::optional<qint64> last = position(ends[1]);
    if (!first) {
        // A suffix: the last n bytes. RFC 9110 §14.1.1: "-0" can be satisfied by no file.
        if (ends[0].isEmpty() && last == 0)
            return {RangeKind::Unsatisfiable};
        if (!ends[0].isEmpty() || !last || total == 0)
            return {};
        // With 1000 bytes, "-300" gives 700 to 999; with 200 bytes the count is clamped to 200 and
        // gives 0 to 199, never a negative start.
        return {RangeKind::Part, total - std::min(*last, total), total - 1};
    }
    // An end that is present but not a number, or lies before the start as in "5-2", makes the
    // header invalid, so it is ignored rather than refused.
    if (!ends[1].isEmpty() && (!last || *last < *first))
        return {};
    if (*first >= total)
        return {RangeKind::Unsatisfiable};
    // An end past the file is cut back: "10-20" of a 15-byte file gives 10 to 14, and so does
    // "10-".
    return {RangeKind::Part, *first, last ? std::min(*last, total - 1) : total - 1};
}

} // namespace

TestServer::TestServer(QObject *parent) : QObject(parent) {}

// Deleting the connections here also keeps the members alive meanwhile: children left to the
// QObject destructor would go only after the routes and request log their callback uses were
// destroyed.
TestServer::~TestServer() {
    // Connections first: their sockets must not outlive the loop that a test may still spin.
    qDeleteAll(findChildren<ServerConnection *>(Qt::FindDirectChildrenOnly));
}

bool TestServer::listen() {
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this,
            &TestServer::takePendingConnections);
    return startListening();
}

bool TestServer::listenTls() {
    const std::optional<TlsIdentity> identity = selfSignedIdentity();
    if (!identity)
        return false;
    // Set before listening, since url() takes its scheme from it and takePendingConnections() its
    // way of counting.
    m_tls = true;
    m_certificate = identity->certificate;
    m_key = identity->key;
    auto *server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Without ALPN a client settles on HTTP/1.1, the only protocol spoken here.
    configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
    server->setSslConfiguration(configuration);
    // Counted on accept: a client that refuses the certificate still made a connection.
    connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_connectionCount; });
    connect(server, &QTcpServer::pendingConnectionAvailable, this,
            &TestServer::takePendingConnections);
    m_server = server;
    return startListening();
}

bool TestServer::startListening() {
    // Port 0 lets the system pick a free one, so port() and url() are useful only after this
    // succeeds.
    if (m_server->listen(QHostAddress::LocalHost, 0))
        return true;
    qWarning() << "vorltest: cannot listen:" << m_server->errorString();
    return false;
}

void TestServer::takePendingConnections() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // TLS connections were already counted when their handshake started; counting them here
        // too would double them.
        if (!m_tls)
            ++m_connectionCount;
        adopt(socket);
    }
}

void TestServer::adopt(QTcpSocket *socket) {
    // Owned by this server as its child, and it deletes itself when its socket disconnects, so no
    // pointer is kept.
    new ServerConnection(
        socket, [this](const RecordedRequest &request) { return answer(request); }, this);
}

QSslCertificate TestServer::certificate() const {
    return m_certificate;
}

quint16 TestServer::port() const {
    return m_server ? m_server->serverPort() : 0;
}

QString TestServer::url(const QString &pathAndQuery) const {
    const QString scheme = m_tls ? QStringLiteral("https") : QStringLiteral("http");
    // The path is substituted last, so that a percent escape in it, such as "%20", is not taken
    // for a place marker by a later arg().
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(pathAndQuery);
}

void TestServer::route(const QByteArray &target, const Reply &reply) {
    // A list of one reply, which answer() repeats for ever; it replaces any earlier route or
    // sequence for the same target.
    m_routes[target] = {reply};
}

void TestServer::fallback(std::function<Reply(const RecordedRequest &)> answer) {
    m_fallback = std::move(answer);
}

void TestServer::routeSequence(const QByteArray &target, const QList<Reply> &replies) {
    // answer() takes the first reply of a route without checking, so an empty list must not get
    // in.
    Q_ASSERT(!replies.isEmpty());
    m_routes[target] = replies;
}

void TestServer::redirectChain(const QByteArray &from, int hops, const QByteArray &finalTarget) {
    QByteArray current = from;
    for (int hop = 1; hop <= hops; ++hop) {
        // Three hops from "/a" to "/b" register "/a" to "/a/1", "/a/1" to "/a/2" and "/a/2" to
        // "/b"; zero hops register nothing.
        const QByteArray next = hop == hops ? finalTarget : from + '/' + QByteArray::number(hop);
        route(current, Reply::redirect(next));
        current = next;
    }
}

void TestServer::serveDirectory(const QString &dir) {
    // Made absolute now, so a later change of the current folder does not move it and fileReply()
    // can compare path prefixes.
    m_directory = QDir(dir).absolutePath();
}

QList<RecordedRequest> TestServer::requests() const {
    return m_requests;
}

QList<RecordedRequest> TestServer::requestsTo(const QByteArray &path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_requests) {
        if (pathOf(request.target) == path)
            matching.append(request);
    }
    return matching;
}

int TestServer::connectionCount() const {
    return m_connectionCount;
}

void TestServer::requireHeader(const QByteArray &name, const QByteArray &value) {
    m_required.append({name, value});
}

Reply TestServer::answer(const RecordedRequest &request) {
    // Recorded before any check, so requests refused with 403 or 404 show up in requests() as
    // well.
    m_requests.append(request);
    emit requested(request);
    for (const auto &[name, value] : std::as_const(m_required)) {
        if (request.header(name) != value)
            return Reply::withStatus(403, "Forbidden");
    }
    const QByteArray path = pathOf(request.target);
    for (const QByteArray &key : {request.target, path}) {
        // A sequence is used up in place until one reply is left: with A and B stored, the first
        // request gets A and all later ones B. The full target is tried first, so a route with a
        // query wins over one for the bare path.
        if (const auto route = m_routes.find(key); route != m_routes.end())
            return route->size() > 1 ? route->takeFirst() : route->first();
    }
    if (std::optional<Reply> file = fileReply(request, path))
        return *file;
    if (m_fallback)
        return m_fallback(request);
    return Reply::withStatus(404, "Not Found");
}

std::optional<Reply> TestServer::fileReply(const RecordedRequest &request,
                                           const QByteArray &path) const {
    if (m_directory.isEmpty() || !path.startsWith('/'))
        return std::nullopt;
    // Decoded before the path is cleaned, so that "%2e%2e" counts as a dot segment in the folder
    // check below.
    const QString relative = QString::fromUtf8(QByteArray::fromPercentEncoding(path));
    const QString filePath = QDir::cleanPath(m_directory + relative);
    // Nothing outside the served folder, whatever dot segments the target holds.
    if (!filePath.startsWith(m_directory + QLatin1Char('/')) || !QFileInfo(filePath).isFile())
        return std::nullopt;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 total = file.size();
    const QByteArray totalText = QByteArray::number(total);
    Reply reply;
    const RangeAnswer range = rangeAnswer(request, total);
    switch (range.kind) {
    case RangeKind::Whole:
        reply = Reply::ok(file.readAll());
        break;
    case RangeKind::Part:
        if (!file.seek(range.first))
            return std::nullopt;
        // Both ends are inclusive, hence the plus one: 10 to 14 reads five bytes and is announced
        // as "bytes 10-14/15" for a 15-byte file.
        reply = Reply::withStatus(206, "Partial Content", file.read(range.last - range.first + 1));
        reply.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(range.first) +
                                                       '-' + QByteArray::number(range.last) + '/' +
                                                       totalText);
        break;
    case RangeKind::Unsatisfiable:
        reply = Reply::withStatus(416, "Range Not Satisfiable");
        // A 416 has no range to name, so the star stands in its place and the client still learns
        // the full size.
        reply.headers.emplaceBack("Content-Range", "bytes */" + totalText);
        break;
    }
    reply.headers.emplaceBack("Accept-Ranges", "bytes");
    return reply;
}

} // namespace vorltest
