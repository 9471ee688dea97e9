#pragma once

#include "http/digested_target.h"
#include "http_rules/byte_range.h"
#include "paths/segment_paths.h"
#include "run/playlist_choice.h"
#include "run/run_outcome.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class HttpClient;
class RunClock;
class RunStop;
struct RunContext;
struct PreparedUrl;
struct RetryPolicy;
struct TransferResult;

// One piece of the output: a segment, or an initialisation section.
struct Piece {
    QString uri;
    std::optional<ByteRange> range;
    std::optional<qsizetype> key;
    qint64 sequence = 0;
    qsizetype segmentNumber = 0; // of the segment it belongs to, counted from 1
    bool initSection = false;
};

// A media playlist's pieces in download order: each segment, with an initialisation section in
// front of the first segment that needs it and again wherever another map takes over.
QList<Piece> piecesOf(const MediaPlaylist &media);

// Which of a run's playlists pieces come from, as their lines say.
enum class PieceTrack { Picture, Sound, Subtitles };

// The fetch of one playlist's pieces, each into its own file in temp/, in playlist order, with
// retries for what may pass, and every key fetched once and kept in memory only. Save paths keep
// clear of `taken` and of every name beside the output.
class PieceFetch {
public:
    using Log = std::function<void(const QString &)>;

    PieceFetch(const RunContext &context, const MediaSource &playlist, const QString &playlistName,
               const QStringList &taken, PieceTrack track);

    // The save path of the finished piece, or why it is not there.
    QCoro::Task<RunStep<QString>> download(const Piece &piece);
    // Where the piece goes: each piece in turn, whether it is downloaded or found there already.
    QString savePathFor(const Piece &piece);
    // The piece into `savePath`, which savePathFor() gave it; with `digest`, the SHA-256 and the
    // size of the bytes written.
    QCoro::Task<RunStep<QString>> download(const Piece &piece, const QString &savePath,
                                           BodyDigest *digest = nullptr);

    const QStringList &madeFolders() const { return m_madeFolders; }
    // Where the last piece asked for was to be saved, whether or not it came.
    const QString &lastSavePath() const { return m_lastSavePath; }

    // A recording: the pieces' keys and maps index `playlist` from here on, which stays until
    // the next call (after each reload), and the labels number the segments without a count.
    void follow(const MediaSource &playlist);
    // A recording appends each piece and deletes it before the next: the names taken so far are
    // free again, so that what is remembered does not grow with the recording.
    void forgetSavePaths();
    // Two recordings side by side save into the same temp/: a path `inUse` holds is not given
    // out, and a path given out is in it until release().
    void shareSavePaths(QSet<QString> &inUse) { m_inUse = &inUse; }
    void release(const QString &savePath);

private:
    using Attempt = std::function<QCoro::Task<TransferResult>()>;

    QStringList missingFolders(const QString &savePath);
    QString labelled(const QString &label) const;
    QCoro::Task<RunStep<QByteArray>> keyFor(const QString &label, const QString &uri);
    QCoro::Task<std::optional<RunFailure>> withRetries(const QString &label, const PreparedUrl &url,
                                                       const Attempt &attempt);

    const Log &m_log;
    RunClock &m_clock;
    const RunStop &m_stop;
    HttpClient &m_client;
    const RetryPolicy &m_policy;
    const MediaSource *m_playlist;
    const QSet<QString> m_reserved;
    const SavePathAllocator::NameTest m_keptForm;
    SavePathAllocator m_allocator;
    const PieceTrack m_track;
    bool m_live = false;
    QHash<QUrl, QByteArray> m_keys; // by key URL
    QSet<QString> m_knownFolders;
    QSet<QString> *m_inUse = nullptr;
    QString m_lastSavePath;
    QStringList m_madeFolders;
};
