#include "run/subtitles_fetch.h"

#include "files/no_follow_file.h"
#include "hls/language_choice.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "run/output_file.h"
#include "run/piece_fetch.h"
#include "run/playlist_choice.h"
#include "run/run_context.h"
#include "run/track_joins.h"
#include "subtitles/webvtt_join.h"

#include <QFile>
#include <QLocale>

namespace {

// A segment's file, read whole where it fits in the room the join has left; one byte past the
// room tells that it does not, and more is never read.
std::optional<QByteArray> readSegment(const QString &savePath, qint64 room, QString &why) {
    QFile file;
    why = openFileToRead(file, savePath);
    if (!why.isEmpty())
        return std::nullopt;
    QByteArray bytes = file.read(room + 1);
    if (file.error() != QFileDevice::NoError)
        why = file.errorString();
    else if (bytes.size() > room)
        why =
            QStringLiteral("the subtitles grow past %1").arg(getSize(WebVttJoin::kMaxJoinedBytes));
    else
        return bytes;
    return std::nullopt;
}

} // namespace

QString textTrackLanguage(const QString &tag) {
    const QLocale::Language language = QLocale::codeToLanguage(primaryLanguage(tag));
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return {};
    return QLocale::languageToCode(language, QLocale::ISO639Part2T);
}

// Subtitles are small: each segment is read back and deleted as soon as it is whole, so that the
// folders the downloads made are empty again when the text is joined. Their time 0 is the
// picture's first frame, read from the head of its pieces.
SubtitlesFetch::SubtitlesFetch(const RunContext &context, TrackJoins &joins)
    : m_context(context), m_joins(joins) {}

QCoro::Task<std::optional<JoinedSubtitles>> SubtitlesFetch::fetch(const SubtitlesSource &subtitles,
                                                                  const QString &playlistName,
                                                                  const QStringList &taken,
                                                                  const QStringList &pictureHead) {
    const auto leftOut = [this](const QString &why) {
        m_context.log(LogLines::subtitlesLeftOut(why));
    };
    if (!subtitles.media.maps.isEmpty()) {
        leftOut(QStringLiteral("their segments are MP4 fragments, not WebVTT text."));
        co_return std::nullopt;
    }
    PieceFetch downloads(m_context, subtitles, playlistName, taken, PieceTrack::Subtitles);
    const auto clearUp = [&downloads] { removeEmptyFolders(downloads.madeFolders()); };
    const std::optional<qint64> pictureStart = co_await m_joins.firstPresentationTime(pictureHead);
    if (m_context.stopped())
        co_return std::nullopt;
    WebVttJoin join(pictureStart);
    for (const Piece &piece : piecesOf(subtitles.media)) {
        const RunStep<QString> saved = co_await downloads.download(piece);
        if (!saved.ok()) {
            removeFile(downloads.lastSavePath());
            clearUp();
            // One line: the failure's own, without the label that sets it apart in the log.
            const QString label = LogLines::subtitlesLabel({});
            const QString &line = saved.failure().line;
            if (!m_context.stopped())
                leftOut(line.startsWith(label) ? line.mid(label.size()) : line);
            co_return std::nullopt;
        }
        QString why;
        const std::optional<QByteArray> body =
            readSegment(*saved, WebVttJoin::kMaxJoinedBytes - join.text().size(), why);
        removeFile(*saved);
        std::optional<QString> refused = body ? join.addSegment(*body) : std::optional(why);
        if (refused) {
            clearUp();
            leftOut(LogLines::subtitlesNotWebVtt(piece.segmentNumber, *refused));
            co_return std::nullopt;
        }
    }
    clearUp();
    if (join.cueCount() == 0) {
        leftOut(QStringLiteral("their segments hold no cue."));
        co_return std::nullopt;
    }
    co_return JoinedSubtitles{join.text(), join.cueCount(), subtitles.language};
}
