#include "files/file_append.h"
#include "files/no_follow_file.h"
#include "lines/run_messages.h"
#include "lines/size_text.h"
#include "paths/segment_paths.h"
#include "run/download_run.h"
#include "run/run_page.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>

#include <filesystem>

namespace {

// The current folder, the platform's separator, then the output path as it stands.
QString absoluteForm(const QString &relativePath) {
    QString folder = QDir::toNativeSeparators(QDir::currentPath());
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder + relativePath;
}

// Replaces whatever stands at `to`, in one step where the platform allows it. rename() follows
// no link in the last part of either path, and both lie directly in temp/, whose own link (if
// the user made one) is followed on purpose.
QString replaceFile(const QString &from, const QString &to) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error)
        return QStringLiteral("Cannot move %1 to %2: %3")
            .arg(from, to, QString::fromLocal8Bit(error.message()));
    return {};
}

// Inner folders first, so their parents can go too. A folder that still holds anything stays, and
// so does every folder the run did not make: the list holds only the run's own.
void removeEmptyFolders(const QStringList &madeFolders) {
    for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
        removeEmptyFolder(*folder);
}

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
// the window redraws between segments.
QCoro::Task<RunStep<RunOutcome>> DownloadRun::mergeSegments(const DownloadedPieces &pieces,
                                                            const QString &playlistName,
                                                            const DownloadedPieces &audio) {
    const QStringList &savePaths = pieces.savePaths;
    const QStringList &audioPaths = audio.savePaths;
    const qsizetype count = savePaths.size();
    log(RunMessages::downloadFilesDone());
    m_page->filesMerged(0, count);
    log(RunMessages::mergeFiles());

    const QString output = outputPath(playlistName, m_page->mp3Chosen());
    const QString partPath = ::partPath(output);
    QFile part;
    const QString opened =
        openNewFile(part, partPath, QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!opened.isEmpty())
        co_return mergeFailure(opened, partPath);
    // A picture whose sound came apart becomes one file of two tracks, or else the picture alone.
    bool joined = false;
    if (!audioPaths.isEmpty()) {
        const RunStep<bool> join = co_await joinTracks(part, partPath, savePaths, audioPaths, m_stop);
        if (stopped())
            dropPart(part, partPath, pieces, audio);
        if (!join.ok())
            co_return join.failure();
        joined = *join;
    }
    for (qsizetype i = 0; !joined && i < count; ++i) {
        const QString error = appendFile(part, partPath, savePaths[i]);
        if (!error.isEmpty())
            co_return mergeFailure(error, partPath);
        removeFile(savePaths[i]);
        m_page->filesMerged(i + 1, count);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // let the page redraw
        if (stopped()) {
            dropPart(part, partPath, pieces, audio);
            co_return runStopped();
        }
    }
    co_return writeOutput(part, partPath, output, pieces.madeFolders + audio.madeFolders);
}

RunStep<RunOutcome> DownloadRun::writeOutput(QFile &part, const QString &partPath,
                                             const QString &output, const QStringList &madeFolders) {
    removeEmptyFolders(madeFolders);
    const qint64 size = part.size();
    part.close();
    if (part.error() != QFileDevice::NoError)
        return mergeFailure(part.errorString(), partPath);

    log(RunMessages::writingFile());
    if (const QString error = replaceFile(partPath, output); !error.isEmpty())
        return mergeFailure(error, partPath);
    const QString written = absoluteForm(output);
    const QString line = RunMessages::outFile(written, getSize(size));
    log(line);
    return RunOutcome{RunOutcome::Failure::None, line, written, size};
}
