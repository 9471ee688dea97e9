/*
 * Words the log lines for the sound and subtitle tracks: labels that set their pieces apart from
 * the picture's, and the reasons a track was left out or written beside the MP4.
 * subtitlesLeftOut() is the common frame for lost subtitles, and subtitlesNotWritten() supplies it
 * with a reason. The functions keep no state.
 */
#include "log_lines/track_lines.h"

#include "log_lines/line_room.h"
#include "text/shown_text.h"

namespace LogLines {

QString audioLabel(const QString &label) {
    return QStringLiteral("Audio rendition: ") + shown(label, kWholeLine);
}

QString subtitlesLabel(const QString &label) {
    return QStringLiteral("Subtitles: ") + shown(label, kWholeLine);
}

// A full stop is added only where the reason lacks one, so "no cues" and "no cues." both give the
// same line.
QString subtitlesLeftOut(const QString &why) {
    const QString sentence = shown(why, kWholeLine);
    // Tested on the text shown() returned, since that is what the next sentence will follow.
    const bool ended = sentence.endsWith(u'.');
    return QStringLiteral("The subtitles are left out: %1%2 The file is written without them.")
        .arg(sentence, ended ? QString() : QStringLiteral("."));
}

// Starts in lower case and ends with a full stop, the same form as the reason
// subtitlesNotWritten() hands to subtitlesLeftOut(). The number is filled in before the reason, so
// a "%1" in the reason stays untouched.
QString subtitlesNotWebVtt(qsizetype segmentNumber, const QString &why) {
    return QStringLiteral("their segment %1 cannot be read (%2).")
        .arg(segmentNumber)
        .arg(shown(why, 200));
}

// The error is limited to 300 here, and the finished reason passes through shown() once more
// inside subtitlesLeftOut().
QString subtitlesNotWritten(const QString &error) {
    return subtitlesLeftOut(QStringLiteral("they cannot be written (%1).").arg(shown(error, 300)));
}

QString textTrackLeftOut(const QString &reason) {
    return QStringLiteral("The subtitles are not in the MP4 (%1); they are written beside it.")
        .arg(shown(reason, 300));
}

// One cue has a sentence of its own because verb and pronoun change with the noun.
QString cuesOutsideThePicture(qsizetype count) {
    if (count == 1)
        return QStringLiteral("The subtitles' cue before the picture's start or after its end is "
                              "left out of the MP4; the .vtt beside it keeps it.");
    return QStringLiteral("The subtitles' %1 cues before the picture's start or after its end are "
                          "left out of the MP4; the .vtt beside it keeps them.")
        .arg(count);
}

QString subtitlesWritten(const QString &absolutePath, qsizetype cues, const QString &sizeText) {
    return QStringLiteral("Subtitles: %1 (%2 cues, %3)")
        .arg(shown(absolutePath, kWholePath), QString::number(cues), shown(sizeText, 20));
}

QString soundNotAdded(const QString &reason) {
    return QStringLiteral("The sound could not be added (%1): the file holds the picture alone; "
                          "choose mp3 to download the audio.")
        .arg(shown(reason, 400));
}

} // namespace LogLines
