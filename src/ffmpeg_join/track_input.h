#pragma once

#include "file_sequence.h"
#include "join_failure.h"
#include "media/track_join.h"

#include <QString>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <optional>
#include <vector>

// One track's input: its files, the demuxer on the run of them in hand, the stream of its track
// there, and the packet that waits for its turn, on the track's timeline. Its failures end the
// join through the JoinFailure it is given.
class TrackInput {
public:
    using State = TrackJoin::State;

    // `type`: the picture's files, or the sound's.
    TrackInput(const QStringList &files, AVMediaType type, JoinFailure &failure);
    ~TrackInput();
    TrackInput(const TrackInput &) = delete;
    TrackInput &operator=(const TrackInput &) = delete;

    // Opens a demuxer on the next run of files.
    State openRun();
    // One call into the run's demuxer, or the start of the next run. `pictureStart`: where the
    // picture's track starts (AV_TIME_BASE), which packed audio read first goes nearest to.
    State readOne(int64_t pictureStart);

    // Where the waiting packet stands in time: its decoding time, else its presentation time.
    int64_t when() const { return waiting->dts != AV_NOPTS_VALUE ? waiting->dts : waiting->pts; }

    FileSequence files;
    AVMediaType type;
    QString what; // "the picture's segments"

    // The run in hand.
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    int stream = -1;                          // the track's, once a packet of it came
    std::vector<qint64> packets;              // read of each stream of the track's type
    const AVInputFormat *container = nullptr; // of every run, once the first said it
    bool mp4 = false;
    bool packedAudio = false;         // raw audio, whose timestamps start where the run starts
    int64_t runTime = AV_NOPTS_VALUE; // where a run of packed audio starts, in kMpegTime
    int64_t offset = 0;               // added to the run's timestamps, in its stream's time base

    // The track as the first run gave it, which every later run must match.
    AVCodecParameters *codec = nullptr;
    int64_t start = AV_NOPTS_VALUE; // in AV_TIME_BASE
    // When the first frame shows, in AV_TIME_BASE: its presentation time, where a picture's
    // decoding time runs ahead of it by the frames it reorders.
    int64_t shown = AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE; // of the packets taken so far, in AV_TIME_BASE
    qint64 held = 0;              // packets of the track's type in the runs read to their end
    qint64 written = 0;
    int outStream = -1;

    AVPacket *waiting = av_packet_alloc();
    AVRational waitingBase{1, AV_TIME_BASE};
    bool hasWaiting = false;
    bool ended = false;

private:
    void closeRun();
    State endRun();
    State take(AVStream *stream, int64_t pictureStart);
    std::optional<State> readFailed(const QString &unit, const QString &sentence, int code);

    JoinFailure &m_failure;
};
