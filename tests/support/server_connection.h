#pragma once

#include "test_server.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace vorltest {

struct RequestHead;

// One accepted connection: reads request heads as they arrive (several per connection when the
// client keeps it alive) and plays the scripted reply of each, all driven by socket signals.
class ServerConnection : public QObject {
    Q_OBJECT
public:
    using Answerer = std::function<Reply(const RecordedRequest &)>;

    ServerConnection(QTcpSocket *socket, Answerer answerer, QObject *parent);
    ~ServerConnection() override;

private:
    enum class State { Idle, Trickling, Hung, Closing };

    void readIncoming();
    void serveBuffered();
    bool skipRequestBody();
    void serve(const RequestHead &head);
    void play(const Reply &reply, bool headOnly, bool close);
    void finishReply(bool close);
    void startTrickle(const Reply &reply, bool close);
    void trickleOneByte();
    void closeGracefully();
    void resetWhenDelivered();
    void checkDelivered();
    bool flushed() const;
    void reset();

    QTcpSocket *m_socket;
    Answerer m_answerer;
    State m_state = State::Idle;
    QByteArray m_buffer;
    qint64 m_bodyToSkip = 0;
    bool m_reusable = true;
    QTimer m_trickleTimer;
    QByteArray m_trickleRest;
    bool m_closeAfterTrickle = false;
    QTimer m_resetTimer;
    int m_deliveryChecksLeft = 0;
};

} // namespace vorltest
