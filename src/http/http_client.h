#pragma once

#include "http/fetch_result.h"
#include "http/request_headers.h"
#include "http/transfer_request.h"
#include "http/transfer_result.h"
#include "url/url_preparation.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

class BodyTarget;
class RunStop;

// Connecting, and a transfer that receives nothing, give up after this long.
inline constexpr std::chrono::milliseconds kNetworkTimeLimit{30000};
// Redirects followed in a row before a request fails.
inline constexpr int kMaxRedirects = 5;
// Far above any real playlist (a few MB for 40,000 segments): beyond it the fetch fails.
inline constexpr qint64 kMaxPlaylistBytes = qint64(256) << 20;

// The HTTP client of one run: every request of the run goes through transfer(). The playlist
// fetch keeps one connection client for the run; every segment, initialisation section and key
// goes over a fresh connection of its own. Certificates and host names are verified by the
// platform's rules throughout. Discarding the client closes whatever is still open.
class HttpClient {
public:
    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Never fails: every failure comes back as a status code and message, a refused URL's too.
    QCoro::Task<FetchResult> fetchText(const PreparedUrl &url, const RunStop &stop);

    // Sends one request and streams its body into `target`, which is opened only after a
    // successful response head. The one way anything of a run reaches the network. The URL was
    // prepared where it was typed or listed and is sent to as it is; libcurl fetches nothing but
    // http and https whatever it is given. Once `stop` is pulled the transfer ends with a
    // Cancelled failure, resumed from the event loop as after any other end; a transfer asked
    // for after the stop fails before it sends anything.
    virtual QCoro::Task<TransferResult> transfer(const TransferRequest &request, BodyTarget &target,
                                                 const RunStop &stop);

    // Sent with every request from now on: the headers of a request pasted from a browser.
    void setRequestHeaders(RequestHeaders headers) { m_requestHeaders = std::move(headers); }

    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; } // for tests
    void setMaxPlaylistBytes(qint64 bytes) { m_maxPlaylistBytes = bytes; }      // for tests
    // Trusts the PEM certificates in `pem` too, for this client alone: tests and benchmarks run
    // servers with certificates of their own making.
    bool trustCertificates(const QByteArray &pem);

private:
    struct Connections;
    Connections &connections();

    std::unique_ptr<Connections> m_connections; // made at the first request
    std::chrono::milliseconds m_timeLimit = kNetworkTimeLimit;
    RequestHeaders m_requestHeaders;
    qint64 m_maxPlaylistBytes = kMaxPlaylistBytes;
};
