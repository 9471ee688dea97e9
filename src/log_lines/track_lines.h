#pragma once

#include <QString>

// The lines of the tracks beside the picture: the audio rendition's sound and the subtitles.
namespace LogLines {

// The failure lines of the audio rendition's pieces, apart from the picture's.
QString audioLabel(const QString &label);
// The failure lines of the subtitles' pieces.
QString subtitlesLabel(const QString &label);
// `why` is a sentence of its own.
QString subtitlesLeftOut(const QString &why);
QString subtitlesNotWebVtt(qsizetype segmentNumber, const QString &why);
QString subtitlesNotWritten(const QString &error);
QString textTrackLeftOut(const QString &reason);
QString cuesOutsideThePicture(qsizetype count);
QString subtitlesWritten(const QString &absolutePath, qsizetype cues, const QString &sizeText);
QString soundNotAdded(const QString &reason);

} // namespace LogLines
