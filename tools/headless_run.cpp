// Runs one download as the window does, through the same run, without a window: for end-to-end
// tests and for trying a URL from a shell.
//
//   vorl-headless [--mp4] [--quality 720p] <playlist URL>
//   vorl-headless [--mp4] "$(xclip -o -selection clipboard)"   # a request copied from a browser
//
// --quality takes what the window's drop-down offers: Best (the default), 1080p, 720p, 480p,
// 360p or Smallest.
//
// Prints the run's log lines as they come. Exits with 0 when the run wrote a file, as the window's
// notification tells it: a live recording that a failure cut short is written too, with the
// failure's line in the log; 1 when no file was written; 2 for a command line it cannot take.
// SIGINT and SIGTERM stop the run, as closing the window does.

#include "run/download_run.h"
#include "run/process_setup.h"
#include "run/run_page.h"
#include "run/stop_signals.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// The log on standard output; the progress is left out.
class PrintedPage final : public RunPage {
public:
    PrintedPage(bool mp3, Quality quality) : m_mp3(mp3), m_quality(quality) {}
    bool mp3Chosen() const override { return m_mp3; }
    Quality qualityChosen() const override { return m_quality; }
    void runStarted() override {}
    void addLog(const QString &line) override { m_out << line << Qt::endl; }
    void playlistFailed() override {}
    void segmentsDownloaded(qsizetype, qsizetype) override {}
    void filesMerged(qsizetype, qsizetype) override {}

private:
    bool m_mp3;
    Quality m_quality;
    QTextStream m_out{stdout};
};

// SIGINT or SIGTERM stops the run, which then ends as a stopped run does; one that has not ended
// by the deadline is left, with a line on stderr.
QCoro::Task<> download(QString url, bool mp3, Quality quality, int &exitCode) {
    PrintedPage page(mp3, quality);
    DownloadRun run(page, RunSettings{});
    StopSignals stopSignals;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&stopSignals, &StopSignals::received, &deadline, [&run, &deadline] {
        run.stop();
        if (!deadline.isActive())
            deadline.start(kShutdownDeadline);
    });
    QObject::connect(&deadline, &QTimer::timeout, [&run] {
        run.abandon();
        std::fprintf(stderr,
                     "vorl-headless: the stopped download did not end within %lld s; "
                     "exiting without it\n",
                     qlonglong(kShutdownDeadline.count() / 1000));
        QCoreApplication::exit(1);
    });
    const RunOutcome outcome = co_await run.run(std::move(url));
    // A recording keeps what it recorded whatever ended it: its file is the run's result.
    const bool written = outcome.ok() || (outcome.recording && !outcome.outputPath.isEmpty());
    exitCode = written ? 0 : 1;
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    prepareProcessForRuns();
    QStringList args = app.arguments().mid(1);
    const bool mp4 = args.removeAll(QStringLiteral("--mp4")) > 0;
    std::optional<Quality> quality = Quality::Best;
    if (const qsizetype at = args.indexOf(QStringLiteral("--quality")); at >= 0) {
        quality = args.size() > at + 1 ? qualityNamed(args[at + 1]) : std::nullopt;
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    if (args.size() != 1 || !quality) {
        std::fprintf(stderr,
                     "usage: vorl-headless [--mp4] [--quality %s] <playlist URL, or a request "
                     "copied from a browser as one argument>\n"
                     "Exits with 0 when a file was written: a live recording cut short by a "
                     "failure is written too,\nand the log says why it ended. Exits with 1 when "
                     "no file was written, 2 for a wrong command line.\n",
                     qPrintable(qualityNames().join(u'|')));
        return 2;
    }
    int exitCode = 1;
    // A run that ends before its first wait (temp/ taken by another) ends before the loop runs.
    const QCoro::Task<> running = download(args.first(), !mp4, *quality, exitCode);
    return running.isReady() ? exitCode : QCoreApplication::exec();
}
