#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace vorltest {

// A port on 127.0.0.1 that nobody listens on, so that connecting is refused at once: one of our
// own listeners takes a free port and closes again. A fixed port (1, say) may well be open on
// some machine, and a name that should not resolve depends on the resolver. 0 when no port could
// be had.
inline quint16 closedPort() {
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = listener.serverPort();
    listener.close();
    return port;
}

} // namespace vorltest
