#include "http/download_to_file.h"

#include "http/file_target.h"
#include "http/http_client.h"

QCoro::Task<TransferResult> downloadToFile(HttpClient &client, const TransferRequest &request,
                                           const QString &savePath, const RunStop &stop) {
    FileTarget file(savePath);
    co_return co_await client.transfer(request, file, stop);
}
