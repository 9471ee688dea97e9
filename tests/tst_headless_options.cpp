/*
 * Checks how command-line arguments become headless options, first by calling the parser and the
 * usage text directly, then by running the built program. Parsing needs no process, so it is
 * programAnswers() that shows whether exit codes and output streams follow from what was parsed.
 * The tables carry enum values as plain ints, and each test compares one row at a time.
 */
#include "cli/headless_options.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using Action = HeadlessOptions::Action;

class TestHeadlessOptions : public QObject {
    Q_OBJECT

private slots:
    void commandLines_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<int>("quality");
        // The defaults are mp3 and the best quality; a row that sets neither option expects both.
        const int best = int(Quality::Best);
        const QString url = QStringLiteral("http://h/show.m3u8");
        QTest::newRow("a URL") << QStringList{url} << int(Action::Download) << url << true << best;
        QTest::newRow("mp4 and a quality")
            << QStringList{"--mp4", url, "--quality", "720p"} << int(Action::Download) << url
            << false << int(Quality::P720);
        QTest::newRow("help") << QStringList{"--help"} << int(Action::Help) << "" << true << best;
        // Help drops a URL given before it: request is empty although the address came first.
        QTest::newRow("help wins")
            << QStringList{url, "--mp4", "-h"} << int(Action::Help) << "" << true << best;
        QTest::newRow("version") << QStringList{"--version", url} << int(Action::Version) << ""
                                 << true << best;
        // The expected mp3 and quality of rows that do not download are never compared; the test
        // looks at them for Action::Download alone.
        QTest::newRow("no URL") << QStringList{"--mp4"} << int(Action::Refused) << "" << false
                                << best;
        QTest::newRow("two URLs") << QStringList{url, url} << int(Action::Refused) << "" << true
                                  << best;
        QTest::newRow("unknown quality")
            << QStringList{url, "--quality", "4k"} << int(Action::Refused) << "" << true << best;
        QTest::newRow("quality without its name")
            << QStringList{url, "--quality"} << int(Action::Refused) << "" << true << best;
    }
    void commandLines() {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, request);
        QFETCH(bool, mp3);
        QFETCH(int, quality);
        const HeadlessOptions options = readHeadlessOptions(args);
        QCOMPARE(int(options.action), action);
        QCOMPARE(options.request, request);
        if (options.action == Action::Download) {
            QCOMPARE(options.mp3, mp3);
            QCOMPARE(int(options.quality), quality);
        }
    }

    // --help's text names every option and every quality the drop-down offers.
    void usageNamesEveryOption() {
        const QString usage = headlessUsage();
        for (const char *word : {"--mp4", "--quality", "--help", "--version"})
            QVERIFY2(usage.contains(QLatin1String(word)), word);
        // Taken from the program's own list, so a quality added there without a word in the usage
        // text fails here.
        for (const QString &name : qualityNames())
            QVERIFY2(usage.contains(name), qPrintable(name));
    }

    // The program itself: help and version on standard output with 0, a wrong line refused with 2
    // and the usage on standard error.
    void programAnswers_data() {
        // An empty out or err means that the stream must stay silent; other text is what its
        // output must begin with, so "vorl-headless 0." accepts any 0.x version.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "usage: vorl-headless"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "vorl-headless 0."
                                 << "";
        QTest::newRow("wrong") << QStringList{"--quality"} << 2 << ""
                               << "usage: vorl-headless";
    }
    void programAnswers() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        program.setWorkingDirectory(QDir::tempPath());
        program.start(QStringLiteral(VORL_HEADLESS), args);
        // False as well when the program could not be started, so a wrong path fails here rather
        // than at the exit code.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), exitCode);
        const QString printed = QString::fromUtf8(program.readAllStandardOutput());
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        // The empty case is needed: every string starts with an empty one, so startsWith() alone
        // would let unexpected output through.
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        QVERIFY2(err.isEmpty() ? errors.isEmpty() : errors.startsWith(err), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessOptions)
#include "tst_headless_options.moc"
