/*
 * Runs one media request into a file, from the target's construction to the transfer's result.
 */
#include "net/download_to_file.h"

#include "net/file_target.h"
#include "net/http_client.h"

QCoro::Task<TransferResult> downloadToFile(HttpClient &client, const QString &url,
                                           const QString &savePath,
                                           const TransferOptions &options) {
    FileTarget file(savePath);
    // Both locals live in the coroutine frame, so awaiting here keeps them alive until the
    // transfer ends.
    const TransferRequest request{url, RequestKind::Media, options.range, options.makeTransform};
    co_return co_await client.transfer(request, file);
}
