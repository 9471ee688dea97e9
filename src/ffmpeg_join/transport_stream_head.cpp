#include "transport_stream_head.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace {

constexpr int kIoBufferBytes = 32 * 1024;

// Frames are presented out of their order of decoding a few at a time: a time that far before the
// latest one can still belong to the stream.
constexpr int64_t kReorder = 90000;
// The packets of a stream's kind follow each other closely; the files of a run, by a segment at
// most where the demuxer has not yet given the packets of the one before. HLS segments last a few
// seconds: a step longer than this is the stream starting over somewhere else.
constexpr int64_t kLongestStep = 30 * 90000;

struct HeadReader {
    QFile &file;
    qint64 left;
    qint64 read = 0;
};

int readHead(void *opaque, uint8_t *buffer, int size) {
    auto *head = static_cast<HeadReader *>(opaque);
    if (head->left <= 0)
        return AVERROR_EOF;
    const qint64 got =
        head->file.read(reinterpret_cast<char *>(buffer), std::min<qint64>(size, head->left));
    if (got < 0)
        return AVERROR(EIO);
    if (got == 0)
        return AVERROR_EOF;
    head->left -= got;
    head->read += got;
    return int(got);
}

struct FormatClose {
    void operator()(AVFormatContext *format) const { avformat_close_input(&format); }
};
struct IoFree {
    void operator()(AVIOContext *io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

bool listed(const AVFormatContext *format, unsigned index) {
    for (unsigned i = 0; i < format->nb_programs; ++i) {
        const AVProgram *program = format->programs[i];
        if (std::find(program->stream_index, program->stream_index + program->nb_stream_indexes,
                      index) != program->stream_index + program->nb_stream_indexes)
            return true;
    }
    return false;
}

// Other kinds' streams are skipped unread: a picture's frames come in large packets.
void discardOtherKinds(AVFormatContext *format, AVMediaType type, const QList<int> &knownIds) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *stream = format->streams[i];
        const AVMediaType kind = stream->codecpar->codec_type;
        if (kind != type && kind != AVMEDIA_TYPE_UNKNOWN && !knownIds.contains(stream->id))
            stream->discard = AVDISCARD_ALL;
    }
}

void takeFirstTime(AVFormatContext *format, AVMediaType type, const QList<int> &knownIds,
                   TransportStreamHead &head) {
    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    discardOtherKinds(format, type, knownIds);
    while (packet && av_read_frame(format, packet.get()) >= 0) {
        AVStream *stream = format->streams[packet->stream_index];
        const AVMediaType kind = stream->codecpar->codec_type;
        const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        av_packet_unref(packet.get());
        // A stream no program lists may be a packet's bytes taken for another's by a resync in
        // the middle of a packet: only the ids the run knows are believed without a listing.
        if (knownIds.contains(stream->id) || (kind == type && listed(format, stream->index))) {
            if (time == AV_NOPTS_VALUE)
                continue;
            head.time = av_rescale_q(time, stream->time_base, kMpegTime);
            return;
        }
        discardOtherKinds(format, type, knownIds);
    }
}

void takeStreams(const AVFormatContext *format, TransportStreamHead &head) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (!listed(format, i))
            continue;
        const AVStream *stream = format->streams[i];
        head.streams.append({stream->id, stream->codecpar->codec_type, stream->codecpar->codec_id});
        head.listsStreams = true;
    }
}

} // namespace

std::optional<bool> looksLikeTransportStream(const QByteArray &head) {
    if (head.size() < kContainerProbeBytes)
        return std::nullopt;
    QByteArray padded = head;
    padded.append(AVPROBE_PADDING_SIZE, '\0');
    AVProbeData data{};
    data.filename = "";
    data.buf = reinterpret_cast<unsigned char *>(padded.data());
    data.buf_size = int(head.size());
    int score = 0;
    const AVInputFormat *format = av_probe_input_format3(&data, 1, &score);
    if (!format || score <= AVPROBE_SCORE_RETRY)
        return std::nullopt;
    return format == av_find_input_format("mpegts");
}

TransportStreamHead readTransportStreamHead(QFile &file, AVMediaType type,
                                            const QList<int> &knownIds, qint64 maxBytes) {
    TransportStreamHead head;
    const qint64 start = file.pos();
    const QByteArray first = file.read(std::min<qint64>(kContainerProbeBytes, maxBytes));
    head.bytesRead = first.size();
    if (looksLikeTransportStream(first) == false) {
        head.otherContainer = true;
        return head;
    }
    if (!file.seek(start))
        return head;
    HeadReader reader{file, maxBytes};
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    const std::unique_ptr<AVIOContext, IoFree> io(
        buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, &reader, &readHead, nullptr, nullptr)
               : nullptr);
    if (!io) {
        av_free(buffer);
        return head;
    }
    AVFormatContext *opened = avformat_alloc_context();
    if (!opened)
        return head;
    opened->pb = io.get();
    opened->io_open = refuseToOpen;
    // The packets as the files carry them, each with its own time: no parser joins or splits
    // frames, nothing fills in a time that is not there.
    opened->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", "mpegts", 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    av_dict_set_int(&options, "probesize", std::max<qint64>(maxBytes, 32), 0);
    const int code =
        avformat_open_input(&opened, nullptr, av_find_input_format("mpegts"), &options);
    av_dict_free(&options);
    const std::unique_ptr<AVFormatContext, FormatClose> format(code >= 0 ? opened : nullptr);
    if (format) {
        takeFirstTime(format.get(), type, knownIds, head);
        takeStreams(format.get(), head);
    }
    head.bytesRead += reader.read;
    return head;
}

bool TransportStreamRun::goesOnWith(const TransportStreamHead &head) const {
    if (head.otherContainer)
        return false;
    if (head.listsStreams && !m_streams.isEmpty()) {
        for (const ListedStream &stream : m_streams) {
            const auto listed = std::find_if(
                head.streams.cbegin(), head.streams.cend(),
                [&stream](const ListedStream &other) { return other.id == stream.id; });
            if (listed == head.streams.cend())
                return false;
            if (listed->codec != AV_CODEC_ID_NONE && stream.codec != AV_CODEC_ID_NONE &&
                listed->codec != stream.codec)
                return false;
        }
        const QList<int> known = ids();
        for (const ListedStream &listed : head.streams) {
            if (listed.type == m_type && !known.contains(listed.id))
                return false;
        }
    }
    if (head.time == AV_NOPTS_VALUE || m_latest == AV_NOPTS_VALUE)
        return true;
    const int64_t time = nearestTurn(head.time, m_latest, kMpegTimeBits);
    return time >= m_latest - kReorder && time <= m_latest + kLongestStep;
}

void TransportStreamRun::take(const TransportStreamHead &head) {
    if (head.otherContainer)
        return;
    for (const ListedStream &listed : head.streams) {
        if (listed.type == m_type)
            passed(listed.id, listed.codec, AV_NOPTS_VALUE);
    }
    if (head.time != AV_NOPTS_VALUE)
        reach(head.time);
}

void TransportStreamRun::passed(int id, AVCodecID codec, int64_t time) {
    const auto known = std::find_if(m_streams.begin(), m_streams.end(),
                                    [id](const ListedStream &stream) { return stream.id == id; });
    if (known == m_streams.end())
        m_streams.append({id, m_type, codec});
    else if (known->codec == AV_CODEC_ID_NONE)
        known->codec = codec;
    if (time != AV_NOPTS_VALUE)
        reach(time);
}

QList<int> TransportStreamRun::ids() const {
    QList<int> ids;
    for (const ListedStream &stream : m_streams)
        ids.append(stream.id);
    return ids;
}

void TransportStreamRun::reach(int64_t time) {
    if (m_latest == AV_NOPTS_VALUE)
        m_latest = time;
    else
        m_latest = std::max(m_latest, nearestTurn(time, m_latest, kMpegTimeBits));
}
