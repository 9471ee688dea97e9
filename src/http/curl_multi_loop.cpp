#include "http/curl_multi_loop.h"

#include "http/curl_global.h"

#include <QSocketNotifier>

#include <utility>
#include <vector>

// The notifiers of one descriptor number. libcurl lets a socket go before it closes it; the
// notifiers are disabled then, and kept for the next socket that gets the same number, which is
// usually the very next connection. So none is deleted while it may be sending the signal we are
// in, and a fresh connection per segment costs no notifier of its own.
struct CurlMultiLoop::SocketWatch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

CurlMultiLoop::CurlMultiLoop() {
    initialiseCurl();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMultiLoop::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMultiLoop::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { driveTransfers(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMultiLoop::~CurlMultiLoop() {
    for (const auto &[easy, done] : m_running)
        curl_multi_remove_handle(m_multi, easy);
    curl_multi_cleanup(m_multi); // closes the connections still open
    m_sockets.clear();           // not inside a notifier's signal: the loop is never deleted there
}

bool CurlMultiLoop::start(CURL *easy, Done done) {
    // libcurl answers with a timer of 0, so the transfer begins at the next turn of the loop.
    if (!easy || curl_multi_add_handle(m_multi, easy) != CURLM_OK)
        return false;
    m_running.emplace(easy, std::move(done));
    return true;
}

void CurlMultiLoop::stop(CURL *easy) {
    if (m_running.erase(easy) > 0)
        curl_multi_remove_handle(m_multi, easy);
}

int CurlMultiLoop::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *) {
    static_cast<CurlMultiLoop *>(self)->watch(socket, what);
    return 0;
}

int CurlMultiLoop::onTimer(CURLM *, long timeoutMs, void *self) {
    QTimer &timer = static_cast<CurlMultiLoop *>(self)->m_timer;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(timeoutMs));
    return 0;
}

void CurlMultiLoop::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE && m_sockets.find(socket) == m_sockets.end())
        return;
    std::unique_ptr<SocketWatch> &watch = m_sockets[socket];
    if (!watch) {
        watch = std::make_unique<SocketWatch>();
        watch->read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        watch->write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        connect(watch->read.get(), &QSocketNotifier::activated, this,
                [this, socket] { driveTransfers(socket, CURL_CSELECT_IN); });
        connect(watch->write.get(), &QSocketNotifier::activated, this,
                [this, socket] { driveTransfers(socket, CURL_CSELECT_OUT); });
    }
    watch->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watch->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMultiLoop::driveTransfers(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    collectFinished();
}

void CurlMultiLoop::collectFinished() {
    std::vector<std::pair<Done, CURLcode>> finished;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        const auto running = m_running.find(easy);
        if (running == m_running.end())
            continue;
        // Moved out first: a completion may start another transfer.
        finished.emplace_back(std::move(running->second), code);
        m_running.erase(running);
        curl_multi_remove_handle(m_multi, easy);
    }
    for (auto &[done, code] : finished)
        done(code);
}
