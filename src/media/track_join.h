#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>

class QFile;

// Joins a picture and its sound, each given as the files of its segments in playlist order (an
// initialisation section in front of the segments it applies to), into one MP4 file of two
// tracks (and a third of subtitles, when asked for: TextTrack), by stream copy: packets are moved
// from the segments' containers (MPEG-TS, fragmented MP4, raw AAC/AC-3/MP3) into the MP4 as they
// are, with the timestamps the streams give them. Only container demuxers run: nothing reads a
// playlist or opens anything but those files.
//
// No media is dropped without a word: what each track's segments hold is counted against what
// was written, and a shortfall, a track that changes its codec or its parameters, or two tracks of
// a kind at once fail the join.
//
// The join is made by a module of its own (media/track_join_module.h), the one piece of the
// program that links FFmpeg's libraries: a run that joins nothing never loads them. Its work is cut
// into steps of bounded time, so that a stop is seen between two of them; memory stays bounded,
// whatever the input.
class TrackJoin {
public:
    enum class State {
        Running,
        Joined,     // the output is whole
        CannotJoin, // the inputs cannot become one MP4 (reason() says why); the output is to go
        WriteFailed // the output could not be written (reason() says why)
    };

    virtual ~TrackJoin() = default;

    // Reads the heads of both inputs. Running when the join can go on.
    virtual State start() = 0;
    // Reads the first packet of each input and writes the output's head, then copies packets, for
    // about `budget` (one call into a demuxer may take longer). Running while some are left.
    virtual State step(std::chrono::milliseconds budget) = 0;

    virtual QString reason() const = 0;
    // Why the text track asked for is not in the output (a sentence for the log); empty when it
    // is, or when none was asked for. Never a reason for the join to fail.
    virtual QString textTrackLeftOut() const = 0;
    // Cues of the subtitles that end before the picture starts or start where it has ended, left
    // out of the text track (which holds the rest, a cue shown at the picture's end cut there); 0
    // when the track is left out whole, or none was asked for.
    virtual qsizetype cuesLeftOut() const = 0;
    // Files read to their end, of both inputs together.
    virtual qsizetype filesRead() const = 0;

protected:
    TrackJoin() = default;
    TrackJoin(const TrackJoin &) = delete;
    TrackJoin &operator=(const TrackJoin &) = delete;
};

// Subtitles to add as a text track: a WebVTT file whose cue times count from the picture's
// first frame (time 0 = the output's start), and its language.
struct TextTrack {
    QString path;     // empty: no text track
    QString language; // ISO 639-2/T code of three letters, or empty when unknown
};

// The module's entry point, vorl_make_track_join. `output` is open for writing, empty, and
// stays open; the join writes and seeks in it. A failed write is named by `outputPath`, as the run
// names the file. The join is deleted by its owner.
using MakeTrackJoin = TrackJoin *(QFile &output, const QString &outputPath,
                                  const QStringList &videoFiles, const QStringList &audioFiles,
                                  const TextTrack &text);
inline constexpr char kMakeTrackJoinSymbol[] = "vorl_make_track_join";

// The first presentation time of a picture's (or, with `picture` false, a sound's) track, as
// a join of these files shows it, in 90 kHz ticks (0 to 2^33); -1 when the files do not say.
// `files`: the head of the track: an initialisation section in front of a fragmented MP4's
// first segment, or files whose bytes are the track's first pieces joined.
// A plain integer: what a C function returns.
using FindFirstTime = qint64(const QStringList &files, bool picture);
inline constexpr char kFindFirstTimeSymbol[] = "vorl_find_first_time";

// The shape of the C++ interface above, which the module answers through a plain C function,
// vorl_track_join_interface: TrackJoin, TextTrack, MakeTrackJoin and FindFirstTime cross the
// module's border as they are, and a module built with another shape of them would be called
// wrongly, not refused.
// Raised whenever any of them changes.
inline constexpr int kTrackJoinInterface = 3;
using TrackJoinInterface = int();
inline constexpr char kTrackJoinInterfaceSymbol[] = "vorl_track_join_interface";
