#pragma once

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <unordered_map>

class QSocketNotifier;

// libcurl's multi-socket interface driven by the Qt event loop of this thread: a socket notifier
// for each socket libcurl watches, and one single-shot timer for its time-outs. No thread of ours.
//
// libcurl may not be re-entered from its own callbacks, and the next connection often gets the
// descriptor of the one before, so: the timer callback only re-arms the timer and never calls
// into libcurl; a socket's notifiers are disabled the moment libcurl lets the socket go;
// completions are called outside every libcurl call, once libcurl has been left.
class CurlMultiLoop : public QObject {
public:
    using Done = std::function<void(CURLcode)>;

    CurlMultiLoop();
    ~CurlMultiLoop() override;
    CurlMultiLoop(const CurlMultiLoop &) = delete;
    CurlMultiLoop &operator=(const CurlMultiLoop &) = delete;

    // Runs `easy` until it ends; `done` then gets its result. `done` must not delete this loop.
    // False when libcurl refuses the handle; `done` is then never called.
    bool start(CURL *easy, Done done);
    // Takes `easy` out before its end; its `done` is never called.
    void stop(CURL *easy);

private:
    struct SocketWatch;

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *);
    static int onTimer(CURLM *, long timeoutMs, void *self);
    void watch(curl_socket_t socket, int what);
    // Lets libcurl move on every transfer that waits for `events` on `socket` (or for its timer,
    // with CURL_SOCKET_TIMEOUT), then completes those that ended.
    void driveTransfers(curl_socket_t socket, int events);
    void collectFinished();

    CURLM *m_multi;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, std::unique_ptr<SocketWatch>> m_sockets;
    std::unordered_map<CURL *, Done> m_running;
};
