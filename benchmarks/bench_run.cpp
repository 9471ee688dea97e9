// Drives one download through the same run the window uses, and reports how long
// the downloads and the merge took and the longest the event loop went without turning.
//
//   vorl-bench-run [--mp4] [--ca <PEM file>] [--live <folder>] [--stop-after <N>] <playlist URL>
//
// --mp4: "mp4" chosen (a master whose sound is a rendition of its own is joined into one MP4).
// --ca: the runs trust the certificates in that file too (the benchmark's own https server).
// --live: the segment files in that folder (served at the URL's folder) become a live stream:
// the driver writes its playlist, live.m3u8, as the run's clock goes on, and the run records it.
// --stop-after: the run is stopped once N segments are whole, as a user would stop it; the next
// run in the same folder goes on from them (resume_ms: from its start to its "Resuming:" line,
// which comes once every file left is hashed). Exits with 0 when the run stopped so.
// Prints one line of key=value figures at the end; exits with 0 when the run wrote its output.

#include "run/download_run.h"
#include "run/run_clock.h"
#include "run/run_observer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// The process's peak resident memory so far (VmHWM), in KiB; -1 where /proc does not say.
qint64 peakResidentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

constexpr auto kProbeInterval = 10ms;

// A timer that should fire every 10 ms: the longest gap between two of its ticks is the longest
// the thread that draws the window was busy.
class StallProbe {
public:
    explicit StallProbe(const QElapsedTimer &clock) : m_clock(clock) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeInterval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start() {
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    void stop() { tick(); }
    void setMerging() { m_merging = true; }

    double worstDownloadMs() const { return m_worst[0] / 1e6; }
    double worstMergeMs() const { return m_worst[1] / 1e6; }
    int longGaps() const { return m_longGaps; }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 gap = now - m_last;
        m_last = now;
        qint64 &worst = m_worst[m_merging ? 1 : 0];
        worst = std::max(worst, gap);
        if (gap > 50'000'000)
            ++m_longGaps;
    }

    const QElapsedTimer &m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst[2] = {0, 0};
    int m_longGaps = 0;
    bool m_merging = false;
};

// A live stream of 0.1 s segments made of the files seg*.ts in a folder: its playlist lists the
// last kWindow of those published by the clock's time, ten a second, and ends the stream once all
// are out. The clock never sits out a wait: each moves time on and publishes what it brings, so
// the recording runs as fast as the network and the run allow.
class PublishingClock final : public RunClock {
public:
    static constexpr qint64 kPerSecond = 10;
    static constexpr qint64 kWindow = 300;

    explicit PublishingClock(const QString &folder)
        : m_folder(folder),
          m_segments(QDir(folder).entryList({QStringLiteral("seg*.ts")}, QDir::Files, QDir::Name)),
          m_start(QDateTime::currentDateTimeUtc()), m_now(m_start) {
        publish();
    }

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleepFor(std::chrono::milliseconds wait, const RunStop &) override {
        m_now = m_now.addMSecs(wait.count());
        publish();
        co_await QCoro::sleepFor(0ms);
    }
    bool published() const { return m_ok; }

private:
    void publish() {
        const qint64 total = m_segments.size();
        const qint64 out = std::min(total, kPerSecond + m_start.msecsTo(m_now) * kPerSecond / 1000);
        const qint64 first = std::max<qint64>(0, out - kWindow);
        QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                          QByteArray::number(first) + "\n";
        for (qint64 i = first; i < out; ++i)
            text += "#EXTINF:0.100,\n" + m_segments[i].toUtf8() + "\n";
        if (out == total)
            text += "#EXT-X-ENDLIST\n";
        // Renamed into place, as a server publishes, but never synced: a sync would make the
        // kernel write back the recording's own output too, and that cost is not the run's.
        const QString path = m_folder + QStringLiteral("/live.m3u8");
        QFile file(path + QStringLiteral(".new"));
        m_ok = file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        file.close();
        m_ok = m_ok && std::rename(QFile::encodeName(file.fileName()).constData(),
                                   QFile::encodeName(path).constData()) == 0;
    }

    QString m_folder;
    QStringList m_segments;
    QDateTime m_start;
    QDateTime m_now;
    bool m_ok = false;
};

struct Figures {
    bool written = false;
    qint64 segments = 0;
    double totalMs = 0;
    double downloadMs = 0;
    double mergeMs = 0;
};

// Keeps the log for a failure's sake, and notes when the merge starts.
class TimedPage final : public RunObserver {
public:
    TimedPage(bool mp3, const QElapsedTimer &clock, StallProbe &probe)
        : m_mp3(mp3), m_clock(clock), m_probe(probe) {}

    bool mp3() const { return m_mp3; }
    void addLog(const QString &line) override {
        lines.append(line);
        if (line.startsWith(QStringLiteral("Resuming:")))
            resumed = m_clock.nsecsElapsed();
    }
    void segmentsDownloaded(qsizetype done, qsizetype) override {
        segments = done;
        if (stopAfter > 0 && done >= stopAfter && stop)
            stop();
    }
    void recordingProgress(const RecordingProgress &progress) override {
        segments = progress.segments;
    }
    void filesMerged(qsizetype done, qsizetype) override {
        if (done == 0 && mergeStart < 0) {
            mergeStart = m_clock.nsecsElapsed();
            peakBeforeMergeKib = peakResidentKib();
            m_probe.setMerging();
        }
    }

    QStringList lines;
    qint64 segments = 0;
    qint64 stopAfter = 0;
    std::function<void()> stop;
    qint64 resumed = -1;
    qint64 mergeStart = -1;
    qint64 peakBeforeMergeKib = -1;

private:
    bool m_mp3;
    const QElapsedTimer &m_clock;
    StallProbe &m_probe;
};

QCoro::Task<Figures> download(QString url, bool mp3, QByteArray trustedPem, QString liveFolder,
                              qint64 stopAfter) {
    QElapsedTimer clock;
    StallProbe probe(clock);
    TimedPage page(mp3, clock, probe);
    page.stopAfter = stopAfter;
    RunSettings settings;
    settings.extraTrustedPem = trustedPem;
    std::optional<PublishingClock> live;
    if (!liveFolder.isEmpty()) {
        live.emplace(liveFolder);
        if (!live->published()) {
            std::fputs("vorl-bench-run: cannot write the live playlist\n", stderr);
            co_return Figures{};
        }
        settings.clock = &*live;
    }
    DownloadRun run(page, settings);
    page.stop = [&run] { run.stop(); };

    clock.start();
    probe.start();
    const RunChoices choices = RunChoices::fixed(url, page.mp3());
    const RunOutcome outcome = co_await run.run(choices);
    probe.stop();
    const qint64 end = clock.nsecsElapsed();

    Figures figures;
    figures.segments = page.segments;
    figures.written = stopAfter > 0 ? outcome.failure == RunOutcome::Failure::Cancelled
                                     : outcome.ok();
    figures.totalMs = end / 1e6;
    if (page.mergeStart >= 0) {
        figures.mergeMs = (end - page.mergeStart) / 1e6;
        figures.downloadMs = figures.totalMs - figures.mergeMs;
    }
    if (!figures.written) {
        QTextStream err(stderr);
        for (const QString &line : std::as_const(page.lines))
            err << line << Qt::endl;
    }
    QTextStream(stdout) << QStringLiteral("vorl-bench-run ok=%1 segments=%2 total_ms=%3 "
                                          "download_ms=%4 merge_ms=%5 stall_download_ms=%6 "
                                          "stall_merge_ms=%7 gaps_over_50ms=%8 "
                                          "rss_before_merge_kib=%9 resume_ms=%10")
                               .arg(int(figures.written))
                               .arg(figures.segments)
                               .arg(figures.totalMs, 0, 'f', 1)
                               .arg(figures.downloadMs, 0, 'f', 1)
                               .arg(figures.mergeMs, 0, 'f', 1)
                               .arg(probe.worstDownloadMs(), 0, 'f', 1)
                               .arg(probe.worstMergeMs(), 0, 'f', 1)
                               .arg(probe.longGaps())
                               .arg(page.peakBeforeMergeKib)
                               .arg(page.resumed < 0 ? -1.0 : page.resumed / 1e6, 0, 'f', 1)
                        << Qt::endl;
    co_return figures;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool mp4 = args.removeAll(QStringLiteral("--mp4")) > 0;
    QByteArray trustedPem;
    if (const qsizetype ca = args.indexOf(QStringLiteral("--ca"));
        ca >= 0 && ca + 1 < args.size()) {
        QFile file(args[ca + 1]);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fputs("vorl-bench-run: cannot read the --ca file\n", stderr);
            return 2;
        }
        trustedPem = file.readAll();
        args.remove(ca, 2);
    }
    QString liveFolder;
    if (const qsizetype live = args.indexOf(QStringLiteral("--live"));
        live >= 0 && live + 1 < args.size()) {
        liveFolder = args[live + 1];
        args.remove(live, 2);
    }
    qint64 stopAfter = 0;
    if (const qsizetype stop = args.indexOf(QStringLiteral("--stop-after"));
        stop >= 0 && stop + 1 < args.size()) {
        stopAfter = args[stop + 1].toLongLong();
        args.remove(stop, 2);
    }
    if (args.size() != 1) {
        std::fputs("usage: vorl-bench-run [--mp4] [--ca <PEM file>] [--live <folder>] "
                   "[--stop-after <N>] <playlist URL>\n",
                   stderr);
        return 2;
    }
    return QCoro::waitFor(download(args.first(), !mp4, trustedPem, liveFolder, stopAfter)).written
               ? 0
               : 1;
}
