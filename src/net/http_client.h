#pragma once

#include "net/fetch_result.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QObject;

// Deletes once control is back in the event loop. A connection manager's destructor waits for
// its network thread to end, which would hold the run up after every segment.
struct DeleteLater {
    void operator()(QObject *object) const;
};
using SegmentManager = std::unique_ptr<QNetworkAccessManager, DeleteLater>;

// Connecting, and a transfer that receives nothing, give up after this long.
inline constexpr std::chrono::milliseconds kNetworkTimeLimit{30000};

// The HTTP client of one run. The playlist fetch goes over one connection manager that lives as
// long as the client; every segment download asks for a manager of its own (see
// downloadToFile). Certificates and host names are verified by the platform's rules throughout.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Never fails: every failure comes back as a status code and message.
    QCoro::Task<FetchResult> fetchText(const QString &url);

    // A connection manager for one segment request alone, so no connection is reused. Its
    // requests add no header of ours; Qt 6.4 cannot send one without a User-Agent, so they
    // carry its generic "Mozilla/5.0", like the playlist fetch.
    SegmentManager makeSegmentManager() const;
    QNetworkRequest makeRequest(const QUrl &url) const;

    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; } // for tests

private:
    QNetworkAccessManager &plainManager();

    std::unique_ptr<QNetworkAccessManager> m_plain; // made at the first fetch
    std::chrono::milliseconds m_timeLimit = kNetworkTimeLimit;
};
