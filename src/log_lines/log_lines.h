#pragma once

#include "log_lines/size_text.h"
#include "url/url_secrets.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>

// Every line a run writes to the log, in one place. Every text a line is built from goes through
// shown(), the program's own as much as the outside's: a builder cannot tell where its caller took
// a text from, and a line that holds a text as it came is one that a name, a reason or a URL can
// break, reorder or fill. A size is getSize()'s, as the window shows it.
namespace LogLines {

// Characters that change how a line reads rather than what it says: controls (line breaks among
// them), the line and paragraph separators at which a text view breaks a line, and the
// directional marks, embeddings, overrides and isolates (Unicode TR 9) that make a text read in
// another order than it is written. Any of them lets outside text draw a line of its own.
inline bool changesTheLine(QChar c) {
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || u == 0x200e ||
           u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

// Outside text with every character that changes the line shown as "?".
inline QString readable(QString text) {
    for (QChar &c : text) {
        if (changesTheLine(c))
            c = u'?';
    }
    return text;
}

// Text from outside (a name, a playlist entry, an error that quotes a URL) as one readable log
// line: no URL's user-info, what changes the line shown as "?" (readable), and a long text cut
// in the middle, so both its ends stay. The user-info goes first: a cut could leave half of a
// password without the "//" that marks it.
inline QString shown(const QString &text, qsizetype maxLength = 160) {
    const QString open = withoutUserInfo(text);
    return readable(open.size() > maxLength
                        ? open.left(maxLength / 2) + QStringLiteral("…") + open.right(maxLength / 2)
                        : open);
}

// A path the system can open is never cut: it is at most PATH_MAX bytes, and never fewer UTF-16
// units than bytes.
constexpr qsizetype kWholePath = 4096;
// A line of the catalogue that another builder adds to (a failure's line under a label, a
// reason given as a sentence): room for the longest of those.
constexpr qsizetype kWholeLine = 1000;

inline QString downloading() {
    return QStringLiteral("downloading...");
}
inline QString downloadFailed(int status, const QString &message) {
    return QStringLiteral("download failed, errCode: %1, errMsg: %2")
        .arg(status)
        .arg(shown(message, 400));
}
// The names alone: a header's value is a secret as often as not.
inline QString pastedHeaders(const QStringList &names) {
    return QStringLiteral("Request headers from the pasted request: %1")
        .arg(names.isEmpty() ? QStringLiteral("none") : shown(names.join(QStringLiteral(", "))));
}
// After a 401 or 403 of a run from a bare URL: what usually gets such a stream.
inline QString browserRequestHint() {
    return QStringLiteral(
        "The server refused the request. If the stream plays in a browser, copy the playlist's "
        "request from the browser's developer tools (Network, Copy as cURL or Copy as fetch) and "
        "paste it here in place of the URL.");
}
inline QString getFile(const QString &name) {
    return QStringLiteral("get file ") + shown(name) + u'.';
}
inline QString analyseFile() {
    return QStringLiteral("analyse file...");
}
inline QString downloadFiles() {
    return QStringLiteral("download files...");
}
inline QString downloadFilesDone() {
    return QStringLiteral("download files done...");
}
inline QString mergeFiles() {
    return QStringLiteral("Merge files...");
}
inline QString writingFile() {
    return QStringLiteral("Writing file...");
}
inline QString outFile(const QString &absolutePath, const QString &sizeText) {
    return QStringLiteral("out file: File: '") + shown(absolutePath, kWholePath) +
           QStringLiteral("'\uFF0C size: ") + shown(sizeText, 20);
}
inline QString noSegments() {
    return QStringLiteral("The playlist lists no segment: there is nothing to download.");
}

// What one transfer of the run is about: a segment, or what a segment needs before it. A
// recording has no count (0): more segments are to come.
inline QString pieceLabel(const QString &what, qsizetype segmentNumber, qsizetype count,
                          const QString &name) {
    if (count == 0)
        return QStringLiteral("%1 %2 (%3)")
            .arg(shown(what, 60), QString::number(segmentNumber), shown(name));
    return QStringLiteral("%1 %2/%3 (%4)")
        .arg(shown(what, 60), QString::number(segmentNumber), QString::number(count), shown(name));
}
inline QString segmentLabel(qsizetype segmentNumber, qsizetype count, const QString &name) {
    return pieceLabel(QStringLiteral("Segment"), segmentNumber, count, name);
}
inline QString initSectionLabel(qsizetype segmentNumber, qsizetype count, const QString &name) {
    return pieceLabel(QStringLiteral("Initialisation section for segment"), segmentNumber, count,
                      name);
}
inline QString keyLabel(qsizetype segmentNumber, qsizetype count, const QString &name) {
    return pieceLabel(QStringLiteral("Key for segment"), segmentNumber, count, name);
}
inline QString transferFailed(const QString &label, const QString &reason) {
    return shown(label, 400) + QStringLiteral(" failed: ") + shown(reason, 400);
}
inline QString transferRetry(const QString &label, const QString &reason, int waitSeconds,
                             int retry, int retries) {
    // One arg() for all: a later arg() would fill a "%3" that the reason brought along.
    return QStringLiteral("%1: %2; trying again in %3 s (retry %4 of %5)")
        .arg(shown(label, 400), shown(reason, 400), QString::number(waitSeconds),
             QString::number(retry), QString::number(retries));
}

// HLS playlists beyond plain segment lines.
inline QString notAPlaylist(QStringView body) {
    const QStringView text = body.startsWith(u'\uFEFF') ? body.mid(1) : body;
    const QStringView firstLine = text.left(text.indexOf(u'\n')).trimmed();
    if (text.trimmed().isEmpty())
        return QStringLiteral("The answer is not an HLS playlist: it is empty or blank; nothing "
                              "was downloaded.");
    if (firstLine.isEmpty())
        return QStringLiteral("The answer is not an HLS playlist: it begins with a blank line "
                              "instead of #EXTM3U; nothing was downloaded.");
    return QStringLiteral("The answer is not an HLS playlist: it does not begin with #EXTM3U but "
                          "with \"%1\"; nothing was downloaded.")
        .arg(shown(firstLine.left(60).toString(), 60));
}
inline QString unsupportedEncryption(const QString &method) {
    return QStringLiteral("The segments are encrypted with the method \"%1\", which is not "
                          "supported (only AES-128 is); nothing was downloaded.")
        .arg(shown(method, 60));
}
inline QString playlistLineError(qsizetype line, const QString &what) {
    return QStringLiteral("Playlist line %1: %2; nothing was downloaded.")
        .arg(line)
        .arg(shown(what));
}
inline QString noVariants() {
    return QStringLiteral("The master playlist lists no variant stream; nothing was downloaded.");
}
// A bit rate as the playlist gives it: a whole number in full, a fraction with its first digits.
inline QString bitRate(double bitsPerSecond) {
    return bitsPerSecond == std::floor(bitsPerSecond) ? QString::number(bitsPerSecond, 'f', 0)
                                                      : QString::number(bitsPerSecond, 'g', 15);
}
// A variant ranks by its BANDWIDTH; only where none gives one, by its AVERAGE-BANDWIDTH.
inline QString variantChosen(const QString &resolution, std::optional<double> bandwidth,
                             std::optional<double> averageBandwidth = std::nullopt) {
    const QString shownResolution =
        resolution.isEmpty() ? QStringLiteral("no resolution given") : shown(resolution, 40);
    if (bandwidth) {
        const QString what =
            resolution.isEmpty()
                ? QStringLiteral("%1 bit/s, no resolution given").arg(bitRate(*bandwidth))
                : QStringLiteral("%1, %2 bit/s").arg(shownResolution, bitRate(*bandwidth));
        return QStringLiteral(
                   "Master playlist: downloading its variant with the highest bandwidth (%1).")
            .arg(what);
    }
    if (averageBandwidth)
        return QStringLiteral("Master playlist: no variant gives a usable BANDWIDTH; downloading "
                              "the one with the highest AVERAGE-BANDWIDTH (%1, %2 bit/s).")
            .arg(shownResolution, bitRate(*averageBandwidth));
    return QStringLiteral("Master playlist: no variant gives a usable BANDWIDTH or "
                          "AVERAGE-BANDWIDTH; downloading the first one listed (%1).")
        .arg(shownResolution);
}
// How a rendition was taken from its group.
enum class Picked { Language, Default, Autoselect, First };
// How a quality chose its variant.
enum class QualityPicked { Best, AtMost, SmallestAbove, Smallest, NoHeights };

// A rendition as the lines name it: its name, and its language where the tag gives one.
inline QString renditionShown(const QString &name, const QString &language) {
    const QString quoted = QStringLiteral("\"%1\"").arg(shown(name, 60));
    return language.isEmpty() ? quoted : QStringLiteral("%1 (%2)").arg(quoted, shown(language, 20));
}
inline QString pickedWhy(Picked why, const QString &group) {
    switch (why) {
    case Picked::Language:
        return QStringLiteral("in the desktop's language");
    case Picked::Default:
        return QStringLiteral("DEFAULT=YES in group \"%1\"").arg(shown(group, 60));
    case Picked::Autoselect:
        return QStringLiteral("AUTOSELECT=YES in group \"%1\", none is DEFAULT")
            .arg(shown(group, 60));
    case Picked::First:
        break;
    }
    return QStringLiteral("the first of group \"%1\", none is DEFAULT or AUTOSELECT")
        .arg(shown(group, 60));
}
// `quality` names the quality the rendition's variant was chosen for; none for the best.
inline QString audioRenditionChosen(const QString &name, const QString &language,
                                    const QString &group, Picked why, const QString &quality = {}) {
    const QString variant =
        quality.isEmpty() ? QStringLiteral("the variant with the highest bandwidth")
                          : QStringLiteral("the variant chosen for %1").arg(shown(quality, 20));
    return QStringLiteral("Master playlist: mp3 is chosen, so the audio alone is downloaded: the "
                          "audio rendition %1 of %2 (%3).")
        .arg(renditionShown(name, language), variant, pickedWhy(why, group));
}
// What a variant is as a line names it: its RESOLUTION and its bit rate, as given.
inline QString variantShown(const QString &resolution, std::optional<double> bandwidth,
                            std::optional<double> averageBandwidth) {
    const QString size =
        resolution.isEmpty() ? QStringLiteral("no resolution given") : shown(resolution, 40);
    if (bandwidth)
        return QStringLiteral("%1, %2 bit/s").arg(size, bitRate(*bandwidth));
    if (averageBandwidth)
        return QStringLiteral("%1, %2 bit/s on average").arg(size, bitRate(*averageBandwidth));
    return size + QStringLiteral(", no bandwidth given");
}
inline QString qualityVariantChosen(const QString &quality, QualityPicked why, int height,
                                    const QString &resolution, std::optional<double> bandwidth,
                                    std::optional<double> averageBandwidth = std::nullopt) {
    const QString head = QStringLiteral("Master playlist: quality %1: ").arg(shown(quality, 20));
    const QString variant = variantShown(resolution, bandwidth, averageBandwidth);
    switch (why) {
    case QualityPicked::AtMost:
        return head + QStringLiteral("downloading the highest picture at most %1 pixels high (%2).")
                          .arg(height)
                          .arg(variant);
    case QualityPicked::SmallestAbove:
        return head + QStringLiteral("no variant is %1 pixels high or less, so downloading the "
                                     "smallest picture above (%2).")
                          .arg(height)
                          .arg(variant);
    case QualityPicked::Smallest:
        return head +
               QStringLiteral("downloading the smallest picture at its lowest bandwidth (%1).")
                   .arg(variant);
    case QualityPicked::NoHeights:
        return head + (height > 0 ? QStringLiteral("no variant gives its RESOLUTION, so "
                                                   "downloading the one with the highest "
                                                   "bandwidth (%1).")
                                  : QStringLiteral("no variant gives its RESOLUTION, so "
                                                   "downloading the one with the lowest "
                                                   "bandwidth (%1)."))
                          .arg(variant);
    case QualityPicked::Best:
        break;
    }
    return head +
           QStringLiteral("downloading its variant with the highest bandwidth (%1).").arg(variant);
}
// What a master playlist offers, so that another quality can be chosen for the next run: each
// list holds the items as offeredVariant() and renditionShown() give them, which stay whole.
inline QString masterOffers(const QStringList &variants, const QStringList &audio,
                            const QStringList &subtitles) {
    // A hostile playlist may list thousands: the line names the first few.
    constexpr qsizetype kListed = 12;
    const auto listed = [](const QStringList &items) {
        QStringList first;
        for (const QString &item : items.mid(0, kListed))
            first << shown(item, 120);
        const QString shownItems = first.join(QStringLiteral("; "));
        return items.size() > kListed
                   ? QStringLiteral("%1; and %2 more").arg(shownItems).arg(items.size() - kListed)
                   : shownItems;
    };
    QString line =
        QStringLiteral("Master playlist: %1 %2 offered: %3.")
            .arg(variants.size())
            .arg(variants.size() == 1 ? QStringLiteral("variant") : QStringLiteral("variants"))
            .arg(listed(variants));
    if (!audio.isEmpty())
        line += QStringLiteral(" Audio: %1.").arg(listed(audio));
    if (!subtitles.isEmpty())
        line += QStringLiteral(" Subtitles: %1.").arg(listed(subtitles));
    return line;
}
// A variant as the offer line lists it: "720p, 2.5 Mbit/s, avc1.4d401f,mp4a.40.2".
inline QString offeredVariant(std::optional<int> height, bool audioOnly,
                              std::optional<double> bandwidth, const QString &codecs) {
    QStringList parts;
    parts << (height      ? QStringLiteral("%1p").arg(*height)
              : audioOnly ? QStringLiteral("audio only")
                          : QStringLiteral("no resolution"));
    if (bandwidth) {
        parts << (*bandwidth >= 1e6 ? QStringLiteral("%1 Mbit/s").arg(*bandwidth / 1e6, 0, 'f', 1)
                                    : QStringLiteral("%1 kbit/s").arg(qRound64(*bandwidth / 1e3)));
    }
    if (!codecs.isEmpty())
        parts << shown(codecs, 60);
    return parts.join(QStringLiteral(", "));
}
inline QString audioVariantChosen(const QString &codecs, std::optional<double> bandwidth,
                                  std::optional<double> averageBandwidth = std::nullopt) {
    const QString head = QStringLiteral("Master playlist: mp3 is chosen, so the audio alone is "
                                        "downloaded: the audio-only variant ");
    if (bandwidth)
        return head + QStringLiteral("with the highest bandwidth (%1, %2 bit/s).")
                          .arg(shown(codecs, 60), bitRate(*bandwidth));
    if (averageBandwidth)
        return head + QStringLiteral("with the highest AVERAGE-BANDWIDTH, none gives a usable "
                                     "BANDWIDTH (%1, %2 bit/s).")
                          .arg(shown(codecs, 60), bitRate(*averageBandwidth));
    return head + QStringLiteral("listed first, none gives a usable BANDWIDTH or "
                                 "AVERAGE-BANDWIDTH (%1).")
                      .arg(shown(codecs, 60));
}
inline QString audioJoined(const QString &name, const QString &language = {},
                           const QString &group = {}, Picked why = Picked::Default) {
    return QStringLiteral("The variant's audio is in a rendition of its own (%1, %2): it is "
                          "downloaded too, and the picture and the sound are joined into one "
                          "file.")
        .arg(renditionShown(name, language), pickedWhy(why, group));
}
inline QString subtitlesChosen(const QString &name, const QString &language, const QString &group,
                               Picked why) {
    return QStringLiteral("Subtitles: %1, %2; they are downloaded too and written beside the "
                          "file as WebVTT.")
        .arg(renditionShown(name, language), pickedWhy(why, group));
}
inline QString noSubtitlesChosen(const QString &group) {
    return QStringLiteral("Subtitles: none of group \"%1\" is in the desktop's language or "
                          "DEFAULT=YES (forced ones aside), so none are added.")
        .arg(shown(group, 60));
}
// The failure lines of the audio rendition's pieces, apart from the picture's.
inline QString audioLabel(const QString &label) {
    return QStringLiteral("Audio rendition: ") + shown(label, kWholeLine);
}
// The failure lines of the subtitles' pieces.
inline QString subtitlesLabel(const QString &label) {
    return QStringLiteral("Subtitles: ") + shown(label, kWholeLine);
}
// `why` is a sentence of its own.
inline QString subtitlesLeftOut(const QString &why) {
    const QString sentence = shown(why, kWholeLine);
    const bool ended = sentence.endsWith(u'.');
    return QStringLiteral("The subtitles are left out: %1%2 The file is written without them.")
        .arg(sentence, ended ? QString() : QStringLiteral("."));
}
inline QString subtitlesNotWebVtt(qsizetype segmentNumber, const QString &why) {
    return QStringLiteral("their segment %1 cannot be read (%2).")
        .arg(segmentNumber)
        .arg(shown(why, 200));
}
inline QString subtitlesNotWritten(const QString &error) {
    return subtitlesLeftOut(QStringLiteral("they cannot be written (%1).").arg(shown(error, 300)));
}
inline QString textTrackLeftOut(const QString &reason) {
    return QStringLiteral("The subtitles are not in the MP4 (%1); they are written beside it.")
        .arg(shown(reason, 300));
}
inline QString cuesOutsideThePicture(qsizetype count) {
    if (count == 1)
        return QStringLiteral("The subtitles' cue before the picture's start or after its end is "
                              "left out of the MP4; the .vtt beside it keeps it.");
    return QStringLiteral("The subtitles' %1 cues before the picture's start or after its end are "
                          "left out of the MP4; the .vtt beside it keeps them.")
        .arg(count);
}
inline QString subtitlesWritten(const QString &absolutePath, qsizetype cues,
                                const QString &sizeText) {
    return QStringLiteral("Subtitles: %1 (%2 cues, %3)")
        .arg(shown(absolutePath, kWholePath), QString::number(cues), shown(sizeText, 20));
}
inline QString soundNotAdded(const QString &reason) {
    return QStringLiteral("The sound could not be added (%1): the file holds the picture alone; "
                          "choose mp3 to download the audio.")
        .arg(shown(reason, 400));
}
// What a master playlist led to: one of its variants, an audio rendition, or subtitles.
enum class ChosenPlaylist { Variant, AudioRendition, Subtitles };
inline QString chosenPlaylist(ChosenPlaylist chosen) {
    switch (chosen) {
    case ChosenPlaylist::AudioRendition:
        return QStringLiteral("The audio rendition's playlist");
    case ChosenPlaylist::Subtitles:
        return QStringLiteral("The subtitles' playlist");
    case ChosenPlaylist::Variant:
        break;
    }
    return QStringLiteral("The variant playlist");
}
inline ChosenPlaylist chosenPlaylistOf(bool rendition) {
    return rendition ? ChosenPlaylist::AudioRendition : ChosenPlaylist::Variant;
}
inline QString variantFetchFailed(int status, const QString &message, ChosenPlaylist chosen) {
    return QStringLiteral("%1 could not be fetched, errCode: %2, errMsg: %3")
        .arg(chosenPlaylist(chosen))
        .arg(status)
        .arg(shown(message, 400));
}
inline QString variantFetchFailed(int status, const QString &message, bool rendition = false) {
    return variantFetchFailed(status, message, chosenPlaylistOf(rendition));
}
// Subtitles that cannot be had leave the run to go on without them.
inline QString nothingDownloaded(ChosenPlaylist chosen, QChar comma) {
    return chosen == ChosenPlaylist::Subtitles ? QStringLiteral(".")
                                               : comma + QStringLiteral(" nothing was downloaded.");
}
inline QString variantIsMaster(ChosenPlaylist chosen) {
    return chosenPlaylist(chosen) +
           QStringLiteral(" is a master playlist too; nested master playlists are not followed") +
           nothingDownloaded(chosen, u',');
}
inline QString variantIsMaster(bool rendition = false) {
    return variantIsMaster(chosenPlaylistOf(rendition));
}
inline QString variantLeadsBack(const QString &url, ChosenPlaylist chosen) {
    return QStringLiteral("%1 leads back to a playlist already fetched (%2)")
               .arg(chosenPlaylist(chosen), shown(url)) +
           nothingDownloaded(chosen, u';');
}
inline QString variantLeadsBack(const QString &url, bool rendition = false) {
    return variantLeadsBack(url, chosenPlaylistOf(rendition));
}
// A length of media as a clock shows it: h:mm:ss.
inline QString clockTime(double seconds) {
    const qint64 whole = seconds > 0 ? qint64(seconds) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}
inline QString recordingLive() {
    return QStringLiteral("The playlist is live (it has no #EXT-X-ENDLIST): recording until the "
                          "stream ends or the download is stopped.");
}
// Segments that left a live playlist before the recorder came to them.
inline QString segmentsMissed(qint64 count, double seconds) {
    return QStringLiteral("%1 segment%2 (about %3 s) left the playlist before %4 could be "
                          "recorded; the recording goes on.")
        .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"),
             QString::number(qint64(seconds + 0.5)),
             count == 1 ? QStringLiteral("it") : QStringLiteral("they"));
}
inline QString reloadFailed(int status, const QString &message, qint64 idleSeconds) {
    return QStringLiteral("Reloading the playlist failed (errCode: %1, errMsg: %2); trying again "
                          "until no new segment has come for %3 s.")
        .arg(QString::number(status), shown(message, 400), QString::number(idleSeconds));
}
inline QString reloadUnusable(const QString &why, qint64 idleSeconds) {
    return QStringLiteral("The reloaded playlist cannot be recorded (%1); trying again until no "
                          "new segment has come for %2 s.")
        .arg(shown(why, 400), QString::number(idleSeconds));
}
inline QString recordingSummary(double seconds, qsizetype segments) {
    return QStringLiteral("%1 recorded (%2 segment%3)")
        .arg(clockTime(seconds), QString::number(segments),
             segments == 1 ? QString() : QStringLiteral("s"));
}
inline QString streamEnded(double seconds, qsizetype segments) {
    return QStringLiteral("The stream ended: ") + recordingSummary(seconds, segments) +
           QStringLiteral(".");
}
inline QString recordingStopped(double seconds, qsizetype segments) {
    return QStringLiteral("Recording stopped: ") + recordingSummary(seconds, segments) +
           QStringLiteral(".");
}
inline QString streamIdle(qint64 idleSeconds, double seconds, qsizetype segments) {
    return QStringLiteral("No new segment for %1 s: the recording ends, ")
               .arg(QString::number(idleSeconds)) +
           recordingSummary(seconds, segments) + QStringLiteral(".");
}
inline QString recordingCut(double seconds, qsizetype segments) {
    return QStringLiteral("The recording ends here: ") + recordingSummary(seconds, segments) +
           QStringLiteral(".");
}
// Segments marked EXT-X-GAP hold no media and are never requested.
inline QString gapsLeftOut(qsizetype count, double seconds) {
    const QString duration = QString::number(seconds, 'g', 10);
    return count == 1
               ? QStringLiteral("1 segment is marked as a gap (#EXT-X-GAP, %1 s): it holds no "
                                "media and is left out of the file.")
                     .arg(duration)
               : QStringLiteral("%1 segments are marked as gaps (#EXT-X-GAP, %2 s in all): they "
                                "hold no media and are left out of the file.")
                     .arg(QString::number(count), duration);
}
inline QString onlyGaps(qsizetype count) {
    const QString which = count == 1
                              ? QStringLiteral("The playlist's only segment is marked as a gap")
                              : QStringLiteral("All %1 segments of the playlist are marked "
                                               "as gaps")
                                    .arg(count);
    return which + QStringLiteral(" (#EXT-X-GAP): there is no media to download; nothing was "
                                  "downloaded.");
}
inline QString mergeFailed(const QString &reason, const QString &partPath) {
    return QStringLiteral("Merge failed: %1. What was merged so far is in %2; the segments not yet "
                          "merged are still in temp/.")
        .arg(shown(reason, 400), shown(partPath, 400)); // room for the longest .part name
}
// The segments downloaded whole stay; the part of the output merged so far does not.
inline QString downloadStopped() {
    return QStringLiteral("Download stopped. The segments downloaded whole and not yet merged are "
                          "still in temp/.");
}
// A count as the log writes it: "1,900".
inline QString count(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}
inline QString resuming(qsizetype here, qsizetype total, qint64 bytes) {
    return QStringLiteral("Resuming: %1 of %2 segments are already here (%3); %4 to download.")
        .arg(count(here), count(total), getSize(bytes), count(total - here));
}
inline QString segmentsChanged(qsizetype changed) {
    return changed == 1 ? QStringLiteral("1 segment file changed since; fetched again.")
                        : QStringLiteral("%1 segment files changed since; fetched again.")
                              .arg(count(changed));
}
// `why` is the program's own: nothing of the record's text.
inline QString recordNotUsed(const QString &recordPath, const QString &why) {
    return QStringLiteral("The resume record %1 is not used: %2. Every segment is downloaded.")
        .arg(shown(recordPath, 400), shown(why, 200));
}
inline QString recordOfAnotherStream(const QString &recordPath) {
    return QStringLiteral("The resume record %1 is of another stream of this name: every segment "
                          "is downloaded, and the record replaced.")
        .arg(shown(recordPath, 400));
}
inline QString recordNotKept(const QString &recordPath, const QString &error) {
    return QStringLiteral("The resume record %1 cannot be kept (%2): if this run breaks off, the "
                          "next one starts over.")
        .arg(shown(recordPath, 400), shown(error, 400));
}
inline QString cutRecordingKept(const QString &path, const QString &sizeText) {
    return QStringLiteral("A recording cut short earlier is kept as %1 (%2).")
        .arg(shown(path, 400), shown(sizeText, 20));
}
inline QString unfinishedFileKept(const QString &path, const QString &sizeText) {
    return QStringLiteral("A file an earlier run left unfinished is kept as %1 (%2).")
        .arg(shown(path, 400), shown(sizeText, 20));
}
inline QString fileAndSize(const QString &path, const QString &sizeText) {
    return QStringLiteral("%1 (%2)").arg(shown(path, 400), shown(sizeText, 20));
}
// Each entry a fileAndSize(): the picture's and the sound's at most.
inline QString tracksKeptApart(const QStringList &files) {
    return QStringLiteral("What was recorded is kept in files of their own: %1.")
        .arg(shown(files.join(QStringLiteral(", ")), kWholeLine));
}
inline QString streamEndedEmpty() {
    return QStringLiteral("The stream ended before any segment could be recorded.");
}
inline QString streamIdleEmpty(qint64 idleSeconds) {
    return QStringLiteral("No segment came for %1 s: the recording ends with nothing recorded.")
        .arg(QString::number(idleSeconds));
}
inline QString streamStartedOver(qint64 from, qint64 to) {
    return QStringLiteral("The stream started over: its segments are numbered from %1 again, "
                          "after %2; they are recorded after those before.")
        .arg(QString::number(to), QString::number(from));
}
inline QString outOfMemory() {
    return QStringLiteral("Download failed: the program ran out of memory. The segments downloaded "
                          "whole and not yet merged are still in temp/.");
}
inline QString alreadyRunning() {
    return QStringLiteral("A download is already running; wait for it to finish.");
}
inline QString workFolderInUse(const QString &lockFile) {
    return QStringLiteral("Another run is using temp/ in this folder (it holds %1); nothing was "
                          "downloaded. Wait for it to finish, or start this one in another folder.")
        .arg(shown(lockFile, 400));
}
inline QString workFolderNotLockable(const QString &reason) {
    return QStringLiteral("temp/ in this folder cannot be locked against other runs: %1. Nothing "
                          "was downloaded.")
        .arg(shown(reason, 600));
}
} // namespace LogLines
