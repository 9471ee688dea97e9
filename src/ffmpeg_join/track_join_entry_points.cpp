#include "ffmpeg_track_join.h"
#include "first_time.h"
#include "media/track_join.h"

extern "C" {
#include <libavutil/log.h>
}

#include <type_traits>

namespace {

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
