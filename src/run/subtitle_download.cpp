#include "files/file_replace.h"
#include "files/no_follow_file.h"
#include "files/write_all.h"
#include "hls/language_choice.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "media/track_join_module.h"
#include "paths/segment_paths.h"
#include "run/download_run.h"
#include "run/piece_downloads.h"
#include "run/playlist_choice.h"
#include "run/pool_task.h"
#include "subtitles/webvtt_join.h"

#include <QCoroFuture>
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

// Read by the join's module on a thread of the run's: the first call maps FFmpeg's libraries.
QCoro::Task<std::optional<qint64>> DownloadRun::firstPresentationTime(const QStringList &head) {
    QFuture<std::optional<qint64>> found =
        startOnPool(*m_workers, [head]() -> std::optional<qint64> {
            FindFirstTime *find = trackJoinModule().firstTime;
            if (!find)
                return std::nullopt;
            qint64 ticks = find(head, true);
            if (ticks < 0)
                ticks = find(head, false);
            return ticks >= 0 ? std::optional(ticks) : std::nullopt;
        });
    co_await found;
    co_return found.result();
}

// Subtitles are small: each segment is read back and deleted as soon as it is whole, so that the
// folders the downloads made are empty again when the text is joined. Their time 0 is the
// picture's first frame, read from the head of its pieces.
QCoro::Task<std::optional<JoinedSubtitles>>
DownloadRun::downloadSubtitles(const SubtitlesSource &subtitles, const QString &playlistName,
                               const QStringList &taken, const QStringList &pictureHead) {
    const auto leftOut = [this](const QString &why) { log(LogLines::subtitlesLeftOut(why)); };
    if (!subtitles.media.maps.isEmpty()) {
        leftOut(QStringLiteral("their segments are MP4 fragments, not WebVTT text."));
        co_return std::nullopt;
    }
    PieceDownloads downloads(m_log, m_clock, m_stop, *m_client, m_settings.retryPolicy, subtitles,
                             playlistName, taken, PieceTrack::Subtitles);
    const auto clearUp = [&downloads] {
        const QStringList &folders = downloads.madeFolders();
        for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder)
            removeEmptyFolder(*folder);
    };
    const std::optional<qint64> pictureStart = co_await firstPresentationTime(pictureHead);
    if (stopped())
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
            if (!stopped())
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

// Written beside the output under a name of the run's own, for the join to read and then to take
// its place beside the output.
bool DownloadRun::writeSubtitlesPart(const JoinedSubtitles &subtitles, const QString &output) {
    const QString part = subtitlesPartPath(output);
    QFile file;
    QString error = openNewFile(file, part);
    if (error.isEmpty() && !(writeAll(file, subtitles.text) && file.flush()))
        error = file.errorString();
    file.close();
    if (error.isEmpty())
        return true;
    removeFile(part);
    log(LogLines::subtitlesNotWritten(error));
    return false;
}

// A file of that name that an earlier run left is replaced, never written through.
void DownloadRun::placeSubtitles(const JoinedSubtitles &subtitles, const QString &output) {
    const QString path = subtitlesPath(output, subtitles.language);
    if (const QString error = replaceFile(subtitlesPartPath(output), path); !error.isEmpty()) {
        removeFile(subtitlesPartPath(output));
        log(LogLines::subtitlesNotWritten(error));
        return;
    }
    log(LogLines::subtitlesWritten(absoluteForm(path), subtitles.cues,
                                      getSize(subtitles.text.size())));
}
