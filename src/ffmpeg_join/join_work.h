#pragma once

#include "join_failure.h"
#include "media/track_join.h"
#include "output_file.h"
#include "text_input.h"
#include "track_input.h"

#include <QFile>
#include <QString>
#include <QStringList>

extern "C" {
#include <libavformat/avformat.h>
}

#include <optional>

// The join's work, in pieces of bounded time: both inputs read a packet at a time, the one whose
// packet comes first in time written first, the subtitles' cues between them at their times.
struct JoinWork {
    using State = TrackJoin::State;

    JoinWork(QFile &file, const QString &path, const QStringList &videoFiles,
             const QStringList &audioFiles, const TextTrack &textTrack)
        : output(file, path), failure(output), video(videoFiles, AVMEDIA_TYPE_VIDEO, failure),
          audio(audioFiles, AVMEDIA_TYPE_AUDIO, failure), text(textTrack) {}
    ~JoinWork();
    JoinWork(const JoinWork &) = delete;
    JoinWork &operator=(const JoinWork &) = delete;

    State begin();
    State addTrack(TrackInput &input, const QString &what);
    State writeOne();
    std::optional<State> writeCues(int64_t until, AVRational base);
    std::optional<int64_t> pictureEnd() const;
    std::optional<State> writeText(AVPacket *sample, int64_t from, int64_t to);
    std::optional<State> shortfall(const TrackInput &input);
    State work();

    OutputFile output;
    JoinFailure failure;
    TrackInput video;
    TrackInput audio;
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
};
