#pragma once

#include "hls/hls_playlist.h"
#include "hls/quality.h"
#include "run/run_outcome.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class HttpClient;
class RunStop;
struct FetchResult;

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

// What the user asked of a master playlist: the format, the quality, and the desktop's language
// (a primary language subtag; empty for none).
struct PlaylistWishes {
    bool mp3Selected = true;
    Quality quality = Quality::Best;
    QString language;
};

// The fetched playlist itself, or for a master playlist the variant or audio rendition that
// chooseFromMaster() picks for the wishes (with the variant's audio rendition for mp4, and its
// subtitles), fetched by the same rules, one level deep; `typedUrl` is the URL as prepared from
// the typed text. Writes what the master offers and the lines of that choice through `log`;
// completes with the reason there is nothing to download when there is none. Subtitles that
// cannot be had are left out with a line: they never end the run.
QCoro::Task<RunStep<RunPlaylist>> choosePlaylist(HttpClient &client, const FetchResult &fetched,
                                                 const QUrl &typedUrl, PlaylistWishes wishes,
                                                 const RunStop &stop,
                                                 std::function<void(const QString &)> log);

// A live media playlist fetched again from where it came, with its variables as before. The
// failure's line tells why it cannot be used; `idleSeconds` is how long the recording goes on
// trying.
QCoro::Task<RunStep<MediaSource>> reloadMediaPlaylist(HttpClient &client, const MediaSource &source,
                                                      qint64 idleSeconds, const RunStop &stop);
