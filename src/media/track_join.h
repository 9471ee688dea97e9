#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QFile;

// Joins a picture and its sound, each given as the files of its segments in playlist order (an
// initialisation section in front of the segments it applies to), into one MP4 file of two
// tracks, by stream copy: packets are moved from the segments' containers (MPEG-TS, fragmented
// MP4, raw AAC/AC-3/MP3) into the MP4 as they are, with the timestamps the streams give them.
// The segment files are read in turn, without being joined on disk first: each with a demuxer of
// its own (the media segments of a fragmented MP4 with their initialisation section), so that a
// track goes on across a discontinuity, on another stream id or under another initialisation
// section, and packed audio goes where the timestamp in its ID3 tag says. Only container demuxers
// run: nothing reads a playlist or opens anything but those files.
//
// No media is dropped without a word: what each track's segments hold is counted against what
// was written, and a shortfall, a track that changes its codec or its parameters, or two tracks of
// a kind at once fail the join.
//
// The work is cut into steps of bounded time so that the one thread can serve its window in
// between; memory stays bounded, whatever the input: one packet of each input waits to be written,
// the one that comes first in time goes first, and no call into a demuxer reads more than 16 MiB
// (a frame larger than that fails the join).
class TrackJoin {
public:
    enum class State {
        Running,
        Joined,     // the output is whole
        CannotJoin, // the inputs cannot become one MP4 (reason() says why); the output is to go
        WriteFailed // the output could not be written (reason() says why)
    };

    // `output` is open for writing, empty, and stays open; the join writes and seeks in it. A
    // failed write is named by `outputPath`, as the run names the file.
    TrackJoin(QFile &output, const QString &outputPath, const QStringList &videoFiles,
              const QStringList &audioFiles);
    ~TrackJoin();
    TrackJoin(const TrackJoin &) = delete;
    TrackJoin &operator=(const TrackJoin &) = delete;

    // Reads the heads of both inputs. Running when the join can go on.
    State start();
    // Reads the first packet of each input and writes the output's head, then copies packets, for
    // about `budget` (one call into a demuxer may take longer). Running while some are left.
    State step(std::chrono::milliseconds budget);

    QString reason() const;
    // Files read to their end, of both inputs together.
    qsizetype filesRead() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
