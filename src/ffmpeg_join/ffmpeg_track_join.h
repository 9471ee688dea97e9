#pragma once

#include "join_work.h"
#include "media/track_join.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>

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
        if (State state = m_work.video.openRun(); state != State::Running)
            return state;
        return m_work.audio.openRun();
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

    QString reason() const override { return m_work.failure.reason(); }
    QString textTrackLeftOut() const override { return m_work.text.leftOut(); }
    qsizetype cuesLeftOut() const override { return m_work.text.cuesLeftOut(); }

    qsizetype filesRead() const override {
        return m_work.video.files.done() + m_work.audio.files.done();
    }

private:
    JoinWork m_work;
};
