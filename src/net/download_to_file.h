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
// this request alone. A request that fails touches nothing at savePath; a transfer that fails
// once the file is made (a body that breaks off, a failed write, a full disk) removes it.
QCoro::Task<TransferResult> downloadToFile(HttpClient &client, const QString &url,
                                           const QString &savePath,
                                           const TransferOptions &options = {});
