/*
 * Words the lines about a playlist that is refused, cannot be fetched or followed, or has gaps.
 * whyRefused() maps a PlaylistRefusal to its line, through the single builders where the line
 * needs a detail. For a playlist that a master leads to, a ChosenPlaylist sets the subject and the
 * ending of the line, and the overloads taking a bool convert it and call the same builders. The
 * functions only return text; logging it and ending the run are up to the caller.
 */
#include "log_lines/playlist_lines.h"

#include "text/shown_text.h"
#include "url/url_secrets.h"

namespace LogLines {

// The user-info is removed before the cut: a cut that fell inside a password would drop the "@"
// that marks its end, and the rest of it would stay in the line.
QString notAPlaylist(const QString &firstLine) {
    return QStringLiteral("The answer is not an HLS playlist: it does not begin with #EXTM3U but "
                          "with \"%1\"; nothing was downloaded.")
        .arg(shown(withoutUserInfo(firstLine).left(60), 60));
}

QString unsupportedEncryption(const QString &method) {
    return QStringLiteral("The segments are encrypted with the method \"%1\", which is not "
                          "supported (only AES-128 is); nothing was downloaded.")
        .arg(shown(method, 60));
}

QString playlistLineError(qsizetype line, const QString &what) {
    return QStringLiteral("Playlist line %1: %2; nothing was downloaded.")
        .arg(line)
        .arg(shown(what));
}

QString noVariants() {
    return QStringLiteral("The master playlist lists no variant stream; nothing was downloaded.");
}

QString chosenPlaylist(ChosenPlaylist chosen) {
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

// A bool can only tell an audio rendition from a variant; lines about subtitles need the overloads
// that take a ChosenPlaylist.
ChosenPlaylist chosenPlaylistOf(bool rendition) {
    return rendition ? ChosenPlaylist::AudioRendition : ChosenPlaylist::Variant;
}

QString variantFetchFailed(int status, const QString &message, ChosenPlaylist chosen) {
    return QStringLiteral("%1 could not be fetched, errCode: %2, errMsg: %3")
        .arg(chosenPlaylist(chosen))
        .arg(status)
        .arg(shown(message, 400));
}

QString variantFetchFailed(int status, const QString &message, bool rendition) {
    return variantFetchFailed(status, message, chosenPlaylistOf(rendition));
}

// For subtitles the sentence just ends, with no claim about the rest of the download; otherwise
// the clause follows the mark the caller passes.
QString nothingDownloaded(ChosenPlaylist chosen, QChar comma) {
    return chosen == ChosenPlaylist::Subtitles ? QStringLiteral(".")
                                               : comma + QStringLiteral(" nothing was downloaded.");
}

QString variantIsMaster(ChosenPlaylist chosen) {
    return chosenPlaylist(chosen) +
           QStringLiteral(" is a master playlist too; nested master playlists are not followed") +
           nothingDownloaded(chosen, u',');
}

QString variantIsMaster(bool rendition) {
    return variantIsMaster(chosenPlaylistOf(rendition));
}

QString variantLeadsBack(const QString &url, ChosenPlaylist chosen) {
    // A URL often holds sequences like "%20", which a later arg() would take for markers. Filling
    // both texts in one call and adding the ending with + keeps the URL whole.
    return QStringLiteral("%1 leads back to a playlist already fetched (%2)")
               .arg(chosenPlaylist(chosen), shown(url)) +
           nothingDownloaded(chosen, u';');
}

QString variantLeadsBack(const QString &url, bool rendition) {
    return variantLeadsBack(url, chosenPlaylistOf(rendition));
}

QString gapsLeftOut(qsizetype count, double seconds) {
    // Up to 10 significant digits and no trailing zeros: 6.0 gives "6" and 12.5 gives "12.5".
    const QString duration = QString::number(seconds, 'g', 10);
    return count == 1
               ? QStringLiteral("1 segment is marked as a gap (#EXT-X-GAP, %1 s): it holds no "
                                "media and is left out of the file.")
                     .arg(duration)
               : QStringLiteral("%1 segments are marked as gaps (#EXT-X-GAP, %2 s in all): they "
                                "hold no media and are left out of the file.")
                     .arg(QString::number(count), duration);
}

// The caller must have found that every segment is a gap: the count here is that of the whole
// playlist.
QString onlyGaps(qsizetype count) {
    const QString which = count == 1
                              ? QStringLiteral("The playlist's only segment is marked as a gap")
                              : QStringLiteral("All %1 segments of the playlist are marked "
                                               "as gaps")
                                    .arg(count);
    return which + QStringLiteral(" (#EXT-X-GAP): there is no media to download; nothing was "
                                  "downloaded.");
}

// The meaning of refusal.text depends on the reason: the first line received, the encryption
// method, or what is wrong with a line. Why::None gives an empty text, so there is no line to log
// for it.
QString whyRefused(const PlaylistRefusal &refusal) {
    using Why = PlaylistRefusal::Why;
    switch (refusal.why) {
    case Why::Blank:
        return QStringLiteral("The answer is not an HLS playlist: it is empty or blank; nothing "
                              "was downloaded.");
    case Why::BlankFirstLine:
        return QStringLiteral("The answer is not an HLS playlist: it begins with a blank line "
                              "instead of #EXTM3U; nothing was downloaded.");
    case Why::OtherFirstLine:
        return notAPlaylist(refusal.text);
    case Why::UnsupportedEncryption:
        return unsupportedEncryption(refusal.text);
    case Why::LineError:
        return playlistLineError(refusal.line, refusal.text);
    case Why::NoVariants:
        return noVariants();
    case Why::None:
        break;
    }
    return {};
}

} // namespace LogLines
