#include "run/piece_fetch.h"

#include "files/no_follow_file.h"
#include "hls/playlist.h"
#include "http/download_to_file.h"
#include "http/http_client.h"
#include "http/memory_target.h"
#include "http/run_stop.h"
#include "log_lines/log_lines.h"
#include "media/aes128_decryptor.h"
#include "paths/output_names.h"
#include "run/retry_policy.h"
#include "run/run_clock.h"
#include "run/run_context.h"
#include "url/url_preparation.h"

#include <QFileInfo>

namespace {

// An AES-128 key is kAes128Bytes long; anything much longer is not a key.
constexpr qint64 kMaxKeyBytes = 4096;

RunFailure downloadFailed(const QString &line, const TransferFailure &cause, int status = 0) {
    return {RunOutcome::Failure::Download, line, status, cause};
}

} // namespace

PieceFetch::PieceFetch(const RunContext &context, const MediaSource &playlist,
                       const QString &playlistName, const QStringList &taken, PieceTrack track)
    : m_log(context.report.log()), m_clock(context.clock), m_stop(context.stop),
      m_client(context.client), m_policy(context.retryPolicy), m_playlist(&playlist),
      m_reserved(outputPaths(playlistName) + QSet<QString>(taken.cbegin(), taken.cend())),
      // Only the kept files that stand now: "show~2.mp4" is also the name the allocator gives a
      // second "show.mp4", and a name kept later is chosen clear of the segments then there.
      m_keptForm([kept = KeptPaths(playlistName)](const QString &path) {
          return kept.contains(path) && QFileInfo::exists(path);
      }),
      m_allocator(m_reserved, &isFolder, m_keptForm), m_track(track) {}

void PieceFetch::follow(const MediaSource &playlist) {
    m_playlist = &playlist;
    m_live = true;
    // Keys the playlist no longer names are not needed again: a stream that turns its key every
    // few segments would otherwise pile them up for as long as it is recorded.
    QSet<QUrl> named;
    for (const SegmentKey &key : playlist.media.keys)
        named.insert(prepareListedUrl(segmentUrl(playlist.url, entryAddress(key.uri))).url);
    m_keys.removeIf([&](const auto &known) { return !named.contains(known.key()); });
}

void PieceFetch::forgetSavePaths() {
    m_allocator = SavePathAllocator(m_reserved, &isFolder, m_keptForm);
}

void PieceFetch::release(const QString &savePath) {
    if (m_inUse)
        m_inUse->remove(savePath);
}

QList<Piece> piecesOf(const MediaPlaylist &media) {
    QList<Piece> pieces;
    pieces.reserve(media.segments.size() + media.maps.size());
    std::optional<qsizetype> mapInPlace;
    for (qsizetype i = 0; i < media.segments.size(); ++i) {
        const MediaSegment &segment = media.segments[i];
        if (segment.map && segment.map != mapInPlace) {
            const InitSection &map = media.maps[*segment.map];
            pieces.append({map.uri, map.range, map.key, map.sequence, i + 1, true});
            mapInPlace = segment.map;
        }
        pieces.append({segment.uri, segment.range, segment.key, segment.sequence, i + 1});
    }
    return pieces;
}

QString PieceFetch::savePathFor(const Piece &piece) {
    const QString address = entryAddress(piece.uri);
    QString savePath = m_allocator.next(address);
    if (m_inUse) {
        while (m_inUse->contains(savePath))
            savePath = m_allocator.next(address);
        m_inUse->insert(savePath);
    }
    return savePath;
}

QCoro::Task<RunStep<QString>> PieceFetch::download(const Piece &piece) {
    const QString savePath = savePathFor(piece);
    co_return co_await download(piece, savePath);
}

QCoro::Task<RunStep<QString>> PieceFetch::download(const Piece &piece, const QString &savePath,
                                                   BodyDigest *digest) {
    const QString address = entryAddress(piece.uri);
    const PreparedUrl url = prepareListedUrl(segmentUrl(m_playlist->url, address));
    m_lastSavePath = savePath;
    TransferRequest request{url.url, RequestKind::Media, piece.range};
    // A recording has no count to give: more segments are to come.
    const qsizetype count = m_live ? 0 : m_playlist->media.segments.size();
    if (piece.key) {
        const SegmentKey &key = m_playlist->media.keys[*piece.key];
        const QString keyAddress = entryAddress(key.uri);
        const QString keyLabel =
            labelled(LogLines::keyLabel(piece.segmentNumber, count, localName(keyAddress)));
        const RunStep<QByteArray> keyBytes = co_await keyFor(keyLabel, keyAddress);
        if (!keyBytes.ok())
            co_return keyBytes.failure();
        const QByteArray iv = key.iv.value_or(sequenceIv(piece.sequence));
        request.makeTransform = [bytes = *keyBytes, iv] {
            return std::make_unique<Aes128Decryptor>(bytes, iv);
        };
    }
    const Attempt attempt = [&] {
        return downloadToFile(m_client, request, savePath, m_stop, digest);
    };
    const QString label =
        labelled(piece.initSection
                     ? LogLines::initSectionLabel(piece.segmentNumber, count, localName(address))
                     : LogLines::segmentLabel(piece.segmentNumber, count, localName(address)));
    const QStringList missing = missingFolders(savePath);
    const std::optional<RunFailure> failure = co_await withRetries(label, url, attempt);
    if (failure)
        co_return *failure;
    m_madeFolders += missing;
    co_return savePath;
}

// The folders of a save path below temp/ that are not there yet, outermost first: the
// download makes them. Folders seen once are not looked at again.
QStringList PieceFetch::missingFolders(const QString &savePath) {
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

QString PieceFetch::labelled(const QString &label) const {
    switch (m_track) {
    case PieceTrack::Sound:
        return LogLines::audioLabel(label);
    case PieceTrack::Subtitles:
        return LogLines::subtitlesLabel(label);
    case PieceTrack::Picture:
        break;
    }
    return label;
}

QCoro::Task<RunStep<QByteArray>> PieceFetch::keyFor(const QString &label, const QString &uri) {
    const PreparedUrl url = prepareListedUrl(segmentUrl(m_playlist->url, uri));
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
        co_return RunFailure{RunOutcome::Failure::Download, LogLines::transferFailed(label, fault)};
    }
    m_keys.insert(url.url, key.bytes());
    co_return key.bytes();
}

// A passing fault costs a few seconds, not the whole download; nothing is ever skipped.
// Nothing once the transfer went through; else why it failed for good, a refused URL and a
// stop among the reasons.
QCoro::Task<std::optional<RunFailure>>
PieceFetch::withRetries(const QString &label, const PreparedUrl &url, const Attempt &attempt) {
    if (m_stop.isPulled())
        co_return runStopped();
    if (!url.ok()) {
        co_return downloadFailed(LogLines::transferFailed(label, url.error),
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
            co_return downloadFailed(LogLines::transferFailed(label, result.error()),
                                     *result.failure, status ? result.status : 0);
        }
        const int wait = m_policy.waitSeconds(retry, result.header("retry-after"), m_clock.now());
        m_log(LogLines::transferRetry(label, result.error(), wait, retry, m_policy.retries));
        co_await m_clock.sleepFor(std::chrono::seconds(wait), m_stop);
        if (m_stop.isPulled())
            co_return runStopped();
    }
}
