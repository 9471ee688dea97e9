#include "track_input.h"

#include "ffmpeg_common.h"
#include "media_heads/packed_audio_time.h"
#include "transport_stream_head.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

// The containers HLS segments come in; never the HLS reader or any demuxer that opens files of
// its own (concat, image sequences): what goes in are our downloads alone.
constexpr char kDemuxers[] = "mpegts,mov,mp4,aac,ac3,eac3,mp3";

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

} // namespace

TrackInput::TrackInput(const QStringList &files, AVMediaType type, JoinFailure &failure)
    : files(files, type), type(type),
      what(type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("the picture's segments")
                                      : QStringLiteral("the sound's segments")),
      m_failure(failure) {}

TrackInput::~TrackInput() {
    closeRun();
    avcodec_parameters_free(&codec);
    av_packet_free(&waiting);
}

void TrackInput::closeRun() {
    avformat_close_input(&format);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    stream = -1;
    packets.clear();
}

// What went wrong in a call into a demuxer, if anything did: a segment file that could not be
// read says why itself; a call that read more than any `unit` can hold is cut short.
std::optional<TrackInput::State> TrackInput::readFailed(const QString &unit,
                                                        const QString &sentence, int code) {
    if (files.overLimit())
        return m_failure.fail(QStringLiteral("%1 hold more than %2 MiB in one %3")
                                  .arg(what)
                                  .arg(kCallMegabytes)
                                  .arg(unit));
    if (!files.error().isEmpty())
        return m_failure.fail(files.error());
    if (code < 0 && code != AVERROR_EOF)
        return m_failure.fail(sentence + QStringLiteral(": ") + avError(code));
    return std::nullopt;
}

TrackInput::State TrackInput::openRun() {
    const bool first = !codec;
    // Whether the run goes on across files must be known before its demuxer reads across them:
    // FFmpeg's probe of their head says it, until a run was MPEG-TS (below).
    if (!container && files.nextRunIsTransportStream())
        container = av_find_input_format("mpegts");
    files.beginRun(container != nullptr);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, &files, &FileSequence::read,
                                     nullptr, nullptr)
                : nullptr;
    if (!io) {
        av_free(buffer);
        return m_failure.fail(QStringLiteral("out of memory"));
    }
    format = avformat_alloc_context();
    if (!format)
        return m_failure.fail(QStringLiteral("out of memory"));
    format->pb = io;
    format->io_open = refuseToOpen;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", kDemuxers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // How much is read in one call to find the streams (and the sound's parameters): a parameter
    // set comes at a segment's start.
    av_dict_set(&options, "probesize", "1048576", 0);
    files.beginCall();
    int code = avformat_open_input(&format, nullptr, container, &options);
    av_dict_free(&options);
    if (code < 0) {
        if (auto state = readFailed(QStringLiteral("header"), {}, 0))
            return *state;
        return m_failure.fail(what + QStringLiteral(" are in no container an MP4 is made from: ") +
                              avError(code));
    }
    // The sound's parameters are looked for by decoding a few of its frames, which are small. Not
    // the picture's: the stream info decodes up to 7 of its frames in one call, and one frame of a
    // high-rate picture takes tens of ms. A stream copy needs no decoded picture.
    if (type != AVMEDIA_TYPE_VIDEO) {
        files.beginCall();
        code = avformat_find_stream_info(format, nullptr);
        if (auto state = readFailed(QStringLiteral("header"),
                                    what + QStringLiteral(" cannot be read"), code))
            return *state;
    }
    if (first && av_find_best_stream(format, type, -1, -1, nullptr, 0) < 0)
        return m_failure.fail(what + (type == AVMEDIA_TYPE_VIDEO
                                          ? QStringLiteral(" hold no picture")
                                          : QStringLiteral(" hold no sound")));
    const QByteArray demuxer = format->iformat->name;
    mp4 = demuxer.startsWith("mov,");
    // Probing every segment costs more than reading it; the MPEG-TS demuxer checks its packets'
    // sync bytes itself, so a segment in another container still fails to open. Any other
    // demuxer could take foreign bytes for its own: those segments are probed each.
    if (demuxer == "mpegts")
        container = format->iformat;
    packedAudio = demuxer == "aac" || demuxer == "mp3" || demuxer == "ac3" || demuxer == "eac3";
    runTime = packedAudio ? packedAudioTime(format) : AV_NOPTS_VALUE;
    // The AC-3 demuxers pass the ID3 tag over without a word of its frames.
    if (runTime == AV_NOPTS_VALUE && (demuxer == "ac3" || demuxer == "eac3"))
        runTime = packedAudioTimeInTag(files.runHead()).value_or(AV_NOPTS_VALUE);
    return State::Running;
}

// The packets of the track's type the run held, against those it gave: an MP4 demuxer indexes
// every sample, and passes over those it cannot read (data kept in another file).
TrackInput::State TrackInput::endRun() {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *runStream = format->streams[i];
        if (runStream->codecpar->codec_type != type)
            continue;
        const qint64 read = i < packets.size() ? packets[i] : 0;
        held += mp4 ? std::max<qint64>(read, avformat_index_get_entries_count(runStream)) : read;
    }
    if (files.cutShort())
        return m_failure.fail(
            QStringLiteral("%1 end before their end in %2").arg(what, files.runName()));
    closeRun();
    if (files.atEnd())
        ended = true;
    return State::Running;
}

TrackInput::State TrackInput::readOne(int64_t pictureStart) {
    if (!format) {
        if (files.atEnd()) {
            ended = true;
            return State::Running;
        }
        return openRun();
    }
    files.beginCall();
    const int code = av_read_frame(format, waiting);
    if (auto state = readFailed(QStringLiteral("frame"),
                                QStringLiteral("The segments cannot be read"), code)) {
        av_packet_unref(waiting);
        return *state;
    }
    if (code == AVERROR_EOF)
        return endRun();
    AVStream *read = format->streams[waiting->stream_index];
    if (read->codecpar->codec_type != type) {
        // Nothing of another track is kept in memory, nor parsed.
        read->discard = AVDISCARD_ALL;
        av_packet_unref(waiting);
        return State::Running;
    }
    if (packets.size() <= size_t(read->index))
        packets.resize(size_t(read->index) + 1);
    ++packets[size_t(read->index)];
    return take(read, pictureStart);
}

// The packet read becomes the one that waits, on the track's timeline.
TrackInput::State TrackInput::take(AVStream *read, int64_t pictureStart) {
    AVPacket *packet = waiting;
    if (stream < 0) {
        if (type == AVMEDIA_TYPE_VIDEO)
            takePictureSize(read);
        if (!codec) {
            codec = avcodec_parameters_alloc();
            if (!codec)
                return m_failure.fail(QStringLiteral("out of memory"));
            if (const int code = avcodec_parameters_copy(codec, read->codecpar); code < 0)
                return m_failure.failed(QStringLiteral("the codec of ") + what, code);
        } else if (const QString changed = change(codec, read->codecpar); !changed.isEmpty()) {
            return m_failure.fail(
                QStringLiteral("%1 change their %2 in %3").arg(what, changed, files.runName()));
        }
        stream = read->index;
        // Packed audio counts from 0 in every segment: it goes where its timestamp says, else
        // right after the run before. An MPEG-2 timestamp turns over every 26.5 hours, which a
        // demuxer follows within a run only: across runs, the time nearest the track's so far.
        const int64_t first = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        offset = 0;
        const int64_t near = end != AV_NOPTS_VALUE ? end : pictureStart;
        if (packedAudio && first != AV_NOPTS_VALUE) {
            if (runTime != AV_NOPTS_VALUE) {
                const int64_t at =
                    near == AV_NOPTS_VALUE
                        ? runTime
                        : nearestTurn(runTime, av_rescale_q(near, AV_TIME_BASE_Q, kMpegTime), 33);
                offset = av_rescale_q(at, kMpegTime, read->time_base) - first;
            } else if (end != AV_NOPTS_VALUE) {
                offset = av_rescale_q(end, AV_TIME_BASE_Q, read->time_base) - first;
            }
        } else if (first != AV_NOPTS_VALUE && end != AV_NOPTS_VALUE && read->pts_wrap_bits < 63) {
            offset = nearestTurn(first, av_rescale_q(end, AV_TIME_BASE_Q, read->time_base),
                                 read->pts_wrap_bits) -
                     first;
        }
        if (start == AV_NOPTS_VALUE) {
            const int64_t from =
                !packedAudio && read->start_time != AV_NOPTS_VALUE ? read->start_time : first;
            if (from != AV_NOPTS_VALUE)
                start = av_rescale_q(from + offset, read->time_base, AV_TIME_BASE_Q);
        }
    } else if (read->index != stream) {
        av_packet_unref(packet);
        return m_failure.fail(QStringLiteral("%1 hold two tracks of a kind at once in %2")
                                  .arg(what, files.runName()));
    }
    if (const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        time != AV_NOPTS_VALUE)
        files.passed(read->id, read->codecpar->codec_id,
                     av_rescale_q(time, read->time_base, kMpegTime));
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += offset;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += offset;
    if (const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        at != AV_NOPTS_VALUE) {
        if (shown == AV_NOPTS_VALUE)
            shown = av_rescale_q(at, read->time_base, AV_TIME_BASE_Q);
        const int64_t until = av_rescale_q(at + packet->duration, read->time_base, AV_TIME_BASE_Q);
        end = end == AV_NOPTS_VALUE ? until : std::max(end, until);
    }
    waitingBase = read->time_base;
    hasWaiting = true;
    return State::Running;
}
