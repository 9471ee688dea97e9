#include "first_time.h"

#include "join_failure.h"
#include "output_file.h"
#include "track_input.h"
#include "transport_stream_head.h"

#include <QFile>

namespace {

// How much finding a track's first time may read of its files, heads looked at included: a
// demuxer's header and the first frames of any stream, far from a segment of a high-rate one.
constexpr qint64 kFirstTimeBytes = 4 * 1024 * 1024;

} // namespace

std::optional<qint64> firstTime(const QStringList &files, bool picture) {
    QFile nowhere;
    const OutputFile output(nowhere, {});
    JoinFailure failure(output);
    TrackInput input(files, picture ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, failure);
    input.files.limitTotal(kFirstTimeBytes);
    TrackJoin::State state = input.openRun();
    // Alone, a picture is its own picture, and a sound has none beside it.
    while (state == TrackJoin::State::Running && !input.hasWaiting && !input.ended)
        state = input.readOne(picture ? input.start : AV_NOPTS_VALUE);
    const int64_t shown = input.shown != AV_NOPTS_VALUE ? input.shown : input.start;
    if (!input.hasWaiting || shown == AV_NOPTS_VALUE)
        return std::nullopt;
    // On the clock's own turn, as the files give it: the demuxer may have moved it by one.
    const int64_t turn = int64_t(1) << kMpegTimeBits;
    const int64_t ticks = av_rescale_q(shown, AV_TIME_BASE_Q, kMpegTime) % turn;
    return ticks < 0 ? ticks + turn : ticks;
}
