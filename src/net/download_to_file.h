#pragma once

#include "net/transfer_request.h"
#include "net/transfer_result.h"

#include <QCoroTask>
#include <QString>

class HttpClient;

struct TransferOptions {
    std::optional<ByteRange> range;
    std::function<std::unique_ptr<BodyTransform>()> makeTransform;
};

// Streams one URL's body into the file at savePath as it arrives, over a connection made for
// this request alone. A request that fails touches nothing at savePath; a body that breaks off
// removes the partial file; a failed write leaves what was written.
QCoro::Task<TransferResult> downloadToFile(HttpClient &client, const QString &url,
                                           const QString &savePath,
                                           const TransferOptions &options = {});
