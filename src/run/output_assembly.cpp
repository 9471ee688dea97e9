#include "run/output_assembly.h"

#include "files/file_append.h"
#include "files/file_replace.h"
#include "files/no_follow_file.h"
#include "files/write_all.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "media/track_join.h"
#include "paths/output_names.h"
#include "recovery/leftovers.h"
#include "recovery/merge_continuation.h"
#include "recovery/run_resume.h"
#include "run/output_file.h"
#include "run/piece_downloads.h"
#include "run/run_context.h"
#include "run/subtitles_fetch.h"
#include "run/track_joins.h"

#include <QCoroTimer>
#include <QFile>

namespace {

// The subtitles' part goes with the run that wrote it, unless it has taken its place.
struct SubtitlesPart {
    QString path; // empty: none written
    ~SubtitlesPart() {
        if (!path.isEmpty())
            removeFile(path);
    }
};

} // namespace

OutputAssembly::OutputAssembly(const RunContext &context, TrackJoins &joins, RunResume &resume)
    : m_context(context), m_joins(joins), m_resume(resume) {}

// A stopped merge leaves no output of its own: an earlier output at the output path stays as it
// was, and the segments not yet merged stay whole.
void OutputAssembly::dropPart(QFile &part, const QString &partPath,
                              const DownloadedTracks &tracks) {
    part.close();
    removeFile(partPath);
    removeEmptyFolders(tracks.picture.madeFolders);
    removeEmptyFolders(tracks.sound.madeFolders);
}

// Segments are appended in playlist order to a temporary file beside the output, and each is
// deleted once its bytes are written; the output takes the finished file's place only at the end.
// So an earlier output stays intact until a complete one replaces it, memory stays bounded, and
// the window redraws between segments. The resume record names each piece the temporary file has
// taken in before the piece's own file goes: a run stopped or killed here loses nothing.
QCoro::Task<RunStep<RunOutcome>>
OutputAssembly::write(const QString &playlistName, const DownloadedTracks &tracks,
                      const std::optional<JoinedSubtitles> &subtitles,
                      const std::function<bool()> &mp3Chosen) {
    const DownloadedPieces &pieces = tracks.picture;
    const DownloadedPieces &audio = tracks.sound;
    const QStringList &savePaths = pieces.savePaths;
    const QStringList &audioPaths = audio.savePaths;
    const qsizetype count = savePaths.size();
    RunResume &resume = m_resume;
    m_context.log(LogLines::downloadFilesDone());
    m_context.observer().filesMerged(0, count);
    m_context.log(LogLines::mergeFiles());

    // The format is read again now: a change during the downloads takes effect.
    const QString output = outputPath(playlistName, mp3Chosen());
    const QString partPath = ::partPath(output);
    const std::optional<RecordedMerge> &earlier = resume.found.merge;
    keepLeftovers(output, earlier ? earlier->partPath : resume.found.recordedPart,
                  m_context.report.log());
    SubtitlesPart subtitlesPart;
    if (subtitles && writeSubtitlesPart(*subtitles, output))
        subtitlesPart.path = subtitlesPartPath(output);
    QFile part;
    const bool continued = audioPaths.isEmpty() && earlier.has_value();
    const QString opened =
        continued ? continueMerge(part, partPath, *earlier)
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
        const RunStep<bool> join = co_await m_joins.join(m_context, part, partPath, savePaths,
                                                         audioPaths, text, m_context.stop);
        // A join cannot go on from where it stopped: its file goes, the pieces stay for the next
        // run.
        if (!join.ok()) {
            dropPart(part, partPath, tracks);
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
        m_context.observer().filesMerged(i + 1, count);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // let the page redraw
        if (m_context.stopped()) {
            // What is merged lives on in the temporary file while the record names it.
            if (resume.journal && resume.journal->keeping())
                part.close();
            else
                dropPart(part, partPath, tracks);
            co_return runStopped();
        }
    }
    RunStep<RunOutcome> written =
        writeOutput(m_context, part, partPath, output, pieces.madeFolders + audio.madeFolders);
    if (written.ok() && joined) {
        const QStringList joinedPaths = savePaths + audioPaths;
        co_await TrackJoins::removeJoined(joinedPaths);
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

// Written beside the output under a name of the run's own, for the join to read and then to take
// its place beside the output.
bool OutputAssembly::writeSubtitlesPart(const JoinedSubtitles &subtitles, const QString &output) {
    const QString part = subtitlesPartPath(output);
    QFile file;
    QString error = openNewFile(file, part);
    if (error.isEmpty() && !(writeAll(file, subtitles.text) && file.flush()))
        error = file.errorString();
    file.close();
    if (error.isEmpty())
        return true;
    removeFile(part);
    m_context.log(LogLines::subtitlesNotWritten(error));
    return false;
}

// A file of that name that an earlier run left is replaced, never written through.
void OutputAssembly::placeSubtitles(const JoinedSubtitles &subtitles, const QString &output) {
    const QString path = subtitlesPath(output, subtitles.language);
    if (const QString error = replaceFile(subtitlesPartPath(output), path); !error.isEmpty()) {
        removeFile(subtitlesPartPath(output));
        m_context.log(LogLines::subtitlesNotWritten(error));
        return;
    }
    m_context.log(LogLines::subtitlesWritten(absoluteForm(path), subtitles.cues,
                                             getSize(subtitles.text.size())));
}
