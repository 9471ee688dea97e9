#include "job/playlist_choice.h"

#include "job/master_choice.h"
#include "job/playlist.h"
#include "job/run_messages.h"
#include "job/segment_paths.h"
#include "net/fetch_result.h"
#include "net/http_client.h"
#include "net/url_preparation.h"

#include <algorithm>
#include <iterator>

namespace {

// URLs compared as requests: the fragment never goes to the server.
QString requestForm(const QUrl &url) {
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

} // namespace

QCoro::Task<std::optional<RunPlaylist>> choosePlaylist(HttpClient &client,
                                                       const FetchResult &fetched,
                                                       const QString &typedUrl, bool mp3Selected,
                                                       std::function<void(const QString &)> log,
                                                       std::function<void(int)> failedWith) {
    // QUERYPARAM reads the query of the URL a playlist came from, the one its lines are relative
    // to; IMPORT reads the master playlist's variables.
    QUrl url = fetched.finalUrl;
    PlaylistParse parse =
        parsePlaylist(fetched.bodyText(), {url.query(QUrl::FullyEncoded), std::nullopt});
    if (parse.kind == PlaylistParse::Kind::Master) {
        const MasterChoice choice = chooseFromMaster(parse, mp3Selected);
        for (const QString &line : choice.lines)
            log(line);
        const QUrl chosenUrl = segmentUrl(url, entryAddress(choice.uri));
        const QString seen[] = {requestForm(prepareUrl(typedUrl).url), requestForm(url)};
        if (std::find(std::begin(seen), std::end(seen), requestForm(chosenUrl)) != std::end(seen)) {
            log(RunMessages::variantLeadsBack(
                chosenUrl.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), choice.rendition));
            co_return std::nullopt;
        }
        const QString chosenUrlText = chosenUrl.toString(QUrl::FullyEncoded);
        const FetchResult chosen = co_await client.fetchText(chosenUrlText);
        if (chosen.status != 200) {
            log(RunMessages::variantFetchFailed(chosen.status, chosen.message, choice.rendition));
            if (failedWith)
                failedWith(chosen.status);
            co_return std::nullopt;
        }
        url = chosen.finalUrl;
        parse = parsePlaylist(chosen.bodyText(), {url.query(QUrl::FullyEncoded), parse.variables});
        if (parse.kind == PlaylistParse::Kind::Master) {
            log(RunMessages::variantIsMaster(choice.rendition));
            co_return std::nullopt;
        }
    }
    if (parse.kind != PlaylistParse::Kind::Media) {
        log(parse.error);
        co_return std::nullopt;
    }
    co_return RunPlaylist{std::move(parse.media), url};
}
