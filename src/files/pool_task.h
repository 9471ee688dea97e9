#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// `work` on a thread of `pool`, its result a future the window's thread can await: work that
// reads files for seconds, or maps libraries, never holds the window up.
template <class Work>
QFuture<std::invoke_result_t<Work>> startOnPool(QThreadPool &pool, Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}
