#pragma once

#include <QByteArray>
#include <QList>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <optional>

class QFile;

// The MPEG-2 clock, on which MPEG-TS and packed audio give their times: 90 kHz, 33 bits.
inline constexpr AVRational kMpegTime{1, 90000};
inline constexpr int kMpegTimeBits = 33;

// `time` moved by whole turns of a timeline of `bits` bits to where it lies nearest `reference`.
inline int64_t nearestTurn(int64_t time, int64_t reference, int bits) {
    const int64_t turn = int64_t(1) << bits;
    const int64_t shortfall = reference - time + turn / 2;
    int64_t turns = shortfall / turn;
    if (shortfall % turn < 0)
        --turns;
    return time + turns * turn;
}

// Any file a demuxer would open beside its input is refused.
inline int refuseToOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

// What FFmpeg's probe needs to tell MPEG-TS from another container for sure: some forty packets.
// A shorter head may be a single packet, which a raw elementary stream's probe can claim.
inline constexpr qsizetype kContainerProbeBytes = 8 * 1024;

// Whether FFmpeg's probe takes `head` (a file's first bytes) for MPEG-TS rather than another
// container; std::nullopt when it is shorter than kContainerProbeBytes, or the probe unsure.
std::optional<bool> looksLikeTransportStream(const QByteArray &head);

// A stream a program map table lists.
struct ListedStream {
    int id = -1; // the PID
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
};

// What the head of one MPEG-TS file says, as FFmpeg's MPEG-TS demuxer reads it alone.
struct TransportStreamHead {
    bool otherContainer = false; // the head is no MPEG-TS, as FFmpeg's probe sees it
    bool listsStreams = false;   // a program map table came: `streams` are the file's own
    QList<ListedStream> streams;
    // When the first packet of the track's kind stands, in kMpegTime: its decoding time, else its
    // presentation time.
    int64_t time = AV_NOPTS_VALUE;
    qint64 bytesRead = 0;
};

// Reads at most `maxBytes` of `file` from where it stands. The time is that of the first packet
// of the track's `type` on a stream the head's program map table lists, or on one of `knownIds`.
TransportStreamHead readTransportStreamHead(QFile &file, AVMediaType type,
                                            const QList<int> &knownIds, qint64 maxBytes);

// Where a run of MPEG-TS files read by one demuxer stands: the streams of its track's kind, and
// the latest time that came of them, from the demuxer's packets and from the files' heads.
class TransportStreamRun {
public:
    explicit TransportStreamRun(AVMediaType type) : m_type(type) {}

    // Whether a file whose head says this goes on with the run, rather than begin a stream of its
    // own: its program lists the run's streams, with their codecs, and none of the kind besides;
    // its first time follows the run's latest, a frame or a segment later.
    bool goesOnWith(const TransportStreamHead &head) const;
    // The head of a file read on in the run.
    void take(const TransportStreamHead &head);
    // A packet of the run's track: its stream's id and codec, and its time in kMpegTime.
    void passed(int id, AVCodecID codec, int64_t time);
    QList<int> ids() const;

private:
    void reach(int64_t time);

    AVMediaType m_type;
    QList<ListedStream> m_streams; // of the track's kind
    int64_t m_latest = AV_NOPTS_VALUE;
};
