#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>

// Every name a run gives a file beside its output, made here and nowhere else, and the test that
// keeps a segment's save path clear of all of them. Pure: no I/O.

// "temp/" + the playlist name up to its first "." + ".mp3" or ".mp4".
QString outputPath(const QString &playlistName, bool mp3Selected);

// Where the merge writes before the output takes the finished file's place.
QString partPath(const QString &outputPath);
// Where a live recording writes before the output takes the finished file's place: one track is
// recorded into it, two are joined into it.
QString recordingPartPath(const QString &outputPath);
// Where a live recording whose picture and sound come apart records each track.
QString trackPartPath(const QString &outputPath, bool sound);

// The record that lets the next run of the stream go on where this one ended, and the name it is
// written under before it takes that place.
QString resumeRecordPath(const QString &outputPath);
QString newResumeRecordPath(const QString &outputPath);

// The subtitles joined for the output, before they take their place beside it.
QString subtitlesPartPath(const QString &outputPath);
// The subtitles beside the output: "temp/<name>.<language>.vtt", the language tag as written but
// only its letters, digits and hyphens, cut to fit a name; "und" when nothing is left.
QString subtitlesPath(const QString &outputPath, const QString &language);

// The output, its temporary files, its resume record and its subtitles' temporary file, for
// either format: segments must keep clear of them, since the format is read only when the merge
// starts.
QSet<QString> outputPaths(const QString &playlistName);

// A finished file kept beside the output, sharing its stem and extension: "temp/show~1.mp4",
// "temp/show.sound.mp4", "temp/show~2.sound.mp4". `number` 0 adds no number; `kind` is empty,
// ".picture" or ".sound".
QString keptPath(const QString &outputPath, int number, const QString &kind = {});
// The kept files' names beside either format's output of a playlist, compared as a
// case-insensitive file system would: there are as many as runs have kept, so they are told by
// their form rather than listed. Made once per playlist: a segment's save path is tested against
// it for every name it tries.
class KeptPaths {
public:
    explicit KeptPaths(const QString &playlistName);
    bool contains(const QString &path) const;

private:
    QRegularExpression m_form;
};
