// Runs one download the way the window does, through the same page state and run, without a
// window: for end-to-end tests and benchmarks.
//
//   vorl-headless [--mp4] <playlist URL>
//
// Prints the run's log lines as they come; exits with 0 when the run wrote its output file.

#include "job/process_setup.h"
#include "page/my_home_page.h"
#include "page/my_home_page_state.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTextStream>

#include <cstdio>

namespace {

QCoro::Task<int> download(MyHomePageState &state) {
    QTextStream out(stdout);
    qsizetype printed = 0;
    const QObject printing; // ends the connection with this run
    QObject::connect(&state, &MyHomePageState::redraw, &printing, [&] {
        for (; printed < state.logLines.size(); ++printed)
            out << state.logLines[printed] << Qt::endl;
    });
    co_await state.onDownload();
    for (; printed < state.logLines.size(); ++printed)
        out << state.logLines[printed] << Qt::endl;
    const bool written =
        !state.logLines.isEmpty() && state.logLines.last().startsWith(QLatin1String("out file: "));
    co_return written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    prepareProcessForRuns();
    QStringList args = app.arguments().mid(1);
    const bool mp4 = args.removeAll(QStringLiteral("--mp4")) > 0;
    if (args.size() != 1) {
        std::fputs("usage: vorl-headless [--mp4] <playlist URL>\n", stderr);
        return 2;
    }
    const MyHomePage page(QStringLiteral("vorl Downloader"));
    const auto state = page.createState();
    state->urlField.text = args.first();
    state->mp3Selected = !mp4;
    return QCoro::waitFor(download(*state));
}
