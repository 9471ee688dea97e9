/*
 * Turns SIGINT and SIGTERM into `received()` through a socket pair: the handler writes to one end,
 * and a notifier on the other runs `drain()` on the event loop.
 */
#include "run/stop_signals.h"

#include <QSocketNotifier>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int g_sockets[2] = {-1, -1}; // [0] written by the handler, [1] read on the event loop

extern "C" void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}
#endif

} // namespace

StopSignals::StopSignals() {
#ifdef Q_OS_UNIX
    // On failure `m_notifier` stays null: both signals keep their earlier action, and the
    // destructor has nothing to undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_sockets[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::drain);
    // Installed last, once the sockets the handler writes to exist.
    handle(SIGINT, &onStopSignal);
    handle(SIGTERM, &onStopSignal);
#endif
}

StopSignals::~StopSignals() {
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    // Before the sockets close, so that no later signal writes to a closed descriptor.
    handle(SIGINT, SIG_DFL);
    handle(SIGTERM, SIG_DFL);
    m_notifier.reset();
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
#endif
}

void StopSignals::drain() {
#ifdef Q_OS_UNIX
    char bytes[16];
    // Non-blocking, so the loop ends once the socket is empty; three signals waiting together give
    // one `received()`.
    while (::read(g_sockets[1], bytes, sizeof bytes) > 0) {
    }
#endif
    emit received();
}
