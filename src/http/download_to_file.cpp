/*
 * Downloads into a file target, hashing on the way only when the caller passes a digest to fill.
 */
#include "http/download_to_file.h"

#include "http/file_target.h"
#include "http/http_client.h"

// The parameters are references held across the await, so the caller keeps them alive until the
// task ends.
QCoro::Task<TransferResult> downloadToFile(HttpClient &client, const TransferRequest &request,
                                           const QString &savePath, const RunStop &stop,
                                           BodyDigest *digest) {
    FileTarget file(savePath);
    if (!digest)
        co_return co_await client.transfer(request, file, stop);
    DigestedTarget digested(file);
    TransferResult result = co_await client.transfer(request, digested, stop);
    *digest = result.ok() ? digested.digest() : BodyDigest();
    co_return result;
}
