#include "text_input.h"

#include "ffmpeg_common.h"
#include "files/no_follow_file.h"
#include "transport_stream_head.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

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
// The text track's time base, as fine as any other track's, but no finer than this: a gap between
// two cues is one sample, of at most 2^31 units (over 3 hours at this rate).
constexpr int kFinestTextRate = 192000;

// The language as the MP4 keeps it, when it is one: three small letters.
QByteArray languageCode(const QString &language) {
    const QByteArray code = language.toLatin1().toLower();
    const bool letters =
        std::all_of(code.cbegin(), code.cend(), [](char c) { return c >= 'a' && c <= 'z'; });
    return code.size() == 3 && letters ? code : QByteArray();
}

} // namespace

QString seconds(int64_t time, AVRational base) {
    return QString::number(double(av_rescale_q(time, base, kTextTime)) / 1000.0, 'f', 3);
}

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
