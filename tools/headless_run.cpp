// Runs one download as the window does, through the same run, without a window: for end-to-end
// tests and for trying a URL from a shell.
//
//   vorl-headless [--mp4] <playlist URL>
//   vorl-headless [--mp4] "$(xclip -o -selection clipboard)"   # a request copied from a browser
//
// Prints the run's log lines as they come; exits with 0 when the run wrote its output file.

#include "job/download_run.h"
#include "job/process_setup.h"
#include "job/run_page.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTextStream>

#include <cstdio>

namespace {

// The log on standard output; the progress is left out.
class PrintedPage final : public RunPage {
public:
    explicit PrintedPage(bool mp3) : m_mp3(mp3) {}
    bool mp3Chosen() const override { return m_mp3; }
    void runStarted() override {}
    void addLog(const QString &line) override { m_out << line << Qt::endl; }
    void playlistFailed() override {}
    void segmentsDownloaded(qsizetype, qsizetype) override {}
    void filesMerged(qsizetype, qsizetype) override {}

private:
    bool m_mp3;
    QTextStream m_out{stdout};
};

QCoro::Task<int> download(QString url, bool mp3) {
    PrintedPage page(mp3);
    DownloadRun run(page, RunSettings{});
    const RunOutcome outcome = co_await run.run(std::move(url));
    co_return outcome.ok() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    prepareProcessForRuns();
    QStringList args = app.arguments().mid(1);
    const bool mp4 = args.removeAll(QStringLiteral("--mp4")) > 0;
    if (args.size() != 1) {
        std::fputs("usage: vorl-headless [--mp4] <playlist URL, or a request copied from a "
                   "browser as one argument>\n",
                   stderr);
        return 2;
    }
    return QCoro::waitFor(download(args.first(), !mp4));
}
