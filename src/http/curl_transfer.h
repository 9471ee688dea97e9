#pragma once

#include "http/body_pipeline.h"
#include "http/transfer_request.h"
#include "http/transfer_result.h"
#include "http_rules/stall_rule.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

class BodyTarget;
class CurlMultiLoop;
struct CurlUrlParts;
struct RequestHeaders;
class RunStop;
class TlsSessions;
class TlsTrust;

// One request on a libcurl easy handle, from the first byte sent to the target closed: the
// connection rules of its kind, redirects followed hop by hop (each target checked before any
// connection to it), the response head judged on what libcurl parsed of it before the target is
// touched, the body streamed through its pipeline (body_pipeline.h) into the target, and our
// own time limits. A pulled stop ends it at once. Awaited once; the waiter is resumed from the
// event loop, by an event this transfer owns, so it may delete the transfer, and the run's client
// with it, at once, and a transfer deleted first resumes nobody.
class CurlTransfer : public QObject {
public:
    CurlTransfer(CurlMultiLoop &loop, TlsTrust &trust, TlsSessions &sessions,
                 std::chrono::milliseconds timeLimit, const RequestHeaders &headers,
                 const TransferRequest &request, BodyTarget &target, const RunStop &stop);
    ~CurlTransfer() override;

    // co_await ended(): suspends until the transfer has ended, and gives its result.
    struct Ended {
        CurlTransfer &transfer;
        bool await_ready() const noexcept { return transfer.m_ended; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { transfer.m_waiter = waiter; }
        TransferResult await_resume() { return std::move(transfer.m_result); }
    };
    Ended ended() { return Ended{*this}; }

private:
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    void configure(TlsTrust &trust, TlsSessions &sessions);
    void startHop();
    bool sendHeadersFor(const CurlUrlParts &hop);
    bool takeHeaderLine(QByteArrayView line);
    bool judgeHead();
    bool acceptFinalHead();
    bool followRedirect();
    bool takeBody(QByteArrayView bytes);
    bool drainRedirectBody(qsizetype bytes);
    bool bodyGoesOn(const std::optional<TransferFailure> &failure);
    void noteReceived(qint64 bytes);
    void checkTimeLimit();
    void giveUp(const QString &detail);
    void stopped();
    void fail(TransferFailure::Kind kind, const QString &detail);
    void finish(CURLcode code);
    void failWith(CURLcode code);
    void end();

    CurlMultiLoop &m_loop;
    CURL *m_easy;
    char m_errorText[CURL_ERROR_SIZE] = {};
    const RequestHeaders &m_headers;
    curl_slist *m_headerList = nullptr; // the hop's, which libcurl reads as it sends
    QString m_credentialOrigin;         // as libcurl reads it, once the first hop needs it
    const RequestKind m_kind;
    const std::optional<ByteRange> m_range;
    BodyPipeline m_body;
    QString m_hopScheme; // of the hop under way, as libcurl reads its URL

    TransferResult m_result;
    // Of the hop under way: where its head stands, and what its body is for.
    bool m_atStatusLine = true;
    bool m_headJudged = false;
    bool m_redirecting = false; // a redirect's body is read to its end and dropped
    qint64 m_headBytes = 0;
    qint64 m_redirectBodyBytes = 0;
    bool m_stoppedEarly = false; // the window is full: the rest of the body is not ours
    bool m_ended = false;
    std::coroutine_handle<> m_waiter;

    StallRule m_stall;
    QTimer m_timeLimit;
    QElapsedTimer m_clock; // of the hop under way
};
