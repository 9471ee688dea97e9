#pragma once

#include "net/transfer_result.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// What a playlist fetch always completes with, failures included: the response pair (status code
// and message) and, for a status from 200 to 299, the body.
struct FetchResult {
    int status = 500;
    QString message;
    std::optional<QString> text;    // the decoded body; absent when the fetch failed
    std::optional<QJsonValue> json; // the parsed body of an application/json response
    QUrl finalUrl;                  // where the body came from, after redirects
    // Why the transfer itself failed, for a result that reached no usable answer: its kind and
    // detail, of which the pair above holds only the detail. None when the server answered (a
    // failure status, or a body that cannot be read as its content type says).
    std::optional<TransferFailure> transferFailure;

    bool hasBody() const { return text.has_value(); }
    // The body as the run reads it: the text, or the JSON value's compact text form.
    QString bodyText() const;

    // A failure that reached no server answer: status 500 and the failure's own description.
    static FetchResult failure(const QString &description) { return {500, description}; }
    static FetchResult failedTransfer(const TransferFailure &failure) {
        FetchResult result = FetchResult::failure(failure.detail);
        result.transferFailure = failure;
        return result;
    }
};
