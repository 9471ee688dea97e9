#pragma once

#include "http/transfer_result.h"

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
    // The status of the server's final answer, 0 when none came. The pair shows 500 for an answer
    // whose body cannot be read as its content type says, whatever its status was.
    int answerStatus = 0;
    // Why the fetch reached no usable answer, beside the pair: the kind (a failure status, the
    // network, a body that cannot be read as sent, ...) and the same detail the pair's message
    // holds. None for an answer from 200 to 299 that could be read.
    std::optional<TransferFailure> transferFailure;

    bool hasBody() const { return text.has_value(); }
    // The one rule for a playlist a run can read: 200, with its body. 201 to 299 carry a body
    // but no playlist.
    bool usable() const { return status == 200 && hasBody(); }
    // Why the answer cannot be used: the transfer's failure, or else the status itself.
    TransferFailure cause() const {
        return transferFailure.value_or(TransferFailure{TransferFailure::Kind::Status, message});
    }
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
