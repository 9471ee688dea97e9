#pragma once

#include "http/digested_target.h"
#include "http/transfer_request.h"
#include "http/transfer_result.h"

#include <QCoroTask>
#include <QString>

class HttpClient;
class RunStop;

// Streams the body that `request` asks for into the file at savePath as it arrives. A request
// that fails touches nothing at savePath; a transfer that fails once the file is made (a body
// that breaks off, a failed write, a full disk, a stop) removes it.
// With `digest`, the file's SHA-256 and size are taken from its bytes as they are written.
QCoro::Task<TransferResult> downloadToFile(HttpClient &client, const TransferRequest &request,
                                           const QString &savePath, const RunStop &stop,
                                           BodyDigest *digest = nullptr);
