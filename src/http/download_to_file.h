#pragma once

#include "http/transfer_request.h"
#include "http/transfer_result.h"

#include <QCoroTask>
#include <QString>

class HttpClient;
class RunStop;

// Streams the body that `request` asks for into the file at savePath as it arrives. A request
// that fails touches nothing at savePath; a transfer that fails once the file is made (a body
// that breaks off, a failed write, a full disk, a stop) removes it.
QCoro::Task<TransferResult> downloadToFile(HttpClient &client, const TransferRequest &request,
                                           const QString &savePath, const RunStop &stop);
