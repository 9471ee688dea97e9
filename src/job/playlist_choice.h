#pragma once

#include "job/hls_playlist.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class HttpClient;
struct FetchResult;

// The media playlist a run downloads, and the URL its segment lines are relative to.
struct RunPlaylist {
    MediaPlaylist media;
    QUrl url;
};

// The fetched playlist itself, or for a master playlist its variant with the highest bandwidth,
// fetched by the same rules. Writes one line through `log` for the choice of a variant and one
// for every reason there is nothing to download, and then completes without a playlist.
QCoro::Task<std::optional<RunPlaylist>> choosePlaylist(HttpClient &client,
                                                       const FetchResult &fetched,
                                                       const QString &typedUrl,
                                                       std::function<void(const QString &)> log);
