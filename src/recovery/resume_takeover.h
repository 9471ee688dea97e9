#pragma once

#include "hls/media_playlist.h"
#include "recovery/run_resume.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class RunStop;

// What a run of a complete playlist is about to download, as the take-over sees it.
struct ResumableRun {
    QString playlistName;
    bool mp3 = true; // the format the output is named by, as chosen when the playlist was read
    // The media playlists whose pieces the run downloads, in order, with the URL each came from:
    // together they are the stream a record is kept for.
    QList<std::pair<QUrl, const MediaPlaylist *>> playlists;
    // For each of the run's pieces, in download order: whether it is an initialisation section.
    QList<bool> initSections;
    qsizetype segments = 0; // of every playlist together
};

// What an earlier run of the output left that this one can use, told in the log, and the record
// this run keeps from here on. The search reads every file the record names, on a thread of the
// pool; a stop ends it with nothing taken over and the record left as it was. `alreadyHere` hears
// the bytes found whole, when there are any.
QCoro::Task<RunResume> takeOverResume(const ResumableRun &run, const RunStop &stop,
                                      const std::function<void(const QString &)> &log,
                                      const std::function<void(qint64)> &alreadyHere);
