#include "run/playlist_choice.h"

#include "run/run_choices.h"
#include "run/run_context.h"

#include "hls/hls_playlist.h"
#include "hls/master_choice.h"
#include "hls/playlist.h"
#include "http/fetch_result.h"
#include "http/http_client.h"
#include "http/run_stop.h"
#include "log_lines/log_lines.h"
#include "paths/segment_paths.h"
#include "url/url_preparation.h"
#include "url/url_secrets.h"

#include <algorithm>
#include <iterator>

// The hls library cannot see the HTTP client: the bound on a playlist once its variables are
// filled in is its own copy of the cap on the body, kept equal here where both are seen.
static_assert(kMaxFilledInPlaylistChars == kMaxPlaylistBytes);

namespace {

// URLs compared as requests: the fragment never goes to the server.
QString requestForm(const QUrl &url) {
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

RunFailure playlistRefused(const QString &line) {
    return {RunOutcome::Failure::Playlist, line};
}

// The playlist that `uri` in the master playlist at `masterUrl` names: a media playlist that is
// none of those already fetched. `variables` are the master playlist's, for IMPORT.
QCoro::Task<RunStep<MediaSource>> fetchChosen(HttpClient &client, const QUrl &masterUrl,
                                              const QUrl &typedUrl, const QString &uri,
                                              LogLines::ChosenPlaylist chosenAs,
                                              const PlaylistVariables &variables,
                                              const RunStop &stop) {
    const QUrl chosenUrl = segmentUrl(masterUrl, entryAddress(uri));
    const QString seen[] = {requestForm(typedUrl), requestForm(masterUrl)};
    if (std::find(std::begin(seen), std::end(seen), requestForm(chosenUrl)) != std::end(seen)) {
        co_return playlistRefused(
            LogLines::variantLeadsBack(withoutSecrets(chosenUrl.toString()), chosenAs));
    }
    const PreparedUrl prepared = prepareListedUrl(chosenUrl);
    const FetchResult chosen = co_await client.fetchText(prepared, stop);
    if (stop.isPulled())
        co_return runStopped();
    if (!chosen.usable()) {
        co_return playlistFetchFailure(
            chosen, RunOutcome::Failure::Playlist,
            LogLines::variantFetchFailed(chosen.status, chosen.message, chosenAs));
    }
    const QUrl url = chosen.finalUrl;
    PlaylistParse parse =
        parsePlaylist(chosen.bodyText(), {url.query(QUrl::FullyEncoded), variables});
    if (parse.kind == PlaylistParse::Kind::Master)
        co_return playlistRefused(LogLines::variantIsMaster(chosenAs));
    if (parse.kind != PlaylistParse::Kind::Media)
        co_return playlistRefused(LogLines::whyRefused(parse.refusal));
    co_return MediaSource{std::move(parse.media), url, variables};
}

// What the user asked of a master playlist: the format, the quality, and the desktop's language
// (a primary language subtag; empty for none).
struct PlaylistWishes {
    bool mp3Selected = true;
    Quality quality = Quality::Best;
    QString language;
};

// The fetched playlist itself, or for a master playlist its choice for the wishes; `typedUrl` is
// the URL as prepared from the typed text.
QCoro::Task<RunStep<RunPlaylist>> choosePlaylist(HttpClient &client, const FetchResult &fetched,
                                                 const QUrl &typedUrl, PlaylistWishes wishes,
                                                 const RunStop &stop,
                                                 std::function<void(const QString &)> log) {
    // QUERYPARAM reads the query of the URL a playlist came from, the one its lines are relative
    // to; IMPORT reads the master playlist's variables.
    const QUrl url = fetched.finalUrl;
    PlaylistParse parse =
        parsePlaylist(fetched.bodyText(), {url.query(QUrl::FullyEncoded), std::nullopt});
    if (parse.kind == PlaylistParse::Kind::Media)
        co_return RunPlaylist{{std::move(parse.media), url}, std::nullopt};
    if (parse.kind != PlaylistParse::Kind::Master)
        co_return playlistRefused(LogLines::whyRefused(parse.refusal));
    const MasterChoice choice =
        chooseFromMaster(parse, wishes.mp3Selected, wishes.quality, wishes.language);
    log(LogLines::masterOffers(choice));
    for (const QString &line : LogLines::choiceLines(choice))
        log(line);
    RunStep<MediaSource> chosen =
        co_await fetchChosen(client, url, typedUrl, choice.uri,
                             choice.rendition ? LogLines::ChosenPlaylist::AudioRendition
                                              : LogLines::ChosenPlaylist::Variant,
                             parse.variables, stop);
    if (!chosen.ok())
        co_return chosen.failure();
    RunPlaylist playlist{std::move(*chosen), std::nullopt, std::nullopt};
    if (!choice.audioUri.isEmpty()) {
        RunStep<MediaSource> audio =
            co_await fetchChosen(client, url, typedUrl, choice.audioUri,
                                 LogLines::ChosenPlaylist::AudioRendition, parse.variables, stop);
        if (!audio.ok())
            co_return audio.failure();
        playlist.audio = std::move(*audio);
    }
    if (choice.subtitles) {
        RunStep<MediaSource> subtitles =
            co_await fetchChosen(client, url, typedUrl, choice.subtitles->uri,
                                 LogLines::ChosenPlaylist::Subtitles, parse.variables, stop);
        if (stop.isPulled())
            co_return runStopped();
        if (subtitles.ok()) {
            playlist.subtitles = SubtitlesSource{std::move(*subtitles), choice.subtitles->name,
                                                 choice.subtitles->language};
        } else {
            log(LogLines::subtitlesLeftOut(subtitles.failure().line));
        }
    }
    co_return playlist;
}

} // namespace

RunFailure playlistFetchFailure(const FetchResult &fetched, RunOutcome::Failure kind,
                                const QString &line) {
    return {kind, line, fetched.answerStatus, fetched.cause()};
}

PlaylistChoice::PlaylistChoice(const RunContext &context, QString language)
    : m_context(context), m_language(std::move(language)) {}

QCoro::Task<RunStep<ChosenStream>> PlaylistChoice::choose(const TypedUrl &typed,
                                                          const RunChoices &choices) {
    const FetchResult playlist = co_await m_context.client.fetchText(typed.url, m_context.stop);
    if (m_context.stopped())
        co_return runStopped();
    if (!playlist.usable()) {
        m_context.observer().playlistFailed();
        co_return playlistFetchFailure(playlist, RunOutcome::Failure::PlaylistFetch,
                                       LogLines::downloadFailed(playlist.status, playlist.message));
    }
    // Name and base come from the text that was fetched, not from the field as it is now.
    const QString name = playlistName(typed.text);
    m_context.log(LogLines::getFile(name));
    m_context.log(LogLines::analyseFile());
    // The format is read now that the playlist has been read: what a master playlist yields
    // depends on it. The output is named by it again as the merge begins.
    const bool mp3 = choices.mp3Chosen();
    const PlaylistWishes wishes{mp3, choices.quality, m_language};
    RunStep<RunPlaylist> media = co_await choosePlaylist(
        m_context.client, playlist, typed.url.url, wishes, m_context.stop, m_context.report.log());
    if (!media.ok())
        co_return media.failure();
    co_return ChosenStream{name, mp3, std::move(*media)};
}

QCoro::Task<RunStep<MediaSource>> reloadMediaPlaylist(HttpClient &client, const MediaSource &source,
                                                      qint64 idleSeconds, const RunStop &stop) {
    // Named, not a temporary: GCC 12 can end a temporary in a co_await expression too early.
    const PreparedUrl prepared = prepareListedUrl(source.url);
    const FetchResult fetched = co_await client.fetchText(prepared, stop);
    if (stop.isPulled())
        co_return runStopped();
    if (!fetched.usable()) {
        co_return playlistFetchFailure(
            fetched, RunOutcome::Failure::Playlist,
            LogLines::reloadFailed(fetched.status, fetched.message, idleSeconds));
    }
    const QUrl url = fetched.finalUrl;
    PlaylistParse parse =
        parsePlaylist(fetched.bodyText(), {url.query(QUrl::FullyEncoded), source.masterVariables});
    if (parse.kind != PlaylistParse::Kind::Media) {
        const QString why = parse.kind == PlaylistParse::Kind::Master
                                ? QStringLiteral("it is a master playlist now")
                                : LogLines::whyRefused(parse.refusal);
        co_return playlistRefused(LogLines::reloadUnusable(why, idleSeconds));
    }
    co_return MediaSource{std::move(parse.media), url, source.masterVariables};
}
