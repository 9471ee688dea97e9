#pragma once

#include "hls/hls_playlist.h"
#include "hls/quality.h"
#include "run/run_outcome.h"
#include "url/url_preparation.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class HttpClient;
class RunStop;
struct FetchResult;
struct RunChoices;
struct RunContext;

// A media playlist, and the URL its segment lines are relative to.
struct MediaSource {
    MediaPlaylist media;
    QUrl url;
    // The variables of the master playlist that led here, which a reload imports again.
    std::optional<PlaylistVariables> masterVariables;
};

// A subtitle rendition's playlist, and what its rendition is called.
struct SubtitlesSource : MediaSource {
    QString name;
    QString language; // an RFC 5646 tag as the master playlist writes it; may be empty
};

// The media playlist a run downloads and, for mp4 from a master playlist whose variant plays its
// sound from a rendition of its own, that rendition's playlist, to be joined with it; and the
// subtitles that go with the variant, where there are some to add.
struct RunPlaylist : MediaSource {
    std::optional<MediaSource> audio;
    std::optional<SubtitlesSource> subtitles;
};

// A playlist fetch that gave no usable answer, as a failure of `kind` told by `line`.
RunFailure playlistFetchFailure(const FetchResult &fetched, RunOutcome::Failure kind,
                                const QString &line);

// The URL a run fetches, as typed or as the pasted request names it: its text names the output,
// and it is prepared once, where the request is taken.
struct TypedUrl {
    QString text;
    PreparedUrl url;
};

// The stream a run downloads or records, as the playlist choice left it.
struct ChosenStream {
    QString name;    // the playlist's, which names the output
    bool mp3 = true; // the format as chosen when the playlist was read
    RunPlaylist playlist;

    // A live stream is recorded as it goes; so is a complete picture beside a live sound, which a
    // download of what is listed now would cut short.
    bool live() const {
        return !playlist.media.complete || (playlist.audio && !playlist.audio->media.complete);
    }
};

// The first stage of a run: the typed playlist fetched and, for a master playlist, the variant
// or audio rendition the choices and the desktop's language pick (with the variant's audio
// rendition for mp4, and its subtitles), fetched by the same rules, one level deep. Writes what
// the master offers and the lines of that choice; completes with the reason there is nothing to
// download when there is none. Subtitles that cannot be had are left out with a line: they never
// end the run.
class PlaylistChoice {
public:
    // `language`: the desktop's primary language subtag, empty for none.
    PlaylistChoice(const RunContext &context, QString language);

    QCoro::Task<RunStep<ChosenStream>> choose(const TypedUrl &typed, const RunChoices &choices);

private:
    const RunContext &m_context;
    const QString m_language;
};

// A live media playlist fetched again from where it came, with its variables as before. The
// failure's line tells why it cannot be used; `idleSeconds` is how long the recording goes on
// trying.
QCoro::Task<RunStep<MediaSource>> reloadMediaPlaylist(HttpClient &client, const MediaSource &source,
                                                      qint64 idleSeconds, const RunStop &stop);
