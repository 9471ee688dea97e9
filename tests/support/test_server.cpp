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

namespace vorltest {

TestServer::TestServer(QObject *parent) : QObject(parent) {}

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
    if (m_server->listen(QHostAddress::LocalHost, 0))
        return true;
    qWarning() << "vorltest: cannot listen:" << m_server->errorString();
    return false;
}

void TestServer::takePendingConnections() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (!m_tls)
            ++m_connectionCount;
        adopt(socket);
    }
}

void TestServer::adopt(QTcpSocket *socket) {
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
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(pathAndQuery);
}

void TestServer::route(const QByteArray &target, const Reply &reply) {
    m_routes[target] = {reply};
}

void TestServer::fallback(std::function<Reply(const RecordedRequest &)> answer) {
    m_fallback = std::move(answer);
}

void TestServer::routeSequence(const QByteArray &target, const QList<Reply> &replies) {
    Q_ASSERT(!replies.isEmpty());
    m_routes[target] = replies;
}

void TestServer::redirectChain(const QByteArray &from, int hops, const QByteArray &finalTarget) {
    QByteArray current = from;
    for (int hop = 1; hop <= hops; ++hop) {
        const QByteArray next = hop == hops ? finalTarget : from + '/' + QByteArray::number(hop);
        route(current, Reply::redirect(next));
        current = next;
    }
}

void TestServer::serveDirectory(const QString &dir) {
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

Reply TestServer::answer(const RecordedRequest &request) {
    m_requests.append(request);
    const QByteArray path = pathOf(request.target);
    for (const QByteArray &key : {request.target, path}) {
        if (const auto route = m_routes.find(key); route != m_routes.end())
            return route->size() > 1 ? route->takeFirst() : route->first();
    }
    if (std::optional<Reply> file = fileReply(path))
        return *file;
    if (m_fallback)
        return m_fallback(request);
    return Reply::withStatus(404, "Not Found");
}

std::optional<Reply> TestServer::fileReply(const QByteArray &path) const {
    if (m_directory.isEmpty() || !path.startsWith('/'))
        return std::nullopt;
    const QString relative = QString::fromUtf8(QByteArray::fromPercentEncoding(path));
    const QString filePath = QDir::cleanPath(m_directory + relative);
    // Nothing outside the served folder, whatever dot segments the target holds.
    if (!filePath.startsWith(m_directory + QLatin1Char('/')) || !QFileInfo(filePath).isFile())
        return std::nullopt;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Reply::ok(file.readAll());
}

} // namespace vorltest
