#include "files/no_follow_file.h"
#include "hls/playlist.h"
#include "http/download_to_file.h"
#include "http/http_client.h"
#include "http/memory_target.h"
#include "lines/run_messages.h"
#include "media/aes128_decryptor.h"
#include "paths/segment_paths.h"
#include "run/download_run.h"
#include "run/playlist_choice.h"
#include "run/run_clock.h"
#include "run/run_page.h"
#include "url/url_preparation.h"

#include <QHash>
#include <QSet>

namespace {

// An AES-128 key is kAes128Bytes long; anything much longer is not a key.
constexpr qint64 kMaxKeyBytes = 4096;

// One try at a transfer. Passed by name, not as a temporary: GCC 12 can end a temporary in a
// co_await expression too early.
using Attempt = std::function<QCoro::Task<TransferResult>()>;
using Log = std::function<void(const QString &)>;

RunFailure downloadFailed(const QString &line, const TransferFailure &cause, int status = 0) {
    return {RunOutcome::Failure::Download, line, status, cause};
}

// One piece of the output: a segment, or an initialisation section.
struct Piece {
    QString uri;
    std::optional<ByteRange> range;
    std::optional<qsizetype> key;
    qint64 sequence = 0;
    qsizetype segmentNumber = 0; // of the segment it belongs to, counted from 1
    bool initSection = false;
};

// The downloads of one run: each piece into its own file in temp/, in playlist order, with
// retries for what may pass, and every key fetched once and kept in memory only.
class PieceDownloads {
public:
    PieceDownloads(const Log &log, RunClock &clock, const RunStop &stop, HttpClient &client,
                   const RetryPolicy &policy, const MediaSource &playlist,
                   const QString &playlistName, const DownloadShare &share)
        : m_log(log), m_clock(clock), m_stop(stop), m_client(client), m_policy(policy),
          m_playlist(playlist),
          m_allocator(outputPaths(playlistName) +
                          QSet<QString>(share.taken.cbegin(), share.taken.cend()),
                      &isFolder),
          m_audio(share.audio) {}

    // The save path of the finished piece, or why it is not there.
    QCoro::Task<RunStep<QString>> download(const Piece &piece) {
        const QString address = entryAddress(piece.uri);
        const PreparedUrl url = prepareListedUrl(segmentUrl(m_playlist.url, address));
        const QString savePath = m_allocator.next(address);
        TransferRequest request{url.url, RequestKind::Media, piece.range};
        const qsizetype count = m_playlist.media.segments.size();
        if (piece.key) {
            const SegmentKey &key = m_playlist.media.keys[*piece.key];
            const QString keyAddress = entryAddress(key.uri);
            const QString keyLabel =
                labelled(RunMessages::keyLabel(piece.segmentNumber, count, localName(keyAddress)));
            const RunStep<QByteArray> keyBytes = co_await keyFor(keyLabel, keyAddress);
            if (!keyBytes.ok())
                co_return keyBytes.failure();
            const QByteArray iv = key.iv.value_or(sequenceIv(piece.sequence));
            request.makeTransform = [bytes = *keyBytes, iv] {
                return std::make_unique<Aes128Decryptor>(bytes, iv);
            };
        }
        const Attempt attempt = [&] { return downloadToFile(m_client, request, savePath, m_stop); };
        const QString label = labelled(
            piece.initSection
                ? RunMessages::initSectionLabel(piece.segmentNumber, count, localName(address))
                : RunMessages::segmentLabel(piece.segmentNumber, count, localName(address)));
        const QStringList missing = missingFolders(savePath);
        const std::optional<RunFailure> failure = co_await withRetries(label, url, attempt);
        if (failure)
            co_return *failure;
        m_madeFolders += missing;
        co_return savePath;
    }

    const QStringList &madeFolders() const { return m_madeFolders; }

private:
    // The folders of a save path below temp/ that are not there yet, outermost first: the
    // download makes them. Folders seen once are not looked at again.
    QStringList missingFolders(const QString &savePath) {
        QStringList missing;
        const qsizetype first = QStringView(kWorkFolder).size() + 1;
        for (qsizetype slash = savePath.indexOf(u'/', first); slash > 0;
             slash = savePath.indexOf(u'/', slash + 1)) {
            const QString folder = savePath.left(slash);
            if (!m_knownFolders.contains(folder) && !isFolder(folder))
                missing.append(folder);
            m_knownFolders.insert(folder);
        }
        return missing;
    }

    QString labelled(const QString &label) const {
        return m_audio ? RunMessages::audioLabel(label) : label;
    }

    QCoro::Task<RunStep<QByteArray>> keyFor(const QString &label, const QString &uri) {
        const PreparedUrl url = prepareListedUrl(segmentUrl(m_playlist.url, uri));
        if (const auto known = m_keys.constFind(url.url); known != m_keys.cend())
            co_return *known;
        // Kept in memory only, never on disk.
        MemoryTarget key(kMaxKeyBytes);
        const TransferRequest request{url.url};
        const Attempt attempt = [&] {
            key.discard();
            return m_client.transfer(request, key, m_stop);
        };
        const std::optional<RunFailure> failure = co_await withRetries(label, url, attempt);
        if (failure)
            co_return *failure;
        if (const QString fault = aes128KeyFault(key.bytes()); !fault.isEmpty()) {
            co_return RunFailure{RunOutcome::Failure::Download,
                                 RunMessages::transferFailed(label, fault)};
        }
        m_keys.insert(url.url, key.bytes());
        co_return key.bytes();
    }

    // A passing fault costs a few seconds, not the whole download; nothing is ever skipped.
    // Nothing once the transfer went through; else why it failed for good, a refused URL and a
    // stop among the reasons.
    QCoro::Task<std::optional<RunFailure>> withRetries(const QString &label, const PreparedUrl &url,
                                                       const Attempt &attempt) {
        if (m_stop.isPulled())
            co_return runStopped();
        if (!url.ok()) {
            co_return downloadFailed(RunMessages::transferFailed(label, url.error),
                                     {TransferFailure::Kind::Refused, url.error});
        }
        for (int retry = 1;; ++retry) {
            const TransferResult result = co_await attempt();
            if (m_stop.isPulled())
                co_return runStopped();
            if (result.ok())
                co_return std::nullopt;
            if (!result.transient() || retry > m_policy.retries) {
                const bool status = result.failure->kind == TransferFailure::Kind::Status;
                co_return downloadFailed(RunMessages::transferFailed(label, result.error()),
                                         *result.failure, status ? result.status : 0);
            }
            const int wait =
                m_policy.waitSeconds(retry, result.header("retry-after"), m_clock.now());
            m_log(RunMessages::transferRetry(label, result.error(), wait, retry, m_policy.retries));
            co_await m_clock.sleepFor(std::chrono::seconds(wait), m_stop);
            if (m_stop.isPulled())
                co_return runStopped();
        }
    }

    const Log &m_log;
    RunClock &m_clock;
    const RunStop &m_stop;
    HttpClient &m_client;
    const RetryPolicy &m_policy;
    const MediaSource &m_playlist;
    SavePathAllocator m_allocator;
    const bool m_audio;
    QHash<QUrl, QByteArray> m_keys; // by key URL
    QSet<QString> m_knownFolders;
    QStringList m_madeFolders;
};

} // namespace

// Each piece's URL and save path are worked out just before its download, so a long playlist
// does not hold the page still before the first request. An initialisation section goes in
// front of the first segment that needs it, and again wherever another map takes over.
QCoro::Task<RunStep<DownloadedPieces>> DownloadRun::downloadSegments(const MediaSource &playlist,
                                                                     const QString &playlistName,
                                                                     const DownloadShare &share) {
    PieceDownloads downloads(m_log, m_clock, m_stop, *m_client, m_settings.retryPolicy, playlist,
                             playlistName, share);
    const MediaPlaylist &media = playlist.media;
    const qsizetype count = media.segments.size();
    QStringList savePaths;
    savePaths.reserve(count);
    std::optional<qsizetype> mapInPlace;
    for (qsizetype i = 0; i < count; ++i) {
        const MediaSegment &segment = media.segments[i];
        if (segment.map && segment.map != mapInPlace) {
            const InitSection &map = media.maps[*segment.map];
            const Piece init{map.uri, map.range, map.key, map.sequence, i + 1, true};
            const RunStep<QString> savePath = co_await downloads.download(init);
            if (!savePath.ok())
                co_return savePath.failure();
            savePaths.append(*savePath);
            mapInPlace = segment.map;
        }
        const Piece piece{segment.uri, segment.range, segment.key, segment.sequence, i + 1};
        const RunStep<QString> savePath = co_await downloads.download(piece);
        if (!savePath.ok())
            co_return savePath.failure();
        savePaths.append(*savePath);
        m_page->segmentsDownloaded(share.before + i + 1, share.total > 0 ? share.total : count);
    }
    co_return DownloadedPieces{savePaths, downloads.madeFolders()};
}
