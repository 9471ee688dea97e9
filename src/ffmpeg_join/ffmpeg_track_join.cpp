#include "media/track_join.h"

#include "file_sequence.h"
#include "files/no_follow_file.h"
#include "files/write_all.h"
#include "media_heads/packed_audio_time.h"
#include "transport_stream_head.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

// The containers HLS segments come in; never the HLS reader or any demuxer that opens files of
// its own (concat, image sequences): what goes in are our downloads alone.
constexpr char kDemuxers[] = "mpegts,mov,mp4,aac,ac3,eac3,mp3";

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t *;
#else
using WrittenBytes = uint8_t *;
#endif

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The output file behind libavformat's writes and seeks (the MP4 muxer goes back to fill in
// sizes).
class OutputFile {
public:
    OutputFile(QFile &file, const QString &path) : m_file(file), m_path(path) {}

    static int write(void *opaque, WrittenBytes bytes, int size) {
        auto *self = static_cast<OutputFile *>(opaque);
        if (!writeAll(self->m_file, reinterpret_cast<const char *>(bytes), size)) {
            self->m_error =
                QStringLiteral("Cannot write %1: %2").arg(self->m_path, self->m_file.errorString());
            return AVERROR(EIO);
        }
        return size;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence) {
        QFile &file = static_cast<OutputFile *>(opaque)->m_file;
        const qint64 size = file.size();
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_CUR:
            offset += file.pos();
            break;
        case SEEK_END:
            offset += size;
            break;
        case SEEK_SET:
            break;
        default:
            return AVERROR(EINVAL);
        }
        return file.seek(offset) ? offset : AVERROR(EIO);
    }

    const QString &error() const { return m_error; }

private:
    QFile &m_file;
    QString m_path;
    QString m_error;
};

// The timestamp of packed audio from its PRIV frame, which libavformat keeps among the file's
// metadata (AAC, MP3).
int64_t packedAudioTime(const AVFormatContext *format) {
    const AVDictionaryEntry *entry = av_dict_get(
        format->metadata, QByteArray("id3v2_priv." + QByteArray(kPackedAudioOwner)).constData(),
        nullptr, 0);
    if (!entry)
        return AV_NOPTS_VALUE;
    return packedAudioTimeInPrivData(QByteArrayView(entry->value)).value_or(AV_NOPTS_VALUE);
}

// One input: its files, the demuxer on the run of them in hand, the stream of its track there,
// and the packet that waits for its turn.
struct Input {
    Input(const QStringList &files, AVMediaType type, const QString &what)
        : files(files, type), type(type), what(what) {}
    ~Input() {
        closeRun();
        avcodec_parameters_free(&codec);
        av_packet_free(&waiting);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    void closeRun() {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        stream = -1;
        packets.clear();
    }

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
    int64_t end = AV_NOPTS_VALUE;   // of the packets taken so far, in AV_TIME_BASE
    qint64 held = 0;                // packets of the track's type in the runs read to their end
    qint64 written = 0;
    int outStream = -1;

    AVPacket *waiting = av_packet_alloc();
    AVRational waitingBase{1, AV_TIME_BASE};
    bool hasWaiting = false;
    bool ended = false;

    // Where the waiting packet stands in time: its decoding time, else its presentation time.
    int64_t when() const { return waiting->dts != AV_NOPTS_VALUE ? waiting->dts : waiting->pts; }
};

// The picture's size, which the MP4's header needs: an MP4 segment's initialisation section says
// it; in MPEG-TS only the picture's parameter sets do, which the demuxer's parser has read once
// the first packet is in.
void takePictureSize(AVStream *stream) {
    AVCodecParameters *codec = stream->codecpar;
    if (codec->width > 0 && codec->height > 0)
        return;
    const AVCodecParserContext *parser = av_stream_get_parser(stream);
    if (!parser || parser->width <= 0 || parser->height <= 0)
        return;
    codec->width = parser->width;
    codec->height = parser->height;
}

// What of a later run's stream keeps it from going on the track the first run began: what a
// sample entry of the MP4 says once for the whole track. What a run does not say is taken to be
// as before.
QString change(const AVCodecParameters *track, const AVCodecParameters *run) {
    if (run->codec_id != track->codec_id)
        return QStringLiteral("codec");
    const auto differ = [](int a, int b) { return a > 0 && b > 0 && a != b; };
    if (differ(run->width, track->width) || differ(run->height, track->height))
        return QStringLiteral("picture size");
    if (differ(run->sample_rate, track->sample_rate))
        return QStringLiteral("sample rate");
    if (differ(run->ch_layout.nb_channels, track->ch_layout.nb_channels))
        return QStringLiteral("channels");
    if (run->extradata_size > 0 && track->extradata_size > 0 &&
        (run->extradata_size != track->extradata_size ||
         std::memcmp(run->extradata, track->extradata, size_t(run->extradata_size)) != 0))
        return QStringLiteral("decoder setup");
    return {};
}

// The subtitles' file is read whole by its demuxer as it opens, a packet of a few hundred bytes
// beside each cue's text: its size bounds the memory its cues take, before and after they are
// encoded, and the time that one call takes. 16 MiB of cues of one letter each take some 350 MiB
// and 2.5 s to open; a film's subtitles take a few hundred KiB.
constexpr int kTextMegabytes = 16;
constexpr qint64 kTextBytes = qint64(kTextMegabytes) * 1024 * 1024;
// A text sample holds at most 65535 bytes of text; and the time that decoding and encoding a cue
// take grows with the square of its length (0.1 s at that length, hours at 16 MiB): a longer cue
// is refused before either.
constexpr int kCueTextBytes = 65535;
// Room for one encoded cue: its text, and style records of 12 bytes for each of its characters.
constexpr int kCueBytes = 1024 * 1024;
// WebVTT's own resolution.
constexpr AVRational kTextTime{1, 1000};
// The text track's time base, as fine as any other track's, but no finer than this: a gap between
// two cues is one sample, of at most 2^31 units (over 3 hours at this rate).
constexpr int kFinestTextRate = 192000;
constexpr int64_t kAllCues = INT64_MAX;

struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

QString seconds(int64_t time, AVRational base) {
    return QString::number(double(av_rescale_q(time, base, kTextTime)) / 1000.0, 'f', 3);
}

// The language as the MP4 keeps it, when it is one: three small letters.
QByteArray languageCode(const QString &language) {
    const QByteArray code = language.toLatin1().toLower();
    const bool letters =
        std::all_of(code.cbegin(), code.cend(), [](char c) { return c >= 'a' && c <= 'z'; });
    return code.size() == 3 && letters ? code : QByteArray();
}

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

void TextInput::readOne() {
    if (!m_format) {
        open();
        return;
    }
    Packet packet(av_packet_alloc());
    if (!packet) {
        leaveOut(QStringLiteral("the subtitles could not be read (out of memory)"));
        return;
    }
    const int code = av_read_frame(m_format, packet.get());
    if (code == AVERROR_EOF) {
        encodeHeld();
        if (kept() && m_cues.empty())
            leaveOut(QStringLiteral("the subtitles hold no cue that reads as WebVTT"));
        if (kept()) {
            m_ended = true;
            closeReading();
        }
    } else if (code < 0) {
        leaveOut(
            QStringLiteral("the subtitles could not be read as WebVTT (%1)").arg(avError(code)));
    } else {
        take(packet.release());
    }
}

// The file is opened as every file of the run in temp/ is, refusing a link put at its path or on
// its way there, and its bytes are handed to the WebVTT demuxer alone: no probing, no protocol.
void TextInput::open() {
    if (const QString error = openFileToRead(m_file, m_track.path); !error.isEmpty()) {
        leaveOut(error);
        return;
    }
    const QString tooLarge =
        QStringLiteral("the subtitles are larger than %1 MiB").arg(kTextMegabytes);
    if (m_file.size() > kTextBytes) {
        leaveOut(tooLarge);
        return;
    }
    const AVInputFormat *webvtt = av_find_input_format("webvtt");
    if (!webvtt) {
        leaveOut(QStringLiteral("FFmpeg's libraries here read no WebVTT"));
        return;
    }
    if (!openReading()) {
        leaveOut(QStringLiteral("the subtitles could not be read (out of memory)"));
        return;
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", "webvtt", 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int code = avformat_open_input(&m_format, nullptr, webvtt, &options);
    av_dict_free(&options);
    // The demuxer reads the whole file as it opens: one that grew since it was measured stops
    // at the limit all the same.
    if (m_overLimit) {
        leaveOut(tooLarge);
        return;
    }
    if (code < 0) {
        leaveOut(
            QStringLiteral("the subtitles could not be read as WebVTT (%1)").arg(avError(code)));
        return;
    }
    if (m_format->nb_streams != 1) {
        leaveOut(QStringLiteral("the subtitles hold no cue that reads as WebVTT"));
        return;
    }
    openCodecs(m_format->streams[0]);
}

bool TextInput::openReading() {
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    m_io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, this, &TextInput::read, nullptr,
                                       nullptr)
                  : nullptr;
    if (!m_io) {
        av_free(buffer);
        return false;
    }
    m_format = avformat_alloc_context();
    if (!m_format)
        return false;
    m_format->pb = m_io;
    m_format->io_open = refuseToOpen;
    return true;
}

int TextInput::read(void *opaque, uint8_t *buffer, int size) {
    auto *self = static_cast<TextInput *>(opaque);
    if (self->m_overLimit)
        return AVERROR(EFBIG);
    // One byte past the limit tells a file that grew past it from one that ends there.
    const qint64 room = kTextBytes + 1 - self->m_fileBytes;
    const qint64 got =
        self->m_file.read(reinterpret_cast<char *>(buffer), std::min<qint64>(size, room));
    if (got < 0)
        return AVERROR(EIO);
    if (got == 0)
        return AVERROR_EOF;
    self->m_fileBytes += got;
    if (self->m_fileBytes > kTextBytes) {
        self->m_overLimit = true;
        return AVERROR(EFBIG);
    }
    return int(got);
}

// The WebVTT decoder makes each cue a line of ASS, from which the MP4 text encoder makes the
// sample; the encoder takes its styles from the decoder's ASS header.
void TextInput::openCodecs(const AVStream *stream) {
    const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_WEBVTT);
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_MOV_TEXT);
    if (!decoder || !encoder) {
        leaveOut(QStringLiteral("FFmpeg's libraries here have no %1")
                     .arg(decoder ? QStringLiteral("MP4 text encoder")
                                  : QStringLiteral("WebVTT decoder")));
        return;
    }
    m_base = stream->time_base;
    m_decoder = avcodec_alloc_context3(decoder);
    m_encoder = avcodec_alloc_context3(encoder);
    if (!m_decoder || !m_encoder) {
        leaveOut(QStringLiteral("the subtitles could not be read (out of memory)"));
        return;
    }
    m_decoder->pkt_timebase = m_base;
    int code = avcodec_parameters_to_context(m_decoder, stream->codecpar);
    if (code >= 0)
        code = avcodec_open2(m_decoder, decoder, nullptr);
    if (code >= 0 && m_decoder->subtitle_header_size > 0) {
        const auto size = size_t(m_decoder->subtitle_header_size);
        m_encoder->subtitle_header = static_cast<uint8_t *>(av_mallocz(size + 1));
        if (!m_encoder->subtitle_header)
            code = AVERROR(ENOMEM);
        else
            std::memcpy(m_encoder->subtitle_header, m_decoder->subtitle_header, size);
        m_encoder->subtitle_header_size = m_decoder->subtitle_header_size;
    }
    m_encoder->time_base = kTextTime;
    if (code >= 0)
        code = avcodec_open2(m_encoder, encoder, nullptr);
    if (code < 0) {
        leaveOut(
            QStringLiteral("the subtitles could not be made MP4 text (%1)").arg(avError(code)));
        return;
    }
    m_sample.resize(kCueBytes);
}

// An MP4 text track shows one sample at a time, each after the one before: cues that start
// together become one sample of their lines, shown for the longest of them; a cue still shown when
// the next one starts gives way to it, which the MP4 muxer would otherwise hold back until the
// earlier one ends, out of step with the picture.
void TextInput::take(AVPacket *read) {
    Packet packet(read);
    if (packet->pts == AV_NOPTS_VALUE)
        return;
    if (m_held && m_held->pts == packet->pts) {
        const int at = m_held->size;
        if (const int code = av_grow_packet(m_held.get(), packet->size + 1); code < 0) {
            leaveOut(QStringLiteral("the subtitles could not be read (%1)").arg(avError(code)));
            return;
        }
        m_held->data[at] = '\n';
        std::memcpy(m_held->data + at + 1, packet->data, size_t(packet->size));
        m_held->duration = std::max(m_held->duration, packet->duration);
        return;
    }
    if (m_held)
        m_held->duration = std::min(m_held->duration, packet->pts - m_held->pts);
    encodeHeld();
    if (kept())
        m_held = std::move(packet);
}

void TextInput::encodeHeld() {
    if (!m_held)
        return;
    const Packet held = std::move(m_held);
    if (held->size > kCueTextBytes) {
        leaveOut(tooLong(held->pts));
        return;
    }
    const QString at = seconds(held->pts, m_base);
    AVSubtitle subtitle{};
    int got = 0;
    int code = avcodec_decode_subtitle2(m_decoder, &subtitle, &got, held.get());
    if (code >= 0 && got && subtitle.num_rects > 0) {
        // The sample's time is the packet's; the encoder takes none of its own.
        subtitle.start_display_time = 0;
        code = avcodec_encode_subtitle(m_encoder, m_sample.data(), int(m_sample.size()), &subtitle);
        if (code > 0) {
            m_cues.push_back({av_rescale_q(held->pts, m_base, kTextTime),
                              av_rescale_q(held->duration, m_base, kTextTime), m_samples.size(),
                              code});
            m_samples.insert(m_samples.end(), m_sample.cbegin(), m_sample.cbegin() + code);
        }
    }
    avsubtitle_free(&subtitle);
    if (code < 0)
        leaveOut(QStringLiteral("the subtitles' cue at %1 s could not be made MP4 text (%2)")
                     .arg(at, avError(code)));
}

AVPacket *TextInput::nextCue() {
    if (m_written == m_cues.size())
        return nullptr;
    const Cue &cue = m_cues[m_written];
    AVPacket *packet = m_packet.get();
    if (!packet || av_new_packet(packet, cue.size) < 0) {
        leaveOut(QStringLiteral("the subtitles stop at %1 s (out of memory)")
                     .arg(seconds(cue.pts, kTextTime)));
        return nullptr;
    }
    std::memcpy(packet->data, m_samples.data() + cue.at, size_t(cue.size));
    packet->pts = packet->dts = cue.pts;
    packet->duration = cue.duration;
    return packet;
}

AVPacket *TextInput::blank() {
    AVPacket *packet = m_packet.get();
    if (!packet || av_new_packet(packet, 2) < 0)
        return nullptr;
    std::memset(packet->data, 0, 2);
    return packet;
}

void TextInput::addTo(AVFormatContext *muxer) {
    if (!kept())
        return;
    if (avformat_query_codec(muxer->oformat, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) != 1) {
        leaveOut(QStringLiteral("the MP4 muxer here takes no text track"));
        return;
    }
    // Everything that may fail comes before the stream is made: a muxer's stream cannot be taken
    // back, and one without its codec would fail the header, and the join with it.
    AVCodecParameters *codec = avcodec_parameters_alloc();
    int code = codec ? avcodec_parameters_from_context(codec, m_encoder) : AVERROR(ENOMEM);
    AVStream *track = code >= 0 ? avformat_new_stream(muxer, nullptr) : nullptr;
    if (!track) {
        avcodec_parameters_free(&codec);
        leaveOut(QStringLiteral("the text track could not be made (%1)")
                     .arg(avError(code < 0 ? code : AVERROR(ENOMEM))));
        return;
    }
    std::swap(track->codecpar, codec);
    avcodec_parameters_free(&codec);
    // The MP4 muxer ends a text sample with an empty one of its own as soon as a packet of any
    // track comes whose time, counted in that track's time base, passes the sample's end counted
    // in the text's (libavformat's movenc). In a time base as fine as every other track's, that is
    // never before the end, and a cue still shown where the picture ends can be cut there.
    int rate = kTextTime.den;
    for (unsigned i = 0; i < muxer->nb_streams; ++i) {
        const AVStream *other = muxer->streams[i];
        rate = std::max({rate, other->time_base.den, other->codecpar->sample_rate});
    }
    m_cutsAtTheEnd = rate <= kFinestTextRate;
    track->time_base = {1, std::min(rate, kFinestTextRate)};
    if (const QByteArray language = languageCode(m_track.language); !language.isEmpty())
        av_dict_set(&track->metadata, "language", language.constData(), 0);
    m_outStream = track->index;
    avcodec_free_context(&m_encoder);
}

} // namespace

struct JoinWork {
    using State = TrackJoin::State;

    JoinWork(QFile &file, const QString &path, const QStringList &videoFiles,
             const QStringList &audioFiles, const TextTrack &textTrack)
        : output(file, path),
          video(videoFiles, AVMEDIA_TYPE_VIDEO, QStringLiteral("the picture's segments")),
          audio(audioFiles, AVMEDIA_TYPE_AUDIO, QStringLiteral("the sound's segments")),
          text(textTrack) {}
    ~JoinWork() {
        if (muxer) {
            if (muxer->pb) {
                av_freep(&muxer->pb->buffer);
                avio_context_free(&muxer->pb);
            }
            avformat_free_context(muxer);
        }
    }

    State fail(const QString &why) {
        reason = why;
        return State::CannotJoin;
    }
    // A failed call of libavformat: the output's fault when the writing failed, else the inputs'.
    State failed(const QString &what, int code) {
        if (!output.error().isEmpty()) {
            reason = output.error();
            return State::WriteFailed;
        }
        return fail(what + QStringLiteral(": ") + avError(code));
    }
    // What went wrong in a call into a demuxer, if anything did: a segment file that could not be
    // read says why itself; a call that read more than any `unit` can hold is cut short.
    std::optional<State> readFailed(const Input &input, const QString &unit, const QString &what,
                                    int code) {
        if (input.files.overLimit())
            return fail(QStringLiteral("%1 hold more than %2 MiB in one %3")
                            .arg(input.what)
                            .arg(kCallMegabytes)
                            .arg(unit));
        if (!input.files.error().isEmpty())
            return fail(input.files.error());
        if (code < 0 && code != AVERROR_EOF)
            return fail(what + QStringLiteral(": ") + avError(code));
        return std::nullopt;
    }

    State openRun(Input &input);
    State endRun(Input &input);
    State readOne(Input &input);
    State take(Input &input, AVStream *stream);
    State begin();
    State addTrack(Input &input, const QString &what);
    State writeOne();
    std::optional<State> writeCues(int64_t until, AVRational base);
    std::optional<int64_t> pictureEnd() const;
    std::optional<State> writeText(AVPacket *sample, int64_t from, int64_t to);
    std::optional<State> shortfall(const Input &input);
    State work();

    OutputFile output;
    Input video;
    Input audio;
    TextInput text;
    AVFormatContext *muxer = nullptr;
    // The earlier of the two inputs' starts, in AV_TIME_BASE: the file starts there, and both
    // tracks keep their places relative to each other (an MPEG-TS stream rarely starts at 0).
    int64_t origin = 0;
    // Where the picture starts in the output, in kTextTime: the subtitles' 0.
    int64_t textStart = 0;
    // The last sample of the text track written, from and to, in kTextTime on the output's
    // timeline.
    int64_t textShownFrom = 0;
    int64_t textShownUntil = 0;
    QString reason;
};

TrackJoin::State JoinWork::openRun(Input &input) {
    const bool first = !input.codec;
    // Whether the run goes on across files must be known before its demuxer reads across them:
    // FFmpeg's probe of their head says it, until a run was MPEG-TS (below).
    if (!input.container && input.files.nextRunIsTransportStream())
        input.container = av_find_input_format("mpegts");
    input.files.beginRun(input.container != nullptr);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    input.io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, &input.files,
                                           &FileSequence::read, nullptr, nullptr)
                      : nullptr;
    if (!input.io) {
        av_free(buffer);
        return fail(QStringLiteral("out of memory"));
    }
    input.format = avformat_alloc_context();
    if (!input.format)
        return fail(QStringLiteral("out of memory"));
    input.format->pb = input.io;
    input.format->io_open = refuseToOpen;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", kDemuxers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // How much is read in one call to find the streams (and the sound's parameters): a parameter
    // set comes at a segment's start.
    av_dict_set(&options, "probesize", "1048576", 0);
    input.files.beginCall();
    int code = avformat_open_input(&input.format, nullptr, input.container, &options);
    av_dict_free(&options);
    if (code < 0) {
        if (auto state = readFailed(input, QStringLiteral("header"), {}, 0))
            return *state;
        return fail(input.what + QStringLiteral(" are in no container an MP4 is made from: ") +
                    avError(code));
    }
    // The sound's parameters are looked for by decoding a few of its frames, which are small. Not
    // the picture's: the stream info decodes up to 7 of its frames in one call, and one frame of a
    // high-rate picture takes tens of ms. A stream copy needs no decoded picture.
    if (input.type != AVMEDIA_TYPE_VIDEO) {
        input.files.beginCall();
        code = avformat_find_stream_info(input.format, nullptr);
        if (auto state = readFailed(input, QStringLiteral("header"),
                                    input.what + QStringLiteral(" cannot be read"), code))
            return *state;
    }
    if (first && av_find_best_stream(input.format, input.type, -1, -1, nullptr, 0) < 0)
        return fail(input.what + (input.type == AVMEDIA_TYPE_VIDEO
                                      ? QStringLiteral(" hold no picture")
                                      : QStringLiteral(" hold no sound")));
    const QByteArray demuxer = input.format->iformat->name;
    input.mp4 = demuxer.startsWith("mov,");
    // Probing every segment costs more than reading it; the MPEG-TS demuxer checks its packets'
    // sync bytes itself, so a segment in another container still fails to open. Any other
    // demuxer could take foreign bytes for its own: those segments are probed each.
    if (demuxer == "mpegts")
        input.container = input.format->iformat;
    input.packedAudio =
        demuxer == "aac" || demuxer == "mp3" || demuxer == "ac3" || demuxer == "eac3";
    input.runTime = input.packedAudio ? packedAudioTime(input.format) : AV_NOPTS_VALUE;
    // The AC-3 demuxers pass the ID3 tag over without a word of its frames.
    if (input.runTime == AV_NOPTS_VALUE && (demuxer == "ac3" || demuxer == "eac3"))
        input.runTime = packedAudioTimeInTag(input.files.runHead()).value_or(AV_NOPTS_VALUE);
    return State::Running;
}

// The packets of the track's type the run held, against those it gave: an MP4 demuxer indexes
// every sample, and passes over those it cannot read (data kept in another file).
TrackJoin::State JoinWork::endRun(Input &input) {
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        AVStream *stream = input.format->streams[i];
        if (stream->codecpar->codec_type != input.type)
            continue;
        const qint64 read = i < input.packets.size() ? input.packets[i] : 0;
        input.held +=
            input.mp4 ? std::max<qint64>(read, avformat_index_get_entries_count(stream)) : read;
    }
    if (input.files.cutShort())
        return fail(
            QStringLiteral("%1 end before their end in %2").arg(input.what, input.files.runName()));
    input.closeRun();
    if (input.files.atEnd())
        input.ended = true;
    return State::Running;
}

// One call into the input's demuxer, or the start of its next run.
TrackJoin::State JoinWork::readOne(Input &input) {
    if (!input.format) {
        if (input.files.atEnd()) {
            input.ended = true;
            return State::Running;
        }
        return openRun(input);
    }
    input.files.beginCall();
    const int code = av_read_frame(input.format, input.waiting);
    if (auto state = readFailed(input, QStringLiteral("frame"),
                                QStringLiteral("The segments cannot be read"), code)) {
        av_packet_unref(input.waiting);
        return *state;
    }
    if (code == AVERROR_EOF)
        return endRun(input);
    AVStream *stream = input.format->streams[input.waiting->stream_index];
    if (stream->codecpar->codec_type != input.type) {
        // Nothing of another track is kept in memory, nor parsed.
        stream->discard = AVDISCARD_ALL;
        av_packet_unref(input.waiting);
        return State::Running;
    }
    if (input.packets.size() <= size_t(stream->index))
        input.packets.resize(size_t(stream->index) + 1);
    ++input.packets[size_t(stream->index)];
    return take(input, stream);
}

// The packet read becomes the one that waits, on the track's timeline.
TrackJoin::State JoinWork::take(Input &input, AVStream *stream) {
    AVPacket *packet = input.waiting;
    if (input.stream < 0) {
        if (input.type == AVMEDIA_TYPE_VIDEO)
            takePictureSize(stream);
        if (!input.codec) {
            input.codec = avcodec_parameters_alloc();
            if (!input.codec)
                return fail(QStringLiteral("out of memory"));
            if (const int code = avcodec_parameters_copy(input.codec, stream->codecpar); code < 0)
                return failed(QStringLiteral("the codec of ") + input.what, code);
        } else if (const QString what = change(input.codec, stream->codecpar); !what.isEmpty()) {
            return fail(QStringLiteral("%1 change their %2 in %3")
                            .arg(input.what, what, input.files.runName()));
        }
        input.stream = stream->index;
        // Packed audio counts from 0 in every segment: it goes where its timestamp says, else
        // right after the run before. An MPEG-2 timestamp turns over every 26.5 hours, which a
        // demuxer follows within a run only: across runs, the time nearest the track's so far.
        const int64_t first = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        input.offset = 0;
        const int64_t near = input.end != AV_NOPTS_VALUE ? input.end : video.start;
        if (input.packedAudio && first != AV_NOPTS_VALUE) {
            if (input.runTime != AV_NOPTS_VALUE) {
                const int64_t at =
                    near == AV_NOPTS_VALUE
                        ? input.runTime
                        : nearestTurn(input.runTime, av_rescale_q(near, AV_TIME_BASE_Q, kMpegTime),
                                      33);
                input.offset = av_rescale_q(at, kMpegTime, stream->time_base) - first;
            } else if (input.end != AV_NOPTS_VALUE) {
                input.offset = av_rescale_q(input.end, AV_TIME_BASE_Q, stream->time_base) - first;
            }
        } else if (first != AV_NOPTS_VALUE && input.end != AV_NOPTS_VALUE &&
                   stream->pts_wrap_bits < 63) {
            input.offset =
                nearestTurn(first, av_rescale_q(input.end, AV_TIME_BASE_Q, stream->time_base),
                            stream->pts_wrap_bits) -
                first;
        }
        if (input.start == AV_NOPTS_VALUE) {
            const int64_t start = !input.packedAudio && stream->start_time != AV_NOPTS_VALUE
                                      ? stream->start_time
                                      : first;
            if (start != AV_NOPTS_VALUE)
                input.start = av_rescale_q(start + input.offset, stream->time_base, AV_TIME_BASE_Q);
        }
    } else if (stream->index != input.stream) {
        av_packet_unref(packet);
        return fail(QStringLiteral("%1 hold two tracks of a kind at once in %2")
                        .arg(input.what, input.files.runName()));
    }
    if (const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        time != AV_NOPTS_VALUE)
        input.files.passed(stream->id, stream->codecpar->codec_id,
                           av_rescale_q(time, stream->time_base, kMpegTime));
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += input.offset;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += input.offset;
    if (const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        at != AV_NOPTS_VALUE) {
        if (input.shown == AV_NOPTS_VALUE)
            input.shown = av_rescale_q(at, stream->time_base, AV_TIME_BASE_Q);
        const int64_t end = av_rescale_q(at + packet->duration, stream->time_base, AV_TIME_BASE_Q);
        input.end = input.end == AV_NOPTS_VALUE ? end : std::max(input.end, end);
    }
    input.waitingBase = stream->time_base;
    input.hasWaiting = true;
    return State::Running;
}

// Packets of the track's type that never reached the output.
std::optional<TrackJoin::State> JoinWork::shortfall(const Input &input) {
    if (input.written >= input.held)
        return std::nullopt;
    return fail(QStringLiteral("%1 hold %2 packets, of which %3 could be read")
                    .arg(input.what)
                    .arg(input.held)
                    .arg(input.written));
}

// Once the first packet of each input is in: the MP4's header.
TrackJoin::State JoinWork::begin() {
    for (Input *input : {&video, &audio}) {
        if (input->hasWaiting)
            continue;
        if (auto state = shortfall(*input))
            return *state;
        return fail(input->what + (input->type == AVMEDIA_TYPE_VIDEO
                                       ? QStringLiteral(" hold no picture")
                                       : QStringLiteral(" hold no sound")));
    }
    if (video.codec->width <= 0 || video.codec->height <= 0)
        return fail(QStringLiteral("the picture's segments do not say the picture's size"));
    origin = AV_NOPTS_VALUE;
    for (const Input *input : {&video, &audio}) {
        if (input->start != AV_NOPTS_VALUE && (origin == AV_NOPTS_VALUE || input->start < origin))
            origin = input->start;
    }
    if (origin == AV_NOPTS_VALUE)
        origin = 0;
    if (const int code = avformat_alloc_output_context2(&muxer, nullptr, "mp4", nullptr); code < 0)
        return fail(QStringLiteral("no MP4 muxer: ") + avError(code));
    if (State state = addTrack(video, QStringLiteral("the picture")); state != State::Running)
        return state;
    if (State state = addTrack(audio, QStringLiteral("the sound")); state != State::Running)
        return state;
    text.addTo(muxer);
    // The picture's first frame, moved as its packets are: the subtitles count from there.
    const int64_t pictureShown = video.shown != AV_NOPTS_VALUE ? video.shown : video.start;
    textStart = pictureShown != AV_NOPTS_VALUE
                    ? av_rescale_q(pictureShown - origin, AV_TIME_BASE_Q, kTextTime)
                    : 0;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    muxer->pb = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, &output, nullptr,
                                            &OutputFile::write, &OutputFile::seek)
                       : nullptr;
    if (!muxer->pb) {
        av_free(buffer);
        return fail(QStringLiteral("out of memory"));
    }
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int code = avformat_write_header(muxer, nullptr); code < 0)
        return failed(QStringLiteral("The MP4 cannot be started"), code);
    return State::Running;
}

TrackJoin::State JoinWork::addTrack(Input &input, const QString &what) {
    const AVCodecParameters *codec = input.codec;
    if (avformat_query_codec(muxer->oformat, codec->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        return fail(QStringLiteral("MP4 does not take the codec of %1 (%2)")
                        .arg(what, QString::fromUtf8(avcodec_get_name(codec->codec_id))));
    }
    AVStream *track = avformat_new_stream(muxer, nullptr);
    if (!track)
        return fail(QStringLiteral("out of memory"));
    if (const int code = avcodec_parameters_copy(track->codecpar, codec); code < 0)
        return failed(QStringLiteral("the codec of ") + what, code);
    // The MP4 muxer picks the sample entry for the codec; the container's own tag is meaningless
    // here.
    track->codecpar->codec_tag = 0;
    track->time_base = input.waitingBase;
    input.outStream = track->index;
    return State::Running;
}

TrackJoin::State JoinWork::writeOne() {
    Input *next = nullptr;
    if (video.hasWaiting && audio.hasWaiting) {
        // Packets go in in time order, so the muxer's interleaving holds next to nothing.
        const bool videoFirst =
            video.when() == AV_NOPTS_VALUE || audio.when() == AV_NOPTS_VALUE ||
            av_compare_ts(video.when(), video.waitingBase, audio.when(), audio.waitingBase) <= 0;
        next = videoFirst ? &video : &audio;
    } else if (video.hasWaiting || audio.hasWaiting) {
        next = video.hasWaiting ? &video : &audio;
    }
    if (!next) {
        for (const Input *input : {&video, &audio}) {
            if (auto state = shortfall(*input))
                return *state;
        }
        if (auto state = writeCues(kAllCues, kTextTime))
            return *state;
        if (const int code = av_write_trailer(muxer); code < 0)
            return failed(QStringLiteral("The MP4 cannot be finished"), code);
        if (!output.error().isEmpty())
            return failed({}, 0);
        return State::Joined;
    }
    AVPacket *packet = next->waiting;
    const int64_t shift = av_rescale_q(origin, AV_TIME_BASE_Q, next->waitingBase);
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= shift;
    if (const int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        at != AV_NOPTS_VALUE) {
        if (auto state = writeCues(at, next->waitingBase)) {
            av_packet_unref(packet);
            return *state;
        }
    }
    av_packet_rescale_ts(packet, next->waitingBase, muxer->streams[next->outStream]->time_base);
    packet->stream_index = next->outStream;
    packet->pos = -1;
    next->hasWaiting = false;
    // Straight to the muxer: the packets already come in time order, and the interleaving queue
    // would hold a track's packets for as long as the other has none (up to 10 s of picture, a
    // quarter of a GiB in a high-rate stream) and then write them in one long burst.
    const int code = av_write_frame(muxer, packet);
    av_packet_unref(packet);
    if (code < 0)
        return failed(QStringLiteral("The tracks cannot be joined"), code);
    ++next->written;
    return State::Running;
}

// The cues whose time in the output is not after `until` (in `base`, on the output's timeline;
// kAllCues: all that are left), so that the muxer gets every track's packets in time order.
//
// Cues outside the picture's time would have the film run on without a picture: they are left out
// and counted (the .vtt beside the output keeps them), and a cue still shown where the picture
// ends stops there. That end is known once the picture's last packet is in, after the cues before
// it are written: a cue written then is cut by an empty sample, and every cue left starts later.
std::optional<TrackJoin::State> JoinWork::writeCues(int64_t until, AVRational base) {
    const std::optional<int64_t> end = pictureEnd();
    if (end && textShownFrom < *end && *end < textShownUntil && text.cutsAtTheEnd()) {
        if (auto state = writeText(text.blank(), *end, *end))
            return state;
    }
    while (AVPacket *cue = text.nextCue()) {
        const int64_t at = textStart + cue->pts;
        if (end && at >= *end) {
            av_packet_unref(cue);
            text.skipRest();
            return std::nullopt;
        }
        if (until != kAllCues && av_compare_ts(at, kTextTime, until, base) > 0) {
            av_packet_unref(cue);
            return std::nullopt;
        }
        if (at + cue->duration <= textStart) {
            text.skipCue();
            continue;
        }
        const int64_t shownUntil = end ? std::min(at + cue->duration, *end) : at + cue->duration;
        if (auto state = writeText(cue, at, shownUntil))
            return state;
        if (!text.kept())
            return std::nullopt;
        text.dropCue();
    }
    return std::nullopt;
}

// Where the picture's track ends on the output's timeline, in kTextTime: the end of its last
// packet, once that is in.
std::optional<int64_t> JoinWork::pictureEnd() const {
    if (!video.ended || video.hasWaiting || video.end == AV_NOPTS_VALUE)
        return std::nullopt;
    return av_rescale_q(video.end - origin, AV_TIME_BASE_Q, kTextTime);
}

// One sample of the text track, shown from `from` to `to` (kTextTime, on the output's timeline).
// A sample the muxer refuses ends the text track there; the join goes on.
std::optional<TrackJoin::State> JoinWork::writeText(AVPacket *sample, int64_t from, int64_t to) {
    const QString at = seconds(from - textStart, kTextTime);
    if (!sample) {
        text.leaveOut(QStringLiteral("the subtitles stop at %1 s (out of memory)").arg(at));
        return std::nullopt;
    }
    sample->pts = sample->dts = from;
    sample->duration = to - from;
    av_packet_rescale_ts(sample, kTextTime, muxer->streams[text.outStream()]->time_base);
    sample->stream_index = text.outStream();
    const int code = av_write_frame(muxer, sample);
    av_packet_unref(sample);
    if (code < 0 && !output.error().isEmpty())
        return failed({}, code);
    if (code < 0) {
        text.leaveOut(QStringLiteral("the subtitles stop at %1 s (%2)").arg(at, avError(code)));
        return std::nullopt;
    }
    textShownFrom = from;
    textShownUntil = to;
    return std::nullopt;
}

// One bounded piece of work: a call into a demuxer (which reads at most kCallBytes), a cue of the
// subtitles, the MP4's header, or one packet written (with the cues due before it).
TrackJoin::State JoinWork::work() {
    for (Input *input : {&video, &audio}) {
        if (!input->ended && !input->hasWaiting)
            return readOne(*input);
    }
    if (!muxer && !text.ready()) {
        text.readOne();
        return State::Running;
    }
    if (!muxer)
        return begin();
    return writeOne();
}

namespace {

// The join by libavformat. The segment files are read in turn, without being joined on disk
// first, a run of them to a demuxer (FileSequence): MPEG-TS segments as the one stream they are
// pieces of, the media segments of a fragmented MP4 with their initialisation section, so that a
// track goes on across a discontinuity, on another stream id or under another initialisation
// section, and packed audio goes where the timestamp in its ID3 tag says. Memory stays bounded,
// whatever the input: one packet of each input waits to be written, the one that comes first in
// time goes first, and no call into a demuxer reads more than 16 MiB (a frame larger than that
// fails the join).
class FfmpegTrackJoin final : public TrackJoin {
public:
    FfmpegTrackJoin(QFile &output, const QString &outputPath, const QStringList &videoFiles,
                    const QStringList &audioFiles, const TextTrack &text)
        : m_work(output, outputPath, videoFiles, audioFiles, text) {}

    State start() override {
        if (State state = m_work.openRun(m_work.video); state != State::Running)
            return state;
        return m_work.openRun(m_work.audio);
    }

    State step(std::chrono::milliseconds budget) override {
        QElapsedTimer timer;
        timer.start();
        State state = State::Running;
        do
            state = m_work.work();
        while (state == State::Running && timer.elapsed() < budget.count());
        return state;
    }

    QString reason() const override { return m_work.reason; }
    QString textTrackLeftOut() const override { return m_work.text.leftOut(); }
    qsizetype cuesLeftOut() const override { return m_work.text.cuesLeftOut(); }

    qsizetype filesRead() const override {
        return m_work.video.files.done() + m_work.audio.files.done();
    }

private:
    JoinWork m_work;
};

// How much finding a track's first time may read of its files, heads looked at included: a
// demuxer's header and the first frames of any stream, far from a segment of a high-rate one.
constexpr qint64 kFirstTimeBytes = 4 * 1024 * 1024;

// The track's first frame as the join shows it: the same runs, the same first packet.
std::optional<qint64> firstTime(const QStringList &files, bool picture) {
    QFile nowhere;
    JoinWork work(nowhere, {}, picture ? files : QStringList(), picture ? QStringList() : files,
                  {});
    Input &input = picture ? work.video : work.audio;
    input.files.limitTotal(kFirstTimeBytes);
    TrackJoin::State state = work.openRun(input);
    while (state == TrackJoin::State::Running && !input.hasWaiting && !input.ended)
        state = work.readOne(input);
    const int64_t shown = input.shown != AV_NOPTS_VALUE ? input.shown : input.start;
    if (!input.hasWaiting || shown == AV_NOPTS_VALUE)
        return std::nullopt;
    // On the clock's own turn, as the files give it: the demuxer may have moved it by one.
    const int64_t turn = int64_t(1) << kMpegTimeBits;
    const int64_t ticks = av_rescale_q(shown, AV_TIME_BASE_Q, kMpegTime) % turn;
    return ticks < 0 ? ticks + turn : ticks;
}

// FFmpeg's log level is the process's: set once, as the module is loaded. The run's log tells
// what matters in a line of its own.
const bool kQuiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

} // namespace

extern "C" VORL_TRACK_JOIN_EXPORT int vorl_track_join_interface() {
    return kTrackJoinInterface;
}

extern "C" VORL_TRACK_JOIN_EXPORT TrackJoin *
vorl_make_track_join(QFile &output, const QString &outputPath, const QStringList &videoFiles,
                     const QStringList &audioFiles, const TextTrack &text) {
    return new FfmpegTrackJoin(output, outputPath, videoFiles, audioFiles, text);
}

extern "C" VORL_TRACK_JOIN_EXPORT qint64 vorl_find_first_time(const QStringList &files,
                                                               bool picture) {
    try {
        return firstTime(files, picture).value_or(-1);
    } catch (...) {
        // Nothing crosses the module's edge; a time not found is what the caller expects.
        return -1;
    }
}
static_assert(std::is_same_v<decltype(vorl_find_first_time), FindFirstTime>);
