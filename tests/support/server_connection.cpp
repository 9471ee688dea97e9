#include "server_connection.h"

#include "request_head.h"
#include "response_bytes.h"

#include <QSslSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace vorltest {

using Transfer = Reply::Transfer;

namespace {

// Gives up waiting for the peer's acknowledgement after some two seconds of 1 ms checks.
constexpr int maxDeliveryChecks = 2000;

// Bytes the peer has not acknowledged yet, where the system tells; elsewhere 0.
int unacknowledgedBytes(qintptr descriptor) {
#ifdef Q_OS_LINUX
    int pending = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &pending) == 0)
        return pending;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}

} // namespace

ServerConnection::ServerConnection(QTcpSocket *socket, Answerer answerer, QObject *parent)
    : QObject(parent), m_socket(socket), m_answerer(std::move(answerer)) {
    m_socket->setParent(this);
    // Replies go out as written: Nagle would hold a small write back until an earlier one is
    // acknowledged, and a reset would then drop it unsent.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_trickleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_trickleTimer, &QTimer::timeout, this, &ServerConnection::trickleOneByte);
    connect(&m_resetTimer, &QTimer::timeout, this, &ServerConnection::checkDelivered);
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerConnection::readIncoming);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Bytes may have arrived before the socket was handed over; no readyRead repeats them.
    readIncoming();
}

ServerConnection::~ServerConnection() {
    // Aborting from our own destructor must not call back into this half-destroyed object.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ServerConnection::readIncoming() {
    const QByteArray data = m_socket->readAll();
    if (m_state == State::Hung || m_state == State::Closing)
        return;
    m_buffer += data;
    if (m_state == State::Idle)
        serveBuffered();
}

void ServerConnection::serveBuffered() {
    while (m_state == State::Idle && skipRequestBody()) {
        RequestHead head;
        qsizetype headSize = 0;
        const HeadStatus status = parseRequestHead(m_buffer, &head, &headSize);
        if (status == HeadStatus::Incomplete)
            return;
        if (status == HeadStatus::Malformed) {
            play(Reply::withStatus(400, "Bad Request"), false, true);
            return;
        }
        m_buffer.remove(0, headSize);
        m_bodyToSkip = head.bodyLength;
        serve(head);
    }
}

bool ServerConnection::skipRequestBody() {
    const qint64 skipped = qMin(m_bodyToSkip, qint64(m_buffer.size()));
    m_buffer.remove(0, skipped);
    m_bodyToSkip -= skipped;
    return m_bodyToSkip == 0;
}

void ServerConnection::serve(const RequestHead &head) {
    // Without a length there is no telling where a chunked request body ends.
    if (head.bodyLengthUnknown)
        m_reusable = false;
    const Reply reply = m_answerer(head.request);
    play(reply, head.request.method == "HEAD", head.wantsClose || !m_reusable);
}

void ServerConnection::play(const Reply &reply, bool headOnly, bool close) {
    if (reply.transfer == Transfer::NeverAnswer) {
        m_state = State::Hung;
        return;
    }
    const QByteArray body = wireBody(reply);
    m_socket->write(reply.interim + responseHead(reply, body, close));
    if (headOnly)
        return finishReply(close);
    switch (reply.transfer) {
    case Transfer::ContentLength:
    case Transfer::Chunked:
    case Transfer::Gzip:
        m_socket->write(body);
        return finishReply(close);
    case Transfer::CloseMidBody:
    case Transfer::BrokenChunked:
    case Transfer::Raw:
        m_socket->write(body);
        return closeGracefully();
    case Transfer::ResetMidBody:
        m_socket->write(body);
        return resetWhenDelivered();
    case Transfer::Trickle:
        return startTrickle(reply, close);
    case Transfer::StallAfterHeaders:
    case Transfer::NeverAnswer:
        m_state = State::Hung;
        return;
    }
}

void ServerConnection::finishReply(bool close) {
    if (close)
        closeGracefully();
    else
        m_state = State::Idle;
}

void ServerConnection::startTrickle(const Reply &reply, bool close) {
    if (reply.body.isEmpty())
        return finishReply(close);
    m_state = State::Trickling;
    m_trickleRest = reply.body;
    m_closeAfterTrickle = close;
    m_trickleTimer.start(qMax(0, reply.trickleIntervalMs));
}

void ServerConnection::trickleOneByte() {
    m_socket->write(m_trickleRest.left(1));
    m_trickleRest.remove(0, 1);
    if (!m_trickleRest.isEmpty())
        return;
    m_trickleTimer.stop();
    finishReply(m_closeAfterTrickle);
    serveBuffered();
}

void ServerConnection::closeGracefully() {
    m_state = State::Closing;
    // Sends what is still buffered, then FIN (after close_notify on TLS).
    m_socket->disconnectFromHost();
}

void ServerConnection::resetWhenDelivered() {
    m_state = State::Closing;
    // abort() drops what Qt still buffers and a zero linger drops what the peer has not
    // acknowledged, so the partial body has to arrive first. Polled from a timer rather than
    // from bytesWritten: QSslSocket emits that while the record is still inside the TLS engine,
    // and aborting there pulls the engine from under the write in progress.
    m_deliveryChecksLeft = maxDeliveryChecks;
    m_resetTimer.start(1);
}

void ServerConnection::checkDelivered() {
    const bool delivered = flushed() && unacknowledgedBytes(m_socket->socketDescriptor()) == 0;
    if (!delivered && --m_deliveryChecksLeft > 0)
        return;
    m_resetTimer.stop();
    reset();
}

bool ServerConnection::flushed() const {
    const auto *ssl = qobject_cast<const QSslSocket *>(m_socket);
    return m_socket->bytesToWrite() == 0 && (!ssl || ssl->encryptedBytesToWrite() == 0);
}

void ServerConnection::reset() {
    // A zero linger time makes close() send RST instead of the orderly FIN.
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(m_socket->socketDescriptor(), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char *>(&option), sizeof option);
    m_socket->abort();
}

} // namespace vorltest
