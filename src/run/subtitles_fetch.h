#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

struct RunContext;
struct SubtitlesSource;
class TrackJoins;

// The ISO 639-2/T code an MP4 names a track's language by, for an RFC 5646 tag; empty when the
// tag names no language known.
QString textTrackLanguage(const QString &tag);

// Subtitles joined into one WebVTT text, ready to be written beside the output.
struct JoinedSubtitles {
    QByteArray text;
    qsizetype cues = 0;
    QString language; // the tag the master playlist gives; may be empty
};

// The subtitles of a complete download: their segments downloaded into temp/ clear of the
// pieces' save paths, read, deleted and joined into one WebVTT text whose time 0 is the picture's
// first frame. None, with a line that says why, when they cannot be had: they never fail the
// run, and a stop shows in the context.
class SubtitlesFetch {
public:
    // `joins` reads the picture's first time.
    SubtitlesFetch(const RunContext &context, TrackJoins &joins);

    // `taken`: the save paths of the run's pieces; `pictureHead`: the files that begin the
    // picture's track.
    QCoro::Task<std::optional<JoinedSubtitles>> fetch(const SubtitlesSource &subtitles,
                                                      const QString &playlistName,
                                                      const QStringList &taken,
                                                      const QStringList &pictureHead);

private:
    const RunContext &m_context;
    TrackJoins &m_joins;
};
