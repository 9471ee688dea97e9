#pragma once

#include "run/piece_fetch.h"
#include "run/playlist_choice.h"
#include "run/run_outcome.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

struct RunContext;
struct RunResume;

// A complete stream's pieces in download order, the picture's and the sound's to join with it.
struct DownloadList {
    QList<Piece> picture;
    QList<Piece> sound; // none when no sound is joined
    qsizetype pictureSegments = 0;
    qsizetype soundSegments = 0;
};

// What a complete playlist's stream downloads, told in the log: its gaps are left out (the
// sound's and the subtitles' with the picture's, as silence and as no cue), and live subtitles
// beside it. Fails when nothing is left to download.
RunStep<DownloadList> listDownloads(RunPlaylist &playlist, const RunContext &context);

// One playlist's pieces: each piece's file, in output order, and the folders below temp/ that the
// downloads made, each before the folders made inside it.
struct DownloadedPieces {
    QStringList savePaths;
    QStringList madeFolders;
};

// What the downloads hand to the output's assembly.
struct DownloadedTracks {
    DownloadedPieces picture;
    DownloadedPieces sound; // empty when no sound is joined
};

// The downloads of a complete stream: every piece into its own file in temp/, one after the
// other, the picture's and then the sound's, the bar told as each becomes whole. A piece an
// earlier run left whole (`resume`) is taken as it is; one made whole here is named in the
// resume record at once.
class PieceDownloads {
public:
    PieceDownloads(const RunContext &context, RunResume &resume);

    QCoro::Task<RunStep<DownloadedTracks>> fetch(const ChosenStream &stream,
                                                 const DownloadList &list);

private:
    // One playlist's part of the run.
    struct Share {
        qsizetype firstPiece = 0; // of the run's pieces, counted from 0
        qsizetype before = 0;     // segments of the run downloaded before this playlist's
        qsizetype total = 0;      // segments of the run in all
        bool sound = false;
        QStringList taken; // the save paths the picture's pieces took, for the sound's
    };

    QCoro::Task<RunStep<DownloadedPieces>> fetchTrack(const MediaSource &playlist,
                                                      const QList<Piece> &pieces,
                                                      const QString &playlistName,
                                                      const Share &share);

    const RunContext &m_context;
    RunResume &m_resume;
};
