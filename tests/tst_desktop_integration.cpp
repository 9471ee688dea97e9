/*
 * Runs downloads through the real page window and compares what the desktop is told over D-Bus:
 * the progress of a dock entry and the notification at a run's end. For each test init() makes a
 * window, an HTTP server and the fakes, which sit on the connection "desktopN" while the code
 * under test uses "programN", N being m_connection. Most tests script the server, attach a
 * DesktopIntegration with integrate(), call runToEnd() and then look at what the fakes and
 * m_opened have gathered. Bus messages arrive asynchronously, so the checks poll with the QTRY_
 * macros or call flushToService() before they count.
 */
#include "app/desktop_integration.h"
#include "app/my_app.h"
#include "app/run_notifier.h"
#include "fake_desktop.h"
#include "log_lines/size_text.h"
#include "page/my_home_page_state.h"
#include "private_session_bus.h"
#include "test_server.h"
#include "ui/download_page_screen.h"

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <chrono>

using namespace std::chrono_literals;
using vorltest::Reply;

// The window's runs as the desktop sees them, on a session bus of the test's own with a fake
// notification server and a dock listening.
class TestDesktopIntegration : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dockProgressRisesAndEndsCleared();
    void notificationWhenTheRunEndsUnseen_data();
    void notificationWhenTheRunEndsUnseen();
    void openFolderOpensTheOutputsFolder();
    void failureTextHoldsNoSecret_data();
    void failureTextHoldsNoSecret();
    void outsideTextShownAsTheLogShowsIt_data();
    void outsideTextShownAsTheLogShowsIt();
    void withoutBusOrServiceTheRunIsUnchanged_data();
    void withoutBusOrServiceTheRunIsUnchanged();
    void notificationOfARecording_data();
    void notificationOfARecording();
    void dockShowsNoShareWhileRecording();

private:
    // A playlist of `count` segments at /show.m3u8, each answered with `segment`.
    void servePlaylist(int count, Reply segment);
    // Goes through m_window, so it can be called from the moment init() has made the window until
    // cleanup() resets it.
    MyHomePageState &state() { return m_window->state(); }
    // Starts a run of `url` and waits for its end.
    RunOutcome runToEnd(const QString &url);
    // Returns once everything the program has sent so far has reached the fake server: the bus
    // hands one connection's messages on in order, so an answer to a later call is the proof.
    void flushToService();
    // `active` answers whether the window is active; tests that expect a notification pass one
    // that returns false. `launcherGap` is the least time between two dock updates. Keep the
    // result in a local of the test: it is then gone before cleanup() destroys the window whose
    // state it was given.
    std::unique_ptr<DesktopIntegration> integrate(std::function<bool()> active,
                                                  std::chrono::milliseconds launcherGap = 250ms);

    // Started once in initTestCase() and shared by the tests; the connections on it are what
    // changes from test to test.
    vorltest::PrivateSessionBus m_bus;
    // The current folder during a test, so the temp/ a run writes lands in it and goes with it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
    std::unique_ptr<vorltest::TestServer> m_server;
    std::unique_ptr<DownloadPageScreen> m_window;
    std::unique_ptr<vorltest::FakeNotificationService> m_notifications;
    std::unique_ptr<vorltest::LauncherListener> m_dock;
    // Folders handed to the opener callback, which records them here instead of starting a file
    // manager.
    QStringList m_opened;
    // Number of init() calls so far and the N in both connection names. It is raised before the
    // first name is built, so the first test uses "desktop1" and "program1".
    int m_connection = 0;
};

// Qt Test runs no test function when this one fails, so a bus that cannot start is reported once
// here and not as a timeout in test after test.
void TestDesktopIntegration::initTestCase() {
    MyApp().applyTo(*qApp);
    if (!m_bus.start())
        QFAIL(qPrintable(QStringLiteral("no private session bus: ") + m_bus.error()));
}

// The current folder is changed before the window is made and before anything can run, so no
// output reaches the folder the test was started from.
void TestDesktopIntegration::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_savedCurrent = QDir::currentPath();
    QVERIFY(m_dir->isValid() && QDir::setCurrent(m_dir->path()));
    m_server = std::make_unique<vorltest::TestServer>();
    QVERIFY(m_server->listen());
    m_window = MyApp().createHomeWindow();
    m_window->show();
    // The rows of notificationWhenTheRunEndsUnseen() with the window active depend on this wait:
    // they activate nothing themselves.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // A short time limit and no retries let a failing run end well within the 30 s that runToEnd()
    // waits.
    state().setNetworkTimeLimit(2000ms);
    RetryPolicy once;
    once.retries = 0;
    state().setRetryPolicy(once);

    // Each test its own connections, so nothing registered by one reaches the next.
    const QString name = QStringLiteral("desktop%1").arg(++m_connection);
    // QtDBus keeps connections by name and hands back the open one for a name it knows; a name
    // with a new number gives a new connection.
    const QDBusConnection desktop = QDBusConnection::connectToBus(m_bus.address(), name);
    QVERIFY(desktop.isConnected());
    m_notifications = std::make_unique<vorltest::FakeNotificationService>();
    QVERIFY(m_notifications->registerOn(desktop));
    m_dock = std::make_unique<vorltest::LauncherListener>();
    QVERIFY(m_dock->listenOn(desktop));
    // Unlike the fixtures above, this list is a plain member that outlives a test, so it has to be
    // emptied by hand.
    m_opened.clear();
}

// Runs after a failed test too, perhaps in the middle of a run, so it first waits for the run to
// end. The window goes before the server it talks to, and the fakes go before the connection they
// are registered on.
void TestDesktopIntegration::cleanup() {
    QTRY_VERIFY(!state().isRunning());
    m_window.reset();
    m_notifications.reset();
    m_dock.reset();
    // This drops QtDBus's own hold on the connection; it closes once the last QDBusConnection copy
    // is gone as well, which is why the window and the fakes are reset first.
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop%1").arg(m_connection));
    QDBusConnection::disconnectFromBus(QStringLiteral("program%1").arg(m_connection));
    m_server.reset();
    // The folder is left before it is removed: some platforms do not remove a process's current
    // folder.
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

// With a count of 3 the entries are s1.ts to s3.ts. The closing #EXT-X-ENDLIST tells a client that
// the list is complete; without it the playlist would count as live.
void TestDesktopIntegration::servePlaylist(int count, Reply segment) {
    QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = "s" + QByteArray::number(i) + ".ts";
        playlist += "#EXTINF:10.0,\n" + name + "\n";
        m_server->route("/" + name, segment);
    }
    playlist += "#EXT-X-ENDLIST\n";
    m_server->route("/show.m3u8", Reply::ok(playlist));
}

// Types the URL into the page's field and starts the download as the page does. When no end comes
// within 30 s it warns and returns a default RunOutcome, so callers have to check the result.
RunOutcome TestDesktopIntegration::runToEnd(const QString &url) {
    RunOutcome outcome;
    bool ended = false;
    // Connected before onDownload(), so that an end reported straight away is not missed.
    const auto connection =
        connect(&state(), &MyHomePageState::runEnded, this, [&](const RunOutcome &end) {
            outcome = end;
            ended = true;
        });
    state().urlField.text = url;
    state().onDownload();
    if (!QTest::qWaitFor([&] { return ended; }, 30000))
        qWarning("the run did not end");
    // The slot writes to this call's locals and must not outlive them;
    // withoutBusOrServiceTheRunIsUnchanged() calls this function twice on the same state.
    disconnect(connection);
    return outcome;
}

// The call has to go out on "programN", since order is kept per connection; a test must have
// opened that connection first. GetCapabilities is used because asking for it shows no
// notification.
void TestDesktopIntegration::flushToService() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    // A QDBusConnection made from a name alone refers to the open connection of that name. The
    // answer is taken in by the event loop, which QTRY_VERIFY keeps turning.
    QDBusPendingCallWatcher answer(
        QDBusConnection(QStringLiteral("program%1").arg(m_connection)).asyncCall(call));
    QTRY_VERIFY(answer.isFinished());
    QVERIFY(!answer.isError());
}

// Opens "programN", the name that flushToService() and cleanup() look for, and turns opened
// folders into entries of m_opened.
std::unique_ptr<DesktopIntegration>
TestDesktopIntegration::integrate(std::function<bool()> active,
                                  std::chrono::milliseconds launcherGap) {
    const QDBusConnection program = QDBusConnection::connectToBus(
        m_bus.address(), QStringLiteral("program%1").arg(m_connection));
    return std::make_unique<DesktopIntegration>(
        state(), program, std::move(active),
        [this](const QString &folder) { m_opened.append(folder); }, launcherGap);
}

void TestDesktopIntegration::dockProgressRisesAndEndsCleared() {
    // Segments that take a while each, so the run lasts long enough for several updates.
    Reply slow = Reply::ok("abcd");
    slow.transfer = Reply::Transfer::Trickle;
    slow.trickleIntervalMs = 5;
    servePlaylist(12, slow);
    // Much shorter than the default of 250 ms, so that more updates fit into the run.
    const auto gap = 100ms;
    const auto desktop = integrate([] { return true; }, gap);

    QVERIFY(runToEnd(m_server->url("/show.m3u8")).ok());
    // The clearing update may arrive after runEnded, so the test waits until the newest one hides
    // the bar.
    QTRY_VERIFY(!m_dock->updates.isEmpty() && !m_dock->updates.last().visible());

    const QList<vorltest::LauncherUpdate> &updates = m_dock->updates;
    // The loop compares neighbours; with fewer updates it would prove little about order and
    // spacing.
    QVERIFY2(updates.size() >= 4, qPrintable(QString::number(updates.size())));
    int drops = 0;
    for (qsizetype i = 0; i < updates.size(); ++i) {
        const vorltest::LauncherUpdate &update = updates.at(i);
        QCOMPARE(update.uri, QStringLiteral("application://vorl-downloader.desktop"));
        QVERIFY(update.properties.contains(QStringLiteral("progress")));
        QVERIFY(update.properties.contains(QStringLiteral("progress-visible")));
        // The last update is the clearing one: it is hidden by design and may follow its
        // predecessor at once, so the checks below leave it out.
        if (i + 1 == updates.size())
            break;
        QVERIFY2(update.visible(), "the entry is cleared before the run ends");
        QVERIFY(update.progress() >= 0.0 && update.progress() <= 1.0);
        if (i == 0)
            continue;
        // Downloads, then the merge: the bar starts again once.
        if (update.progress() < updates.at(i - 1).progress())
            ++drops;
        // A few a second at most; a little less allowed for the time each takes to arrive.
        QVERIFY2(update.receivedMs - updates.at(i - 1).receivedMs >= gap.count() - 30,
                 qPrintable(QStringLiteral("update %1 came %2 ms after the one before")
                                .arg(i)
                                .arg(update.receivedMs - updates.at(i - 1).receivedMs)));
    }
    // No drop at all passes too: a merge shorter than the gap can fall between two updates.
    QVERIFY2(drops <= 1, qPrintable(QString::number(drops)));
    QCOMPARE(updates.last().progress(), 0.0);
    // The callback said the window was active throughout, so the end of the run calls for no
    // notification.
    QVERIFY(m_notifications->shown.isEmpty());
}

// The count follows the active window alone; whether the run succeeds changes the text and the
// action, not the number.
void TestDesktopIntegration::notificationWhenTheRunEndsUnseen_data() {
    QTest::addColumn<bool>("otherWindowActive");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("notifications");
    QTest::newRow("finished, another window active") << true << true << 1;
    QTest::newRow("failed, another window active") << true << false << 1;
    QTest::newRow("finished, window active") << false << true << 0;
    QTest::newRow("failed, window active") << false << false << 0;
}

// Through the program's own wiring: whether the window is active decides.
void TestDesktopIntegration::notificationWhenTheRunEndsUnseen() {
    QFETCH(bool, otherWindowActive);
    QFETCH(bool, succeeds);
    QFETCH(int, notifications);
    servePlaylist(3, Reply::ok("0123456789"));
    // Routed after servePlaylist(), which has given all three segments a good answer, so the run
    // fails at its second segment.
    if (!succeeds)
        m_server->route("/s2.ts", Reply::withStatus(404, "Not Found"));
    // Opened under the name that flushToService() looks up, as integrate() is not used here.
    const QDBusConnection program = QDBusConnection::connectToBus(
        m_bus.address(), QStringLiteral("program%1").arg(m_connection));
    const auto desktop = MyApp().showOutsideWindow(*m_window, program);
    QWidget other;
    // Activated before the run starts, so that the home window is already inactive whenever the
    // run ends.
    if (otherWindowActive) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!m_window->isActiveWindow());
    }

    const RunOutcome outcome = runToEnd(m_server->url("/show.m3u8"));
    QCOMPARE(outcome.ok(), succeeds);
    // A count of 0 would pass at once if it were taken while a notification was still on its way.
    flushToService();
    QCOMPARE(m_notifications->shown.size(), notifications);
    if (notifications == 0)
        return;
    const vorltest::ShownNotification &shown = m_notifications->shown.first();
    QCOMPARE(shown.appName, QStringLiteral("vorl Downloader"));
    QCOMPARE(shown.appIcon, QStringLiteral("vorl-downloader"));
    QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("vorl-downloader"));
    if (succeeds) {
        QCOMPARE(shown.summary, QStringLiteral("Download finished"));
        // Three segments of 10 bytes give the 30, and the name comes from show.m3u8 with the
        // ending of the chosen format.
        QCOMPARE(shown.body, QStringLiteral("show.mp3 (30 Byte)"));
        // Actions travel as a flat list of pairs, the key that comes back when one is invoked and
        // then its label.
        QCOMPARE(shown.actions, (QStringList{"open-folder", "Open folder"}));
    } else {
        QCOMPARE(shown.summary, QStringLiteral("Download failed"));
        QCOMPARE(shown.body, state().logLines.last());
        QVERIFY(shown.actions.isEmpty());
    }
}

void TestDesktopIntegration::openFolderOpensTheOutputsFolder() {
    servePlaylist(2, Reply::ok("0123456789"));
    const auto desktop = integrate([] { return false; });
    const RunOutcome outcome = runToEnd(m_server->url("/show.m3u8"));
    QVERIFY(outcome.ok());
    QTRY_COMPARE(m_notifications->shown.size(), 1);
    QCOMPARE(m_notifications->shown.first().body,
             QStringLiteral("show.mp3 (%1)").arg(getSize(outcome.outputSize)));

    // The fake reports the action as a click would; the folder then passed on is the absolute path
    // of temp/, not the file in it.
    m_notifications->invokeAction(m_notifications->shown.first().id, QStringLiteral("open-folder"));
    QTRY_COMPARE(m_opened,
                 QStringList{QDir(m_dir->path()).absoluteFilePath(QStringLiteral("temp"))});
    // Another notification's action, or another action, opens nothing.
    m_notifications->invokeAction(m_notifications->shown.first().id + 7,
                                  QStringLiteral("open-folder"));
    m_notifications->invokeAction(m_notifications->shown.first().id, QStringLiteral("default"));
    flushToService();
    // The answer flushToService() waited for left the fake after both actions; the short wait lets
    // the program handle what is still queued.
    QTest::qWait(100);
    QCOMPARE(m_opened.size(), 1);
}

// "%1" stays open here because Qt Test calls a _data function before init(), when no server is
// listening and no port is known.
void TestDesktopIntegration::failureTextHoldsNoSecret_data() {
    QTest::addColumn<QString>("typed");      // %1: the server's host and port
    QTest::addColumn<QByteArray>("segment"); // the playlist's one entry; empty: no playlist
    QTest::newRow("playlist fetch fails")
        << "http://reader:hunter2@%1/gone.m3u8?token=s3cr3t" << QByteArray();
    QTest::newRow("segment fails") << "http://reader:hunter2@%1/show.m3u8?token=s3cr3t"
                                   << QByteArray("http://seg:hunter2@%1/missing.ts?sig=s3cr3t");
}

void TestDesktopIntegration::failureTextHoldsNoSecret() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, segment);
    const QString hostAndPort = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
    // With an empty entry nothing is routed, so the fetch of the typed playlist itself fails.
    if (!segment.isEmpty()) {
        m_server->route("/show.m3u8", Reply::ok("#EXTM3U\n#EXTINF:10.0,\n" +
                                                segment.replace("%1", hostAndPort.toUtf8()) +
                                                "\n#EXT-X-ENDLIST\n"));
    }
    const auto desktop = integrate([] { return false; });
    const RunOutcome outcome = runToEnd(typed.arg(hostAndPort));
    QVERIFY(!outcome.ok());
    QTRY_COMPARE(m_notifications->shown.size(), 1);
    const vorltest::ShownNotification &shown = m_notifications->shown.first();
    QCOMPARE(shown.summary, QStringLiteral("Download failed"));
    // Notification servers may read the body as markup, so the log line is expected in its escaped
    // form.
    QCOMPARE(shown.body, state().logLines.last().toHtmlEscaped());
    // The parameter names are looked for as well as their values: the query has to be gone as a
    // whole, as has the user name beside the password.
    for (const char *secret : {"hunter2", "reader", "s3cr3t", "token", "sig="})
        QVERIFY2(!shown.body.contains(QLatin1String(secret)), qPrintable(shown.body));
}

void TestDesktopIntegration::outsideTextShownAsTheLogShowsIt_data() {
    QTest::addColumn<QString>("name");  // of the playlist, as typed in the URL
    QTest::addColumn<QString>("shown"); // in the notification and in the log
    QTest::newRow("right-to-left override") << "show\u202Egpj.m3u8"
                                            << "show?gpj.mp3";
    QTest::newRow("line separator") << "show\u2028Download failed.m3u8"
                                    << "show?Download failed.mp3";
    QTest::newRow("paragraph separator and isolates") << "\u2066show\u2029\u2069.m3u8"
                                                      << "?show??.mp3";
    QTest::newRow("left-to-right and right-to-left marks") << "a\u200Eb\u200F.m3u8"
                                                           << "a?b?.mp3";
    QTest::newRow("letters of other scripts stay") << "\u0634\u064A\u0621.m3u8"
                                                   << "\u0634\u064A\u0621.mp3";
}

// A name from outside is shown by one rule wherever it is shown: what changes the line is "?"
// in the notification as it is in the log.
void TestDesktopIntegration::outsideTextShownAsTheLogShowsIt() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // The server is asked for the percent-encoded path, so the route needs the same form: U+202E
    // becomes %E2%80%AE. The host "h" just makes the URL complete and is removed again.
    const QByteArray path = QUrl(QStringLiteral("http://h/") + name)
                                .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    m_server->route(path, Reply::ok("#EXTM3U\n#EXTINF:10.0,\ns1.ts\n#EXT-X-ENDLIST\n"));
    m_server->route("/s1.ts", Reply::ok("0123456789"));
    const auto desktop = integrate([] { return false; });
    const RunOutcome outcome =
        runToEnd(QStringLiteral("http://127.0.0.1:%1/").arg(m_server->port()) + name);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    QTRY_COMPARE(m_notifications->shown.size(), 1);
    QCOMPARE(m_notifications->shown.first().body, shown + QStringLiteral(" (10 Byte)"));
    // The slash before and the quote after pin the whole file name; a longer name that merely
    // contains it would not match.
    QVERIFY2(state().logLines.last().contains(u'/' + shown + u'\''),
             qPrintable(state().logLines.last()));
}

void TestDesktopIntegration::withoutBusOrServiceTheRunIsUnchanged_data() {
    QTest::addColumn<bool>("busThere");
    QTest::newRow("no session bus") << false;
    QTest::newRow("no notification service, no dock") << true;
}

void TestDesktopIntegration::withoutBusOrServiceTheRunIsUnchanged() {
    QFETCH(bool, busThere);
    servePlaylist(3, Reply::ok("0123456789"));
    // The yardstick: the same download in the same folder with no DesktopIntegration attached.
    const RunOutcome alone = runToEnd(m_server->url("/show.m3u8"));
    QVERIFY(alone.ok());
    // Copied before the second run. The comparison below relies on logLines starting anew with a
    // run.
    const QStringList lines = state().logLines;

    // Takes the fakes off the bus, so that in the row with a bus nobody owns the notification name
    // and no dock listens.
    m_notifications.reset();
    m_dock.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop%1").arg(m_connection));
    // Without a bus the address names a socket that does not exist in the test's own folder, which
    // yields a connection object that is not connected.
    const QDBusConnection bus =
        busThere ? QDBusConnection::connectToBus(m_bus.address(),
                                                 QStringLiteral("program%1").arg(m_connection))
                 : QDBusConnection::connectToBus(QStringLiteral("unix:path=") +
                                                     m_dir->filePath("no-bus"),
                                                 QStringLiteral("program%1").arg(m_connection));
    QCOMPARE(bus.isConnected(), busThere);
    // Set after the connection attempt, so a warning from that attempt does not count. From here
    // on any warning fails the test, the one runToEnd() gives for a run that does not end
    // included.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const DesktopIntegration desktop(
        state(), bus, [] { return false; },
        [this](const QString &folder) { m_opened.append(folder); });
    const RunOutcome outcome = runToEnd(m_server->url("/show.m3u8"));
    QVERIFY(outcome.ok());
    QCOMPARE(state().logLines, lines);
    QCOMPARE(outcome.outputSize, alone.outputSize);
    // Whatever comes back from the bus, later, is dropped without a word.
    QTest::qWait(300);
}

void TestDesktopIntegration::notificationOfARecording_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("failure"); // RunOutcome::Failure
    QTest::addColumn<QString>("outputPath");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("offersFolder");
    const QString path = QStringLiteral("/home/u/temp/show.mp4");
    // 3723.6 s is 1 h, 2 min and 3.6 s; the fraction is cut, which gives 1:02:03.
    QTest::newRow("recording finished")
        << true << int(RunOutcome::Failure::None) << path << 3723.6 << "Recording finished"
        << "show.mp4, 1:02:03" << true;
    // 59.9 s stays 0:00:59 and is not rounded up to a minute. Although the run was cancelled, a
    // recording with an output path counts as finished.
    QTest::newRow("recording stopped: its file is whole")
        << true << int(RunOutcome::Failure::Cancelled) << path << 59.9 << "Recording finished"
        << "show.mp4, 0:00:59" << true;
    // Without an output path there is no file to name and no folder to open, so the body is the
    // outcome's message.
    QTest::newRow("recording that wrote nothing")
        << true << int(RunOutcome::Failure::Download) << QString() << 0.0 << "Download failed"
        << "the line that ended it" << false;
    QTest::newRow("a download as before")
        << false << int(RunOutcome::Failure::None) << path << 0.0 << "Download finished"
        << "show.mp4 (30 Byte)" << true;
}

// Hands RunNotifier an outcome built by hand, with no run and no window involved, so that length
// and result can be set freely.
void TestDesktopIntegration::notificationOfARecording() {
    QFETCH(bool, recording);
    QFETCH(int, failure);
    QFETCH(QString, outputPath);
    QFETCH(double, seconds);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(bool, offersFolder);
    const QDBusConnection program = QDBusConnection::connectToBus(
        m_bus.address(), QStringLiteral("program%1").arg(m_connection));
    RunNotifier notifier(program, [this](const QString &folder) { m_opened.append(folder); });
    RunOutcome outcome;
    outcome.failure = RunOutcome::Failure(failure);
    outcome.message = QStringLiteral("the line that ended it");
    outcome.outputPath = outputPath;
    // The same in all rows: it shows in the body of the plain download, while recordings show
    // their length instead.
    outcome.outputSize = 30;
    outcome.recording = recording;
    outcome.recordedSeconds = seconds;

    notifier.notify(outcome);
    QTRY_COMPARE(m_notifications->shown.size(), 1);
    const vorltest::ShownNotification &shown = m_notifications->shown.first();
    QCOMPARE(shown.summary, summary);
    QCOMPARE(shown.body, body);
    QCOMPARE(shown.actions.contains(QStringLiteral("open-folder")), offersFolder);
}

// A recording has no share done: the dock entry drops its bar rather than show a wrong one.
void TestDesktopIntegration::dockShowsNoShareWhileRecording() {
    // A playlist request that gets no answer keeps the run open without progress of its own, so
    // the reports below come from the test alone.
    Reply never = Reply::ok("#EXTM3U\n");
    never.transfer = Reply::Transfer::NeverAnswer;
    m_server->route("/live.m3u8", never);
    // With no gap an update is not held back, so the count taken below is not changed by a late
    // one.
    const auto desktop = integrate([] { return true; }, 0ms);
    // Long enough that only the recording can clear the entry while the test looks.
    state().setNetworkTimeLimit(60s);
    state().urlField.text = m_server->url("/live.m3u8");
    state().onDownload();
    QTRY_VERIFY(!m_dock->updates.isEmpty() && m_dock->updates.last().visible());

    // Through this interface the test plays the part of the run and reports recorded segments
    // itself.
    RunObserver &run = state();
    run.recordingProgress({1, 6.0, 1000, 2.0});
    QTRY_VERIFY(!m_dock->updates.last().visible());
    // The run is still going, so it was the recording and not the run's end that cleared the
    // entry.
    QVERIFY(state().isRunning());
    // The entry is already hidden, so a second report has nothing to change and must not send
    // another update.
    const qsizetype heard = m_dock->updates.size();
    run.recordingProgress({2, 12.0, 2000, 2.0});
    flushToService();
    QTest::qWait(100);
    QCOMPARE(m_dock->updates.size(), heard);

    // The request would stay open until the 60 s limit, longer than cleanup() waits for a run to
    // end.
    state().stopDownload();
    QTRY_VERIFY(!state().isRunning());
}

// Gives the tests a QApplication, which their widgets need.
QTEST_MAIN(TestDesktopIntegration)
#include "tst_desktop_integration.moc"
