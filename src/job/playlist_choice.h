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

// The fetched playlist itself, or for a master playlist the variant or audio rendition that
// chooseFromMaster() picks for the format, fetched by the same rules, one level deep. Writes the
// lines of that choice through `log`, and one for every reason there is nothing to download, and
// then completes without a playlist; a failure status of the fetch goes to `failedWith` as well.
QCoro::Task<std::optional<RunPlaylist>> choosePlaylist(HttpClient &client,
                                                       const FetchResult &fetched,
                                                       const QString &typedUrl, bool mp3Selected,
                                                       std::function<void(const QString &)> log,
                                                       std::function<void(int)> failedWith = {});
