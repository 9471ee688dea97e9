#include "files/file_append.h"
#include "files/file_replace.h"
#include "files/no_follow_file.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "media/track_join.h"
#include "paths/segment_paths.h"
#include "run/download_run.h"
#include "run/leftovers.h"
#include "run/run_page.h"
#include "run/run_resume.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>

// The current folder, the platform's separator, then the output path as it stands.
QString absoluteForm(const QString &relativePath) {
    QString folder = QDir::toNativeSeparators(QDir::currentPath());
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder + relativePath;
}

namespace {

// Inner folders first, so their parents can go too. A folder that still holds anything stays, and
// so does every folder the run did not make: the list holds only the run's own.
void removeEmptyFolders(const QStringList &madeFolders) {
    for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
        removeEmptyFolder(*folder);
}

// An earlier run's merge goes on in its temporary file: cut back to the length its record gives
// (a kill can leave part of the next piece after it) and written on from there. A change of format
// since then only renames it.
QString continuePart(QFile &part, const QString &partPath, const RecordedMerge &merge) {
    QString error = merge.partPath == partPath ? QString() : replaceFile(merge.partPath, partPath);
    if (error.isEmpty())
        error = openFileToWrite(part, partPath);
    if (error.isEmpty() && !(part.resize(merge.length) && part.seek(merge.length)))
        error = part.errorString();
    return error;
}

// The subtitles' part goes with the run that wrote it, unless it has taken its place.
struct SubtitlesPart {
    QString path; // empty: none written
    ~SubtitlesPart() {
        if (!path.isEmpty())
            removeFile(path);
    }
};

} // namespace

// A stopped merge leaves no output of its own: an earlier output at the output path stays as it
// was, and the segments not yet merged stay whole.
void DownloadRun::dropPart(QFile &part, const QString &partPath, const DownloadedPieces &pieces,
                           const DownloadedPieces &audio) {
    part.close();
    removeFile(partPath);
    removeEmptyFolders(pieces.madeFolders);
    removeEmptyFolders(audio.madeFolders);
}

// Segments are appended in playlist order to a temporary file beside the output, and each is
// deleted once its bytes are written; the output takes the finished file's place only at the end.
// So an earlier output stays intact until a complete one replaces it, memory stays bounded, and
// the window redraws between segments. The resume record names each piece the temporary file has
// taken in before the piece's own file goes: a run stopped or killed here loses nothing.
QCoro::Task<RunStep<RunOutcome>>
DownloadRun::mergeSegments(const DownloadedPieces &pieces, const QString &playlistName,
                           const DownloadedPieces &audio, RunResume &resume,
                           const std::optional<JoinedSubtitles> &subtitles) {
    const QStringList &savePaths = pieces.savePaths;
    const QStringList &audioPaths = audio.savePaths;
    const qsizetype count = savePaths.size();
    log(LogLines::downloadFilesDone());
    m_page->filesMerged(0, count);
    log(LogLines::mergeFiles());

    const QString output = outputPath(playlistName, m_page->mp3Chosen());
    const QString partPath = ::partPath(output);
    const std::optional<RecordedMerge> &earlier = resume.found.merge;
    keepLeftovers(output, earlier ? earlier->partPath : resume.found.recordedPart, m_log);
    SubtitlesPart subtitlesPart;
    if (subtitles && writeSubtitlesPart(*subtitles, output))
        subtitlesPart.path = subtitlesPartPath(output);
    QFile part;
    const bool continued = audioPaths.isEmpty() && earlier.has_value();
    const QString opened =
        continued ? continuePart(part, partPath, *earlier)
                  : openNewFile(part, partPath, QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!opened.isEmpty())
        co_return mergeFailure(opened, partPath);
    const qsizetype first = continued ? earlier->pieces : 0;
    // A kill between a piece's line and its deletion leaves its file behind.
    for (qsizetype i = 0; i < first; ++i)
        removeFile(savePaths[i]);
    // A picture whose sound came apart becomes one file of two tracks, or else the picture alone.
    bool joined = false;
    if (!audioPaths.isEmpty()) {
        const TextTrack text{subtitlesPart.path, subtitlesPart.path.isEmpty()
                                                     ? QString()
                                                     : textTrackLanguage(subtitles->language)};
        // The record names the join's file as this stream's: the next run may drop it.
        if (resume.journal)
            resume.journal->merged({partPath, 0, 0});
        const RunStep<bool> join =
            co_await joinTracks(part, partPath, savePaths, audioPaths, text, m_stop);
        // A join cannot go on from where it stopped: its file goes, the pieces stay for the next
        // run.
        if (!join.ok()) {
            dropPart(part, partPath, pieces, audio);
            co_return join.failure();
        }
        joined = *join;
    }
    for (qsizetype i = first; !joined && i < count; ++i) {
        const QString error = appendFile(part, partPath, savePaths[i]);
        if (!error.isEmpty())
            co_return mergeFailure(error, partPath);
        if (resume.journal)
            resume.journal->merged({partPath, i + 1, part.size()});
        removeFile(savePaths[i]);
        m_page->filesMerged(i + 1, count);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // let the page redraw
        if (stopped()) {
            // What is merged lives on in the temporary file while the record names it.
            if (resume.journal && resume.journal->keeping())
                part.close();
            else
                dropPart(part, partPath, pieces, audio);
            co_return runStopped();
        }
    }
    RunStep<RunOutcome> written =
        writeOutput(part, partPath, output, pieces.madeFolders + audio.madeFolders);
    if (written.ok() && joined) {
        const QStringList joinedPaths = savePaths + audioPaths;
        co_await removeJoined(joinedPaths);
        removeEmptyFolders(pieces.madeFolders + audio.madeFolders);
    }
    // The sound that could not be joined stays, with the record that names it, for a run that
    // can join it.
    if (written.ok() && resume.journal && (joined || audioPaths.isEmpty()))
        resume.journal->remove();
    if (written.ok() && !subtitlesPart.path.isEmpty()) {
        placeSubtitles(*subtitles, output);
        subtitlesPart.path.clear();
    }
    co_return written;
}

RunStep<RunOutcome> DownloadRun::writeOutput(QFile &part, const QString &partPath,
                                             const QString &output,
                                             const QStringList &madeFolders) {
    removeEmptyFolders(madeFolders);
    const qint64 size = part.size();
    part.close();
    if (part.error() != QFileDevice::NoError)
        return mergeFailure(part.errorString(), partPath);

    log(LogLines::writingFile());
    if (const QString error = replaceFile(partPath, output); !error.isEmpty())
        return mergeFailure(error, partPath);
    const QString written = absoluteForm(output);
    const QString line = LogLines::outFile(written, getSize(size));
    log(line);
    return RunOutcome{RunOutcome::Failure::None, line, written, size};
}
