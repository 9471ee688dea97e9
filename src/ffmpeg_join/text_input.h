#pragma once

#include "media/track_join.h"

#include <QFile>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <memory>
#include <vector>

// WebVTT's own resolution, in which the cues' times are kept.
inline constexpr AVRational kTextTime{1, 1000};

// `time` in `base` as seconds with three decimals, as the log's lines show a cue's time.
QString seconds(int64_t time, AVRational base);

struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The subtitles, made ready before the MP4's header is written: every cue decoded from WebVTT
// and encoded as an MP4 text sample, a cue at a time, then kept until the other tracks' packets
// reach its time. Whatever goes wrong with them leaves the text track out with a sentence why,
// and the join goes on without it.
class TextInput {
public:
    explicit TextInput(const TextTrack &track) : m_track(track) {}
    ~TextInput() {
        closeReading();
        avcodec_free_context(&m_encoder);
    }
    TextInput(const TextInput &) = delete;
    TextInput &operator=(const TextInput &) = delete;

    // Whether the track is (still) to be in the output.
    bool kept() const { return !m_track.path.isEmpty() && m_leftOut.isEmpty(); }
    // Whether every cue is encoded, or the track was left out.
    bool ready() const { return !kept() || m_ended; }
    // Opens the file, or encodes its next cue.
    void readOne();

    // The text stream of `muxer`, or the track left out.
    void addTo(AVFormatContext *muxer);
    int outStream() const { return m_outStream; }
    // The next cue to write, at its time in kTextTime; null when none is left.
    AVPacket *nextCue();
    void dropCue() {
        av_packet_unref(m_packet.get());
        ++m_written;
    }
    // The next cue, or all that are left, outside the picture's time: counted, never written.
    void skipCue() {
        dropCue();
        ++m_outside;
    }
    void skipRest() {
        m_outside += qsizetype(m_cues.size() - m_written);
        m_written = m_cues.size();
    }
    qsizetype cuesLeftOut() const { return kept() ? m_outside : 0; }
    // Whether a cue written can still be cut short by a sample after it (addTo).
    bool cutsAtTheEnd() const { return m_cutsAtTheEnd; }
    // A sample that shows nothing, to end the one before it: a text of length 0 (3GPP TS 26.245);
    // null when there is no memory for it.
    AVPacket *blank();

    void leaveOut(const QString &why) {
        m_leftOut = why;
        m_cues = {};
        m_samples = {};
        m_written = 0;
        closeReading();
        avcodec_free_context(&m_encoder);
    }
    const QString &leftOut() const { return m_leftOut; }

private:
    void open();
    bool openReading();
    static int read(void *opaque, uint8_t *buffer, int size);
    void openCodecs(const AVStream *stream);
    void take(AVPacket *packet);
    void encodeHeld();
    QString tooLong(int64_t pts) const {
        return QStringLiteral("the subtitles' cue at %1 s is longer than an MP4 text sample holds "
                              "(64 KiB)")
            .arg(seconds(pts, m_base));
    }
    void closeReading() {
        avformat_close_input(&m_format);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        m_file.close();
        avcodec_free_context(&m_decoder);
        m_held.reset();
        m_sample = {};
    }

    // An encoded cue: where it stands in m_samples, and when (in kTextTime). A file of many short
    // cues takes little more than their samples.
    struct Cue {
        int64_t pts = 0;
        int64_t duration = 0;
        size_t at = 0;
        int size = 0;
    };

    TextTrack m_track;
    QString m_leftOut;
    QFile m_file;
    qint64 m_fileBytes = 0; // read from m_file
    bool m_overLimit = false;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_decoder = nullptr;
    AVCodecContext *m_encoder = nullptr;
    AVRational m_base = kTextTime; // of the demuxer's packets
    Packet m_held;                 // the cue read last, which a cue of its start may join
    std::vector<uint8_t> m_sample; // the encoder's room for one cue
    std::vector<Cue> m_cues;
    std::vector<uint8_t> m_samples;
    size_t m_written = 0; // cues
    qsizetype m_outside = 0;
    bool m_cutsAtTheEnd = false;
    Packet m_packet{av_packet_alloc()};
    bool m_ended = false;
    int m_outStream = -1;
};
