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

#include "cli/headless_options.h"
#include "run/download_run.h"
#include "run/process_setup.h"
#include "run/run_observer.h"
#include "run/stop_signals.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// The log on standard output; the progress is left out.
class PrintedLines final : public RunObserver {
public:
    void addLog(const QString &line) override { m_out << line << Qt::endl; }

private:
    QTextStream m_out{stdout};
};

// SIGINT or SIGTERM stops the run, which then ends as a stopped run does; one that has not ended
// by the deadline is left, with a line on stderr.
QCoro::Task<> download(HeadlessOptions options, int &exitCode) {
    PrintedLines lines;
    DownloadRun run(lines, RunSettings{});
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
    // Named, not a temporary: GCC 12 can end a temporary in a co_await expression too early.
    const RunChoices choices = RunChoices::fixed(options.request, options.mp3, options.quality);
    const RunOutcome outcome = co_await run.run(choices);
    // A recording keeps what it recorded whatever ended it: its file is the run's result.
    const bool written = outcome.ok() || (outcome.recording && !outcome.outputPath.isEmpty());
    exitCode = written ? 0 : 1;
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const HeadlessOptions options = readHeadlessOptions(app.arguments().mid(1));
    switch (options.action) {
    case HeadlessOptions::Action::Help:
        std::fputs(qPrintable(headlessUsage()), stdout);
        return 0;
    case HeadlessOptions::Action::Version:
        std::printf("vorl-headless %s\n", VORL_VERSION);
        return 0;
    case HeadlessOptions::Action::Refused:
        std::fputs(qPrintable(headlessUsage()), stderr);
        return 2;
    case HeadlessOptions::Action::Download:
        break;
    }
    prepareProcessForRuns();
    int exitCode = 1;
    // A run that ends before its first wait (temp/ taken by another) ends before the loop runs.
    const QCoro::Task<> running = download(options, exitCode);
    return running.isReady() ? exitCode : QCoreApplication::exec();
}
