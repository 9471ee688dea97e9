#include "join_work.h"

#include "ffmpeg_common.h"

#include <algorithm>
#include <cstdint>

namespace {

// What writeCues is given to write every cue that is left.
constexpr int64_t kAllCues = INT64_MAX;

} // namespace

JoinWork::~JoinWork() {
    if (muxer) {
        if (muxer->pb) {
            av_freep(&muxer->pb->buffer);
            avio_context_free(&muxer->pb);
        }
        avformat_free_context(muxer);
    }
}

// Packets of the track's type that never reached the output.
std::optional<TrackJoin::State> JoinWork::shortfall(const TrackInput &input) {
    if (input.written >= input.held)
        return std::nullopt;
    return failure.fail(QStringLiteral("%1 hold %2 packets, of which %3 could be read")
                            .arg(input.what)
                            .arg(input.held)
                            .arg(input.written));
}

// Once the first packet of each input is in: the MP4's header.
TrackJoin::State JoinWork::begin() {
    for (TrackInput *input : {&video, &audio}) {
        if (input->hasWaiting)
            continue;
        if (auto state = shortfall(*input))
            return *state;
        return failure.fail(input->what + (input->type == AVMEDIA_TYPE_VIDEO
                                               ? QStringLiteral(" hold no picture")
                                               : QStringLiteral(" hold no sound")));
    }
    if (video.codec->width <= 0 || video.codec->height <= 0)
        return failure.fail(QStringLiteral("the picture's segments do not say the picture's size"));
    origin = AV_NOPTS_VALUE;
    for (const TrackInput *input : {&video, &audio}) {
        if (input->start != AV_NOPTS_VALUE && (origin == AV_NOPTS_VALUE || input->start < origin))
            origin = input->start;
    }
    if (origin == AV_NOPTS_VALUE)
        origin = 0;
    if (const int code = avformat_alloc_output_context2(&muxer, nullptr, "mp4", nullptr); code < 0)
        return failure.fail(QStringLiteral("no MP4 muxer: ") + avError(code));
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
        return failure.fail(QStringLiteral("out of memory"));
    }
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int code = avformat_write_header(muxer, nullptr); code < 0)
        return failure.failed(QStringLiteral("The MP4 cannot be started"), code);
    return State::Running;
}

TrackJoin::State JoinWork::addTrack(TrackInput &input, const QString &what) {
    const AVCodecParameters *codec = input.codec;
    if (avformat_query_codec(muxer->oformat, codec->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        return failure.fail(QStringLiteral("MP4 does not take the codec of %1 (%2)")
                                .arg(what, QString::fromUtf8(avcodec_get_name(codec->codec_id))));
    }
    AVStream *track = avformat_new_stream(muxer, nullptr);
    if (!track)
        return failure.fail(QStringLiteral("out of memory"));
    if (const int code = avcodec_parameters_copy(track->codecpar, codec); code < 0)
        return failure.failed(QStringLiteral("the codec of ") + what, code);
    // The MP4 muxer picks the sample entry for the codec; the container's own tag is meaningless
    // here.
    track->codecpar->codec_tag = 0;
    track->time_base = input.waitingBase;
    input.outStream = track->index;
    return State::Running;
}

TrackJoin::State JoinWork::writeOne() {
    TrackInput *next = nullptr;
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
        for (const TrackInput *input : {&video, &audio}) {
            if (auto state = shortfall(*input))
                return *state;
        }
        if (auto state = writeCues(kAllCues, kTextTime))
            return *state;
        if (const int code = av_write_trailer(muxer); code < 0)
            return failure.failed(QStringLiteral("The MP4 cannot be finished"), code);
        if (!output.error().isEmpty())
            return failure.failed({}, 0);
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
        return failure.failed(QStringLiteral("The tracks cannot be joined"), code);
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
        return failure.failed({}, code);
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
    for (TrackInput *input : {&video, &audio}) {
        if (!input->ended && !input->hasWaiting)
            return input->readOne(video.start);
    }
    if (!muxer && !text.ready()) {
        text.readOne();
        return State::Running;
    }
    if (!muxer)
        return begin();
    return writeOne();
}
