#include "media/track_join.h"

#include "files/no_follow_file.h"
#include "files/write_all.h"

#include <QElapsedTimer>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <cstdio>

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

// Any file a demuxer would open beside its input is refused.
int refuseToOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

// The files of one track, read one after the other as one stream.
class FileSequence {
public:
    explicit FileSequence(const QStringList &files) : m_files(files) {}

    int read(uint8_t *buffer, int size) {
        for (;;) {
            if (!m_current.isOpen()) {
                if (m_done == m_files.size())
                    return AVERROR_EOF;
                m_error = openFileToRead(m_current, m_files[m_done]);
                if (!m_error.isEmpty())
                    return AVERROR(EIO);
            }
            const qint64 got = m_current.read(reinterpret_cast<char *>(buffer), size);
            if (got > 0)
                return int(got);
            if (got < 0) {
                m_error = QStringLiteral("Cannot read %1: %2")
                              .arg(m_files[m_done], m_current.errorString());
                return AVERROR(EIO);
            }
            m_current.close();
            ++m_done;
        }
    }

    static int read(void *opaque, uint8_t *buffer, int size) {
        return static_cast<FileSequence *>(opaque)->read(buffer, size);
    }

    qsizetype done() const { return m_done; }
    const QString &error() const { return m_error; }

private:
    QStringList m_files;
    qsizetype m_done = 0;
    QFile m_current;
    QString m_error;
};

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

// One input: its files, the demuxer on them, the track taken from it and the packet that waits
// for its turn.
struct Input {
    explicit Input(const QStringList &files) : files(files) {}
    ~Input() {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_packet_free(&waiting);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    FileSequence files;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    int stream = -1;
    int outStream = -1;
    AVPacket *waiting = av_packet_alloc();
    bool hasWaiting = false;
    bool ended = false;

    AVStream *track() const { return format->streams[stream]; }
    // Where a packet stands in time: its decoding time, else its presentation time.
    int64_t when() const { return waiting->dts != AV_NOPTS_VALUE ? waiting->dts : waiting->pts; }
};

// The picture's size, which the MP4's header needs: an MP4 segment's initialisation section says
// it; in MPEG-TS only the picture's parameter sets do, which the demuxer's parser has read once
// the first packet is in.
bool takePictureSize(const Input &input) {
    AVCodecParameters *codec = input.track()->codecpar;
    if (codec->width > 0 && codec->height > 0)
        return true;
    const AVCodecParserContext *parser = av_stream_get_parser(input.track());
    if (!parser || parser->width <= 0 || parser->height <= 0)
        return false;
    codec->width = parser->width;
    codec->height = parser->height;
    return true;
}

} // namespace

struct TrackJoin::Impl {
    Impl(QFile &file, const QString &path, const QStringList &videoFiles,
         const QStringList &audioFiles)
        : output(file, path), video(videoFiles), audio(audioFiles) {}
    ~Impl() {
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
    // A demuxing failure: a segment file that could not be read says why itself.
    State readFailed(const Input &input, const QString &what, int code) {
        return fail(input.files.error().isEmpty() ? what + QStringLiteral(": ") + avError(code)
                                                  : input.files.error());
    }

    State open(Input &input, AVMediaType type, const QString &what);
    State begin();
    State addTrack(Input &input, const QString &what);
    bool refill(Input &input, State &state);
    State copyOne();

    OutputFile output;
    Input video;
    Input audio;
    AVFormatContext *muxer = nullptr;
    bool begun = false;
    // The earlier of the two inputs' starts, in AV_TIME_BASE: the file starts there, and both
    // tracks keep their places relative to each other (an MPEG-TS stream rarely starts at 0).
    int64_t origin = 0;
    QString reason;
};

TrackJoin::State TrackJoin::Impl::open(Input &input, AVMediaType type, const QString &what) {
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
    int code = avformat_open_input(&input.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (code < 0)
        return readFailed(input, what + QStringLiteral(" are in no container an MP4 is made from"),
                          code);
    // The sound's parameters are looked for by decoding a few of its frames, which are small. Not
    // the picture's: the stream info decodes up to 7 of its frames in one call, and one frame of a
    // high-rate picture takes tens of ms. A stream copy needs no decoded picture.
    if (type != AVMEDIA_TYPE_VIDEO && (code = avformat_find_stream_info(input.format, nullptr)) < 0)
        return readFailed(input, what + QStringLiteral(" cannot be read"), code);
    input.stream = av_find_best_stream(input.format, type, -1, -1, nullptr, 0);
    if (input.stream < 0)
        return fail(what + (type == AVMEDIA_TYPE_VIDEO ? QStringLiteral(" hold no picture")
                                                       : QStringLiteral(" hold no sound")));
    return State::Running;
}

// The first packet of each input, then the MP4's header. The first picture frame is the most
// costly one to read (every buffer it passes through is new), so this takes a slice of its own.
TrackJoin::State TrackJoin::Impl::begin() {
    begun = true;
    State state = State::Running;
    if (!refill(video, state) || !refill(audio, state))
        return state;
    if (!takePictureSize(video))
        return fail(QStringLiteral("the picture's segments do not say the picture's size"));
    origin = AV_NOPTS_VALUE;
    for (const Input *input : {&video, &audio}) {
        const AVStream *track = input->track();
        if (track->start_time == AV_NOPTS_VALUE)
            continue;
        const int64_t start = av_rescale_q(track->start_time, track->time_base, AV_TIME_BASE_Q);
        if (origin == AV_NOPTS_VALUE || start < origin)
            origin = start;
    }
    if (origin == AV_NOPTS_VALUE)
        origin = 0;
    if (const int code = avformat_alloc_output_context2(&muxer, nullptr, "mp4", nullptr); code < 0)
        return fail(QStringLiteral("no MP4 muxer: ") + avError(code));
    if (state = addTrack(video, QStringLiteral("the picture")); state != State::Running)
        return state;
    if (state = addTrack(audio, QStringLiteral("the sound")); state != State::Running)
        return state;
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

TrackJoin::State TrackJoin::Impl::addTrack(Input &input, const QString &what) {
    const AVCodecParameters *codec = input.track()->codecpar;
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
    track->time_base = input.track()->time_base;
    input.outStream = track->index;
    return State::Running;
}

// Makes the next packet of `input`'s track wait for its turn, unless the input has ended.
bool TrackJoin::Impl::refill(Input &input, State &state) {
    while (!input.ended && !input.hasWaiting) {
        const int code = av_read_frame(input.format, input.waiting);
        if (code == AVERROR_EOF) {
            input.ended = true;
        } else if (code < 0) {
            state = readFailed(input, QStringLiteral("The segments cannot be read"), code);
            return false;
        } else if (input.waiting->stream_index == input.stream) {
            input.hasWaiting = true;
        } else {
            av_packet_unref(input.waiting);
        }
    }
    return true;
}

TrackJoin::State TrackJoin::Impl::copyOne() {
    State state = State::Running;
    if (!refill(video, state) || !refill(audio, state))
        return state;
    Input *next = nullptr;
    if (video.hasWaiting && audio.hasWaiting) {
        // Packets go in in time order, so the muxer's interleaving holds next to nothing.
        const bool videoFirst = video.when() == AV_NOPTS_VALUE || audio.when() == AV_NOPTS_VALUE ||
                                av_compare_ts(video.when(), video.track()->time_base, audio.when(),
                                              audio.track()->time_base) <= 0;
        next = videoFirst ? &video : &audio;
    } else if (video.hasWaiting || audio.hasWaiting) {
        next = video.hasWaiting ? &video : &audio;
    }
    if (!next) {
        if (const int code = av_write_trailer(muxer); code < 0)
            return failed(QStringLiteral("The MP4 cannot be finished"), code);
        if (!output.error().isEmpty())
            return failed({}, 0);
        return State::Joined;
    }
    AVPacket *packet = next->waiting;
    const int64_t shift = av_rescale_q(origin, AV_TIME_BASE_Q, next->track()->time_base);
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= shift;
    av_packet_rescale_ts(packet, next->track()->time_base,
                         muxer->streams[next->outStream]->time_base);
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
    return State::Running;
}

TrackJoin::TrackJoin(QFile &output, const QString &outputPath, const QStringList &videoFiles,
                     const QStringList &audioFiles)
    : d(std::make_unique<Impl>(output, outputPath, videoFiles, audioFiles)) {}

TrackJoin::~TrackJoin() = default;

TrackJoin::State TrackJoin::start() {
    av_log_set_level(AV_LOG_QUIET); // the log tells what matters in a line of its own
    if (State state =
            d->open(d->video, AVMEDIA_TYPE_VIDEO, QStringLiteral("the picture's segments"));
        state != State::Running)
        return state;
    return d->open(d->audio, AVMEDIA_TYPE_AUDIO, QStringLiteral("the sound's segments"));
}

TrackJoin::State TrackJoin::step(std::chrono::milliseconds budget) {
    if (!d->begun)
        return d->begin();
    QElapsedTimer timer;
    timer.start();
    State state = State::Running;
    while (state == State::Running && timer.elapsed() < budget.count())
        state = d->copyOne();
    return state;
}

QString TrackJoin::reason() const {
    return d->reason;
}

qsizetype TrackJoin::filesRead() const {
    return d->video.files.done() + d->audio.files.done();
}
