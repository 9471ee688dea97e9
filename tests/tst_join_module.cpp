#include "log_lines/log_lines.h"
#include "test_files.h"
#include "test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const QStringList kFfmpegLibraries{"libavformat", "libavcodec", "libavutil"};

// The shared objects mapped in a process, by path.
QSet<QString> mappedLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QString> libraries;
    if (!maps.open(QIODevice::ReadOnly))
        return libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.contains(".so"))
            libraries.insert(QString::fromUtf8(line.mid(path)));
    }
    return libraries;
}

bool copyExecutable(const QString &from, const QString &to) {
    return QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The concatenated segments of a media playlist, as the picture alone is written.
QByteArray concatenated(const QString &folder) {
    QByteArray bytes;
    const QString playlist = QString::fromUtf8(vorltest::readFile(folder + "/index.m3u8"));
    for (const QString &line : playlist.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u'#'))
            bytes += vorltest::readFile(folder + u'/' + line);
    }
    return bytes;
}

} // namespace

// FFmpeg's libraries come with the join's module alone, and the module only from the program's
// own library folder: the program that joins nothing never maps them, and a module anywhere else
// (the current folder, the loader's search path) is never loaded.
class TestJoinModule : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void runThatJoinsNothingMapsNoFfmpeg();
    void moduleOnlyFromTheProgramsLibraryFolder_data();
    void moduleOnlyFromTheProgramsLibraryFolder();
    void moduleOfAnotherBuildIsNotUsed_data();
    void moduleOfAnotherBuildIsNotUsed();

private:
    bool makeTrack(const QString &name, const QStringList &codec);
    // A master playlist of a picture and its sound in a rendition of its own, served.
    bool serveMaster();
    // The headless program laid out as installed, in a prefix of the test's own; its path.
    QString installProgram();
    // Runs `program` in the test's folder until it exits; true when it exited with 0.
    bool runProgram(QProcess &program, const QString &path, const QStringList &arguments,
                    const QProcessEnvironment &environment);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
    std::unique_ptr<vorltest::TestServer> m_server;
};

void TestJoinModule::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_savedCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_server = std::make_unique<vorltest::TestServer>();
    QVERIFY(m_server->listen());
}

void TestJoinModule::cleanup() {
    m_server.reset();
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

bool TestJoinModule::makeTrack(const QString &name, const QStringList &codec) {
    const QString folder = "site/" + name;
    QDir().mkpath(folder);
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i"};
    arguments << (name == u"picture" ? QStringLiteral("testsrc=duration=4:size=160x120:rate=25")
                                     : QStringLiteral("sine=frequency=440:duration=4"));
    arguments << codec << "-g"
              << "25"
              << "-f"
              << "hls"
              << "-hls_time"
              << "2"
              << "-hls_playlist_type"
              << "vod"
              << "-hls_segment_filename" << folder + "/seg%d.ts" << folder + "/index.m3u8";
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), arguments);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << ffmpeg.readAllStandardError();
        return false;
    }
    return true;
}

bool TestJoinModule::runProgram(QProcess &program, const QString &path,
                                const QStringList &arguments,
                                const QProcessEnvironment &environment) {
    program.setWorkingDirectory(QDir::currentPath());
    program.setProcessEnvironment(environment);
    program.start(path, arguments);
    if (!program.waitForStarted())
        return false;
    // The loopback server answers from this process's loop.
    QDeadlineTimer deadline(60000);
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    return program.state() == QProcess::NotRunning &&
           program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

// The headless program on a playlist of MPEG-TS segments, from its start to its output file: what
// it maps, read all the while a segment trickles in and until it exits, names none of FFmpeg's
// libraries.
void TestJoinModule::runThatJoinsNothingMapsNoFfmpeg() {
    m_server->route("/show.m3u8", vorltest::Reply::ok(vorltest::vodPlaylist("s1.ts\ns2.ts\n")));
    m_server->route("/s1.ts", vorltest::Reply::ok(QByteArray(188, 'G')));
    vorltest::Reply slow = vorltest::Reply::ok(QByteArray(188 * 4, 'G'));
    slow.transfer = vorltest::Reply::Transfer::Trickle;
    slow.trickleIntervalMs = 20;
    m_server->route("/s2.ts", slow);
    QProcess program;
    QSet<QString> mapped;
    QTimer reader;
    connect(&reader, &QTimer::timeout, this, [&] {
        if (program.processId() > 0)
            mapped.unite(mappedLibraries(program.processId()));
    });
    reader.start(1);

    const bool ok =
        runProgram(program, QStringLiteral(VORL_HEADLESS), {"--mp4", m_server->url("/show.m3u8")},
                   QProcessEnvironment::systemEnvironment());

    reader.stop();
    const QByteArray printed = program.readAllStandardOutput();
    QVERIFY2(ok, printed + program.readAllStandardError());
    QVERIFY2(printed.contains("out file: "), printed);
    QVERIFY2(std::any_of(mapped.begin(), mapped.end(),
                         [](const QString &path) { return path.contains("libQt6Core"); }),
             "the program's maps were never read");
    for (const QString &path : std::as_const(mapped)) {
        for (const QString &library : kFfmpegLibraries)
            QVERIFY2(!QFileInfo(path).fileName().startsWith(library), qPrintable(path));
        QVERIFY2(!path.endsWith(QStringLiteral(VORL_JOIN_MODULE_FILE)), qPrintable(path));
    }
}

bool TestJoinModule::serveMaster() {
    if (!makeTrack("picture", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) ||
        !makeTrack("sound", {"-c:a", "aac", "-b:a", "64k"}))
        return false;
    if (!vorltest::writeFile("site/master.m3u8",
                             "#EXTM3U\n"
                             "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Sound\","
                             "DEFAULT=YES,URI=\"sound/index.m3u8\"\n"
                             "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"aud\"\n"
                             "picture/index.m3u8\n"))
        return false;
    m_server->serveDirectory("site");
    return true;
}

QString TestJoinModule::installProgram() {
    const QString program =
        QFileInfo(QStringLiteral("prefix/" VORL_BINDIR "/vorl-headless")).absoluteFilePath();
    return copyExecutable(QStringLiteral(VORL_HEADLESS), program) ? program : QString();
}

void TestJoinModule::moduleOnlyFromTheProgramsLibraryFolder_data() {
    QTest::addColumn<bool>("besideTheProgram");
    QTest::newRow("in the program's library folder") << true;
    QTest::newRow("in the current folder and on the loader's path only") << false;
}

// The program laid out as installed, in a prefix of the test's own: with the module in the
// library folder beside it, the sound is joined; without it, the picture is written alone and a
// line says why, though a module stands in the current folder, at the same path from there, and
// in the folder LD_LIBRARY_PATH names.
void TestJoinModule::moduleOnlyFromTheProgramsLibraryFolder() {
    QFETCH(bool, besideTheProgram);
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg is missing");
    QVERIFY(serveMaster());
    const QString program = installProgram();
    QVERIFY(!program.isEmpty());
    const QString prefix = QFileInfo(QStringLiteral("prefix")).absoluteFilePath();
    const QString moduleFolder = prefix + "/" VORL_MODULE_DIR;
    const QString modulePath = moduleFolder + "/" VORL_JOIN_MODULE_FILE;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (besideTheProgram) {
        QVERIFY(copyExecutable(QStringLiteral(VORL_JOIN_MODULE), modulePath));
    } else {
        const QString elsewhere = QFileInfo(QStringLiteral("elsewhere")).absoluteFilePath();
        QVERIFY(copyExecutable(QStringLiteral(VORL_JOIN_MODULE),
                               elsewhere + "/" VORL_JOIN_MODULE_FILE));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), elsewhere);
        QVERIFY(copyExecutable(QStringLiteral(VORL_JOIN_MODULE), VORL_JOIN_MODULE_FILE));
        QVERIFY(copyExecutable(
            QStringLiteral(VORL_JOIN_MODULE),
            QDir::cleanPath("bin/" VORL_MODULE_FROM_PROGRAM "/" VORL_JOIN_MODULE_FILE)));
    }
    const QByteArray picture = concatenated("site/picture");
    QProcess run;

    const bool ok = runProgram(run, program, {"--mp4", m_server->url("/master.m3u8")}, environment);

    const QByteArray printed = run.readAllStandardOutput();
    QVERIFY2(ok, printed + run.readAllStandardError());
    const QByteArray output = vorltest::readFile("temp/master.mp4");
    if (besideTheProgram) {
        QVERIFY2(!printed.contains("could not be added"), printed);
        QCOMPARE(output.mid(4, 4), QByteArray("ftyp"));
    } else {
        const QString reason = "the join's module cannot be loaded: " + modulePath +
                               ": cannot open shared object file: No such file or directory";
        QVERIFY2(printed.contains(LogLines::soundNotAdded(reason).toUtf8()), printed);
        QCOMPARE(output, picture);
        QVERIFY(vorltest::onlyTheSoundStaysWithItsRecord());
        return;
    }
    QCOMPARE(QDir("temp").entryList(QDir::Files), QStringList{"master.mp4"});
}

void TestJoinModule::moduleOfAnotherBuildIsNotUsed_data() {
    QTest::addColumn<QString>("module");
    QTest::newRow("one that says another interface")
        << QStringLiteral(VORL_JOIN_MODULE_OTHER_VERSION);
    QTest::newRow("one that says no interface") << QStringLiteral(VORL_JOIN_MODULE_NO_VERSION);
}

// A module of another build in the program's library folder, whose entry point ends the program
// when it is called: it is never called, and the picture is written alone with a line that says
// why.
void TestJoinModule::moduleOfAnotherBuildIsNotUsed() {
    QFETCH(QString, module);
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg is missing");
    QVERIFY(serveMaster());
    const QString program = installProgram();
    QVERIFY(!program.isEmpty());
    const QString modulePath =
        QFileInfo(QStringLiteral("prefix/" VORL_MODULE_DIR "/" VORL_JOIN_MODULE_FILE))
            .absoluteFilePath();
    QVERIFY(copyExecutable(module, modulePath));
    const QByteArray picture = concatenated("site/picture");
    QProcess run;

    const bool ok = runProgram(run, program, {"--mp4", m_server->url("/master.m3u8")},
                               QProcessEnvironment::systemEnvironment());

    const QByteArray printed = run.readAllStandardOutput();
    QVERIFY2(ok, printed + run.readAllStandardError());
    const QString reason = "the join's module is of another version: " + modulePath;
    QVERIFY2(printed.contains(LogLines::soundNotAdded(reason).toUtf8()), printed);
    QCOMPARE(vorltest::readFile("temp/master.mp4"), picture);
    QVERIFY(vorltest::onlyTheSoundStaysWithItsRecord());
}

QTEST_GUILESS_MAIN(TestJoinModule)
#include "tst_join_module.moc"
