#include "job/playlist_choice.h"

#include "job/master_choice.h"
#include "job/playlist.h"
#include "job/run_messages.h"
#include "job/segment_paths.h"
#include "net/fetch_result.h"
#include "net/http_client.h"
#include "net/url_preparation.h"
#include "net/url_secrets.h"

#include <algorithm>
#include <iterator>

namespace {

// URLs compared as requests: the fragment never goes to the server.
QString requestForm(const QUrl &url) {
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// The playlist that `uri` in the master playlist at `masterUrl` names: a media playlist that is
// none of those already fetched. `variables` are the master playlist's, for IMPORT.
QCoro::Task<std::optional<MediaSource>>
fetchChosen(HttpClient &client, const QUrl &masterUrl, const QUrl &typedUrl, const QString &uri,
            bool rendition, const PlaylistVariables &variables, const ReportFailure &failed) {
    const QUrl chosenUrl = segmentUrl(masterUrl, entryAddress(uri));
    const QString seen[] = {requestForm(typedUrl), requestForm(masterUrl)};
    if (std::find(std::begin(seen), std::end(seen), requestForm(chosenUrl)) != std::end(seen)) {
        failed({RunMessages::variantLeadsBack(withoutSecrets(chosenUrl.toString()), rendition)});
        co_return std::nullopt;
    }
    const PreparedUrl prepared = prepareListedUrl(chosenUrl);
    const FetchResult chosen = co_await client.fetchText(prepared);
    const bool stopped =
        chosen.transferFailure && chosen.transferFailure->kind == TransferFailure::Kind::Cancelled;
    if (stopped) // the run says so itself
        co_return std::nullopt;
    if (chosen.status != 200) {
        failed({RunMessages::variantFetchFailed(chosen.status, chosen.message, rendition),
                chosen.transferFailure, chosen.status});
        co_return std::nullopt;
    }
    const QUrl url = chosen.finalUrl;
    PlaylistParse parse =
        parsePlaylist(chosen.bodyText(), {url.query(QUrl::FullyEncoded), variables});
    if (parse.kind == PlaylistParse::Kind::Master) {
        failed({RunMessages::variantIsMaster(rendition)});
        co_return std::nullopt;
    }
    if (parse.kind != PlaylistParse::Kind::Media) {
        failed({parse.error});
        co_return std::nullopt;
    }
    co_return MediaSource{std::move(parse.media), url};
}

} // namespace

QCoro::Task<std::optional<RunPlaylist>>
choosePlaylist(HttpClient &client, const FetchResult &fetched, const QUrl &typedUrl,
               bool mp3Selected, std::function<void(const QString &)> log, ReportFailure failed) {
    // QUERYPARAM reads the query of the URL a playlist came from, the one its lines are relative
    // to; IMPORT reads the master playlist's variables.
    const QUrl url = fetched.finalUrl;
    PlaylistParse parse =
        parsePlaylist(fetched.bodyText(), {url.query(QUrl::FullyEncoded), std::nullopt});
    if (parse.kind == PlaylistParse::Kind::Media)
        co_return RunPlaylist{{std::move(parse.media), url}, std::nullopt};
    if (parse.kind != PlaylistParse::Kind::Master) {
        failed({parse.error});
        co_return std::nullopt;
    }
    const MasterChoice choice = chooseFromMaster(parse, mp3Selected);
    for (const QString &line : choice.lines)
        log(line);
    std::optional<MediaSource> chosen = co_await fetchChosen(
        client, url, typedUrl, choice.uri, choice.rendition, parse.variables, failed);
    if (!chosen)
        co_return std::nullopt;
    RunPlaylist playlist{std::move(*chosen), std::nullopt};
    if (!choice.audioUri.isEmpty()) {
        playlist.audio = co_await fetchChosen(client, url, typedUrl, choice.audioUri, true,
                                              parse.variables, failed);
        if (!playlist.audio)
            co_return std::nullopt;
    }
    co_return playlist;
}
