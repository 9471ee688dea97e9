#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace vorltest {

// One scripted answer. The framing headers of the chosen transfer come first, then `headers` as
// given; a framing header that the test names itself is left to the test.
struct Reply {
    enum class Transfer {
        ContentLength, // Content-Length header and the whole body
        Chunked,       // Transfer-Encoding: chunked, body in a few chunks
        Gzip,          // body gzip-compressed, Content-Encoding: gzip, compressed Content-Length
        CloseMidBody,  // announce the full Content-Length, send `cutAfter` body bytes, then close
        ResetMidBody,  // the same, then abort the socket (RST)
        NeverAnswer,   // accept, read the request, never send anything
        StallAfterHeaders, // send the head (with Content-Length), then nothing
        BrokenChunked,     // chunked with an invalid chunk-size line part-way, then close
        Trickle,           // the head, then one body byte after every `trickleIntervalMs`
        Raw, // no framing header of its own: `body` goes on the wire as it stands, then a close
    };
    int status = 200;
    QByteArray reason = "OK";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Transfer transfer = Transfer::ContentLength;
    qint64 cutAfter = 0;
    int trickleIntervalMs = 1000;
    QByteArray interim; // sent as it stands before the head: 1xx answers such as 103 Early Hints

    static Reply ok(const QByteArray &body, const QByteArray &contentType = {});
    static Reply withStatus(int status, const QByteArray &reason, const QByteArray &body = {});
    static Reply redirect(const QByteArray &location, int status = 302);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // the request target as sent, path plus query
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool hasHeader(const QByteArray &name) const;    // case-insensitive
    QByteArray header(const QByteArray &name) const; // first value, case-insensitive
};

// A scripted HTTP/1.1 server on 127.0.0.1 that lives on the caller's event loop: it never blocks
// while serving, so the code under test can run against it on the same thread.
class TestServer : public QObject {
    Q_OBJECT
public:
    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    bool listen();    // plain HTTP on 127.0.0.1, a free port
    bool listenTls(); // TLS with a self-signed certificate for localhost and 127.0.0.1, untrusted
    QSslCertificate certificate() const;
    quint16 port() const;
    QString url(const QString &pathAndQuery) const; // scheme, 127.0.0.1, port, then the path

    // Matched on the full target first, then on the path without query.
    void route(const QByteArray &target, const Reply &reply);
    // The replies in turn, one per request; the last one then answers every later request.
    void routeSequence(const QByteArray &target, const QList<Reply> &replies);
    // Answers what no route or served file answers (instead of 404).
    void fallback(std::function<Reply(const RecordedRequest &)> answer);
    // Every request without this header, with this value, gets 403 Forbidden: a server that
    // serves only the browser that plays the stream.
    void requireHeader(const QByteArray &name, const QByteArray &value);
    // from -> from/1 -> ... -> finalTarget, `hops` redirects in all.
    void redirectChain(const QByteArray &from, int hops, const QByteArray &finalTarget);
    // GET /x/y -> the file dir/x/y, 200 with Content-Length; anything else -> 404. A GET with one
    // byte range ("Range: bytes=a-b", "bytes=a-", "bytes=-n") gets 206 with just those bytes, or
    // 416 when the range starts at or past the end; any other Range gets the whole file.
    void serveDirectory(const QString &dir);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QByteArray &path) const; // by path without query
    int connectionCount() const;                                     // accepted so far

signals:
    // Each request as it comes, before it is answered.
    void requested(const vorltest::RecordedRequest &request);

private:
    bool startListening();
    void takePendingConnections();
    void adopt(QTcpSocket *socket);
    Reply answer(const RecordedRequest &request);
    std::optional<Reply> fileReply(const RecordedRequest &request, const QByteArray &path) const;

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QByteArray, QList<Reply>> m_routes;
    std::function<Reply(const RecordedRequest &)> m_fallback;
    QList<std::pair<QByteArray, QByteArray>> m_required;
    QString m_directory;
    QList<RecordedRequest> m_requests;
    int m_connectionCount = 0;
};

} // namespace vorltest
