/*
 * Reads the command line by taking the known flags out of the argument list, so that what remains
 * must be the request, and builds the usage text.
 */
#include "cli/headless_options.h"

#include <algorithm>
#include <optional>

HeadlessOptions readHeadlessOptions(QStringList args) {
    HeadlessOptions options;
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        options.action = HeadlessOptions::Action::Help;
        return options;
    }
    if (args.contains(QStringLiteral("--version"))) {
        options.action = HeadlessOptions::Action::Version;
        return options;
    }
    // Removes every --mp4, so a repeated one does not count as a request below.
    options.mp3 = args.removeAll(QStringLiteral("--mp4")) == 0;
    std::optional<Quality> quality = Quality::Best;
    if (const qsizetype at = args.indexOf(QStringLiteral("--quality")); at >= 0) {
        quality = args.size() > at + 1 ? qualityNamed(args[at + 1]) : std::nullopt;
        // A --quality that comes last has no value: with two arguments and the flag at 1, min(2,
        // 1) removes the flag alone.
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    // The action is still Refused here; an unknown flag beside a URL leaves two arguments and ends
    // so.
    if (args.size() != 1 || !quality)
        return options;
    options.action = HeadlessOptions::Action::Download;
    options.request = args.first();
    options.quality = *quality;
    return options;
}

QString headlessUsage() {
    return QStringLiteral(
               "usage: vorl-headless [--mp4] [--quality %1] <playlist URL, or a request copied "
               "from a browser as one argument>\n"
               "       vorl-headless --help | --version\n"
               "Exits with 0 when a file was written: a live recording cut short by a failure "
               "is written too,\nand the log says why it ended. Exits with 1 when no file was "
               "written, 2 for a wrong command line.\n")
        .arg(qualityNames().join(u'|'));
}
