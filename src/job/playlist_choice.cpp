#include "job/playlist_choice.h"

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
                                                       const QString &typedUrl,
                                                       std::function<void(const QString &)> log) {
    PlaylistParse parse = parsePlaylist(fetched.bodyText());
    QUrl url = fetched.finalUrl;
    if (parse.kind == PlaylistParse::Kind::Master) {
        const Variant &variant = parse.variants[bestVariant(parse.variants)];
        log(RunMessages::variantChosen(variant.resolution, variant.bandwidth));
        const QUrl variantUrl = segmentUrl(url, variant.uri);
        const QString seen[] = {requestForm(prepareUrl(typedUrl).url), requestForm(url)};
        if (std::find(std::begin(seen), std::end(seen), requestForm(variantUrl)) !=
            std::end(seen)) {
            log(RunMessages::variantLeadsBack(
                variantUrl.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
            co_return std::nullopt;
        }
        const QString variantUrlText = variantUrl.toString(QUrl::FullyEncoded);
        const FetchResult variantPlaylist = co_await client.fetchText(variantUrlText);
        if (variantPlaylist.status != 200) {
            log(RunMessages::variantFetchFailed(variantPlaylist.status, variantPlaylist.message));
            co_return std::nullopt;
        }
        parse = parsePlaylist(variantPlaylist.bodyText());
        url = variantPlaylist.finalUrl;
        if (parse.kind == PlaylistParse::Kind::Master) {
            log(RunMessages::variantIsMaster());
            co_return std::nullopt;
        }
    }
    if (parse.kind != PlaylistParse::Kind::Media) {
        log(parse.error);
        co_return std::nullopt;
    }
    co_return RunPlaylist{std::move(parse.media), url};
}
