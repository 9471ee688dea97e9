/*
 * Drives the real download window with simulated keys and clicks and checks both directions: input
 * must land in the window's state, and a state changed elsewhere must show in the widgets. Input
 * reaches the state before the simulated event returns, so it is compared at once; a state change
 * reaches the widgets through a later redraw, so such checks wait with the QTRY macros. Each test
 * row gets a fresh window from init(), and cleanup() takes it down once no run is under way. Tests
 * that download call serveFromTestFolder() first, because the run helpers use the server and
 * folder it creates.
 */
#include "app/my_app.h"
#include "log_lines/log_lines.h"
#include "log_lines/size_text.h"
#include "page/my_home_page_state.h"
#include "paste/pasted_request.h"
#include "ui/download_page_screen.h"
#include "ui/log_entry.h"
#include "ui/log_panel.h"
#include "ui/material_colors.h"
#include "ui/radio_row.h"

#include "test_files.h"
#include "test_server.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theme();
    void launchState();
    void everyControlNamedAndEnabled_data();
    void everyControlNamedAndEnabled();
    void formatRows_data();
    void formatRows();
    void qualityBox();
    void progressBandTakesRoomOnlyWhenShown();
    void progressBarFollowsProgress_data();
    void progressBarFollowsProgress();
    void typingCopiesIntoUrlField();
    void redrawDoesNotDisturbTyping();
    void urlFieldChangedElsewhereReachesInput_data();
    void urlFieldChangedElsewhereReachesInput();
    void enterAndButtonStartTheSameRun_data();
    void enterAndButtonStartTheSameRun();
    void longPasteReachesTheRun_data();
    void longPasteReachesTheRun();
    void logShowsEntriesInOrder();
    void logEntryRows_data();
    void logEntryRows();
    void logStaysWhereUserLeftIt_data();
    void logStaysWhereUserLeftIt();
    void redrawTouchesOnlyWhatChanged();
    void stopComesAndGoesWithTheRun_data();
    void stopComesAndGoesWithTheRun();
    void recordingShowsActivityAndItsText();
    void writtenFileOpens_data();
    void writtenFileOpens();

private:
    // Never returns null: a missing name, or a widget of another type than T, ends the whole test
    // program through qFatal. Callers can therefore use the result unchecked.
    template <typename T> T *find(const QString &objectName) const {
        auto *widget = m_window->findChild<T *>(objectName);
        if (!widget)
            qFatal("no widget named %s", qPrintable(objectName));
        return widget;
    }
    // The reference is good only until cleanup() resets the window, so a test must not keep it
    // beyond its own row.
    MyHomePageState &state() { return m_window->state(); }
    void addLines(int count, const QString &prefix);
    // Runs from here on work in a folder of their own, against a loopback server.
    void serveFromTestFolder();
    // Starts a run of a playlist that is never answered: it lasts until it is stopped.
    void startWaitingRun();
    // Presses Tab from the URL input until `target` has the focus; false if it never gets it.
    bool tabTo(QWidget *target);

    std::unique_ptr<DownloadPageScreen> m_window;
    // Null unless the test called serveFromTestFolder(); cleanup() goes by this to decide whether
    // there is a working folder to restore.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Meaningful only while m_dir is set: the folder the program stood in before the test moved
    // it.
    QString m_savedCurrent;
    std::unique_ptr<vorltest::TestServer> m_server;
};

// Applied once for all tests, before the first window exists. The MyApp object is a temporary, so
// what it sets has to live on in the application object and the default locale, which is where
// theme() looks.
void TestScreen::initTestCase() {
    MyApp().applyTo(*qApp);
}

// Runs before each data row too, so no row sees the text, log or format choice of the one before.
// Waiting for exposure matters because the tests read geometry and visibility and count paint
// events.
void TestScreen::init() {
    m_window = MyApp().createHomeWindow();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestScreen::cleanup() {
    // A run still under way would write into a state that is about to go.
    QTRY_VERIFY(!state().isRunning());
    // The window goes while the server and the folder still exist, so nothing it owns outlives
    // what a run was using.
    m_window.reset();
    m_server.reset();
    if (m_dir) {
        // Leave the folder before deleting it: QTemporaryDir removes it on destruction, and the
        // next serveFromTestFolder() would otherwise save a current path that no longer exists.
        QDir::setCurrent(m_savedCurrent);
        m_dir.reset();
    }
}

// The old path is saved before the move, and the server is listening before the function returns,
// so a test can add routes and ask for URLs right after the call.
void TestScreen::serveFromTestFolder() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_savedCurrent = QDir::currentPath();
    QVERIFY(m_dir->isValid() && QDir::setCurrent(m_dir->path()));
    m_server = std::make_unique<vorltest::TestServer>();
    QVERIFY(m_server->listen());
}

// Needs serveFromTestFolder() first. The run is already under way when the click returns, hence
// the plain check at the end. The caller has to stop it, since nothing else ends it and cleanup()
// would wait until it times out.
void TestScreen::startWaitingRun() {
    vorltest::Reply never = vorltest::Reply::ok("#EXTM3U\n");
    never.transfer = vorltest::Reply::Transfer::NeverAnswer;
    m_server->route("/waits.m3u8", never);
    find<QLineEdit>("urlInput")->setText(m_server->url("/waits.m3u8"));
    QTest::mouseClick(find<QPushButton>("downloadButton"), Qt::LeftButton);
    QVERIFY(state().isRunning());
}

bool TestScreen::tabTo(QWidget *target) {
    find<QLineEdit>("urlInput")->setFocus();
    // Each press goes to whichever widget has the focus by then, as a user's would. The limit of
    // 20 ends the loop when the target is not in the Tab chain; a target further away than that
    // counts as unreachable.
    for (int press = 0; press < 20 && QApplication::focusWidget() != target; ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

void TestScreen::addLines(int count, const QString &prefix) {
    for (int i = 0; i < count; ++i)
        state().addLog(prefix + QString::number(i));
}

void TestScreen::theme() {
    QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("vorl Downloader"));
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor(0xFF2196F3));
    // A default-constructed QLocale reads the program's default locale, so this has to hold
    // whatever the machine itself is set to.
    QCOMPARE(QLocale().language(), QLocale::English);
    QCOMPARE(QLocale().territory(), QLocale::UnitedStates);
    QVERIFY(!QApplication::windowIcon().isNull());
}

void TestScreen::launchState() {
    QCOMPARE(m_window->windowTitle(), QStringLiteral("vorl Downloader"));
    QCOMPARE(find<QLabel>("titleBar")->text(), QStringLiteral("vorl Downloader"));

    auto *input = find<QLineEdit>("urlInput");
    QVERIFY(input->text().isEmpty());
    QCOMPARE(input->placeholderText(), QStringLiteral("https://example.com/download/xxx.vorl"));
    // QApplication::focusWidget() stays null until the window is active, so the focus can be
    // checked only after this.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), input);

    QVERIFY(find<RadioRow>("mp3Row")->isChecked());
    QVERIFY(!find<RadioRow>("mp4Row")->isChecked());
    QVERIFY(!find<QWidget>("progressBand")->isVisible());

    // The empty log takes the rest of the page, less its margin and the body's.
    auto *log = find<LogPanel>("logPanel");
    QCOMPARE(log->entryCount(), 0);
    const QWidget *formatRow = find<QWidget>("formatRow");
    // The point at y = height() lies just below the row's last pixel, so this is the first free
    // line under the row, in window coordinates.
    const int formatBottom = formatRow->mapTo(m_window.get(), QPoint(0, formatRow->height())).y();
    const QRect logRect(log->mapTo(m_window.get(), QPoint(0, 0)), log->size());
    QCOMPARE(logRect.top(), formatBottom + 20);
    // QRect::bottom() is the last pixel inside, one less than top plus height, hence the + 1 here
    // and for right() below. The two 20s are the log's margin and the body's: in a window 600 high
    // the log has to end at 560.
    QCOMPARE(logRect.bottom() + 1, m_window->height() - 20 - 20);
    QCOMPARE(logRect.left(), 20 + 20);
    QCOMPARE(logRect.right() + 1, m_window->width() - 20 - 20);
}

// The object name serves as row name and as value, so a failure names its widget. Hidden controls
// such as stopButton are listed as well; being hidden does not make a widget disabled.
void TestScreen::everyControlNamedAndEnabled_data() {
    QTest::addColumn<QString>("objectName");
    for (const char *name :
         {"titleBar", "urlInput", "downloadButton", "stopButton", "mp3Row", "mp4Row", "qualityBox", "progressBar",
          "progressText", "openFolderButton", "playButton", "logPanel"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestScreen::everyControlNamedAndEnabled() {
    QFETCH(QString, objectName);
    const QWidget *widget = find<QWidget>(objectName);
    QVERIFY(!widget->accessibleName().isEmpty());
    QVERIFY(widget->isEnabled());
}

// The two "click selected" rows pin down radio behaviour: a click on the chosen format leaves it
// chosen and does not switch to the other one.
void TestScreen::formatRows_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("bySpace");
    QTest::addColumn<bool>("mp3Before");
    QTest::addColumn<bool>("mp3After");
    QTest::newRow("click mp4") << "mp4Row" << false << true << false;
    QTest::newRow("click mp3 back") << "mp3Row" << false << false << true;
    QTest::newRow("click selected mp3") << "mp3Row" << false << true << true;
    QTest::newRow("click selected mp4") << "mp4Row" << false << false << false;
    QTest::newRow("space on mp4") << "mp4Row" << true << true << false;
    QTest::newRow("space on mp3") << "mp3Row" << true << false << true;
}

void TestScreen::formatRows() {
    QFETCH(QString, row);
    QFETCH(bool, bySpace);
    QFETCH(bool, mp3Before);
    QFETCH(bool, mp3After);

    // The starting choice is set through the state, and the wait lets it reach the rows before the
    // input is sent. A start with mp4 needs this, since a new window has mp3 selected.
    state().update([&] { state().mp3Selected = mp3Before; });
    auto *mp3 = find<RadioRow>("mp3Row");
    auto *mp4 = find<RadioRow>("mp4Row");
    QTRY_COMPARE(mp3->isChecked(), mp3Before);

    QSignalSpy redraws(&state(), &MyHomePageState::redraw);
    auto *target = find<RadioRow>(row);
    if (bySpace) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Space);
    } else {
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // The choice is in the state at once, while the rows show it only after the redraw. One redraw
    // is expected even for "click selected mp4", where the value stays as it was.
    QCOMPARE(state().mp3Selected, mp3After);
    QTRY_COMPARE(redraws.size(), 1);
    QCOMPARE(mp3->isChecked(), mp3After);
    QCOMPARE(mp4->isChecked(), !mp3After);
}

// Beside the format rows, in the page's blue and as high as the URL field's line; the keyboard
// reaches it by its label's mnemonic and picks an entry by its first letter. A choice goes into
// the state, and a state changed elsewhere shows.
void TestScreen::qualityBox() {
    auto *box = find<QComboBox>("qualityBox");
    QCOMPARE(box->count(), 6);
    QCOMPARE(box->currentText(), "Best");
    QCOMPARE(state().quality, Quality::Best);
    QVERIFY(box->styleSheet().contains(MaterialColors::css(MaterialColors::primary)));
    // The same parent as the mp3 row means the box sits in the format row's own layout.
    QCOMPARE(box->parentWidget(), find<RadioRow>("mp3Row")->parentWidget());
    QVERIFY(box->focusPolicy() & Qt::TabFocus);

    m_window->activateWindow();
    // The key goes to the window, not to the box, so that the label's mnemonic has to move the
    // focus. This needs an active window.
    QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::AltModifier);
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_4);
    QCOMPARE(box->currentText(), "480p");
    QCOMPARE(state().quality, Quality::P480);
    // Entries run from higher to lower here, so one step down from 480p gives 360p. The arrow key
    // has to reach the state just as the typed digit did.
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(state().quality, Quality::P360);

    state().update([&] { state().quality = Quality::P720; });
    QTRY_COMPARE(box->currentText(), "720p");
}

void TestScreen::progressBandTakesRoomOnlyWhenShown() {
    auto *band = find<QWidget>("progressBand");
    auto *log = find<LogPanel>("logPanel");
    const int fullHeight = log->height();

    state().update([&] { state().showProgress = true; });
    QTRY_VERIFY(band->isVisible());
    // 20 for the bar plus 10 above and 10 below make 40, and the log must give up exactly that
    // height and get it back once the band is hidden.
    QCOMPARE(band->height(), 20 + 2 * 10);
    QCOMPARE(find<QProgressBar>("progressBar")->height(), 20);
    QTRY_COMPARE(log->height(), fullHeight - band->height());

    state().update([&] { state().showProgress = false; });
    QTRY_VERIFY(!band->isVisible());
    QTRY_COMPARE(log->height(), fullHeight);
}

void TestScreen::progressBarFollowsProgress_data() {
    QTest::addColumn<double>("progress");
    QTest::newRow("empty") << 0.0;
    QTest::newRow("two thirds") << 2.0 / 3.0;
    QTest::newRow("full") << 1.0;
}

void TestScreen::progressBarFollowsProgress() {
    QFETCH(double, progress);
    auto *bar = find<QProgressBar>("progressBar");
    state().update([&] {
        state().showProgress = true;
        state().progress = progress;
    });
    QTRY_VERIFY(bar->isVisible());
    // Taken as a share of the bar's range, so the test does not depend on the bar's units. The
    // value is a whole number, hence the tolerance: on a range of 1000, two thirds would show as
    // 0.667, off by about 0.0003. The range must not be empty here, or this would divide by zero.
    const double shown = double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
    QVERIFY2(qAbs(shown - progress) < 0.001, qPrintable(QString::number(shown)));
}

void TestScreen::typingCopiesIntoUrlField() {
    auto *input = find<QLineEdit>("urlInput");
    QTest::keyClicks(input, QStringLiteral("http://a/b.m3u8"));
    QCOMPARE(state().urlField.text, QStringLiteral("http://a/b.m3u8"));
    // The text is 15 characters long, so the cursor stands at its end; a selectionStart of -1
    // means nothing is selected.
    QCOMPARE(state().urlField.cursorPosition, 15);
    QCOMPARE(state().urlField.selectionStart, -1);

    QTest::keyClick(input, Qt::Key_Left);
    QTest::keyClick(input, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(input, Qt::Key_Left, Qt::ShiftModifier);
    // One Left moves the cursor from 15 to 14, and two more with Shift take it to 12. That selects
    // the two characters from index 12, "3u", and Backspace then turns "m3u8" into "m8".
    QCOMPARE(state().urlField.cursorPosition, 12);
    QCOMPARE(state().urlField.selectionStart, 12);
    QCOMPARE(state().urlField.selectionLength, 2);

    QTest::keyClick(input, Qt::Key_Backspace);
    QCOMPARE(state().urlField.text, QStringLiteral("http://a/b.m8"));
    QCOMPARE(state().urlField.selectionLength, 0);
}

// Writing the text back into the input on a redraw would move the cursor to the end and drop the
// selection, as QLineEdit::setText does. Here "c" is selected with the cursor at 2 when an
// unrelated line is logged, and the X typed afterwards must still replace just that "c".
void TestScreen::redrawDoesNotDisturbTyping() {
    auto *input = find<QLineEdit>("urlInput");
    QTest::keyClicks(input, QStringLiteral("abcd"));
    QTest::keyClick(input, Qt::Key_Left);
    QTest::keyClick(input, Qt::Key_Left, Qt::ShiftModifier);

    QSignalSpy redraws(&state(), &MyHomePageState::redraw);
    state().addLog(QStringLiteral("a line"));
    QTRY_COMPARE(redraws.size(), 1);
    QCOMPARE(input->text(), QStringLiteral("abcd"));
    QCOMPARE(input->cursorPosition(), 2);
    QCOMPARE(input->selectedText(), QStringLiteral("c"));

    QTest::keyClicks(input, QStringLiteral("X"));
    QCOMPARE(input->text(), QStringLiteral("abXd"));
    QCOMPARE(state().urlField.text, QStringLiteral("abXd"));
}

void TestScreen::urlFieldChangedElsewhereReachesInput_data() {
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<QString>("selected");
    QTest::newRow("cursor only") << 3 << -1 << 0 << QString();
    // Start 2 and length 3 cover "tp:" of "http:". The cursor is at 5 when selected forwards and
    // at 2 when selected backwards, and the input has to keep that difference.
    QTest::newRow("selected forwards") << 5 << 2 << 3 << QStringLiteral("tp:");
    QTest::newRow("selected backwards") << 2 << 2 << 3 << QStringLiteral("tp:");
    QTest::newRow("cursor past the end") << 99 << -1 << 0 << QString();
}

void TestScreen::urlFieldChangedElsewhereReachesInput() {
    QFETCH(int, cursor);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, selected);
    const QString text = QStringLiteral("http://host/list.m3u8");

    state().update([&] {
        state().urlField = EditableText{text, cursor, selectionStart, selectionLength};
    });
    auto *input = find<QLineEdit>("urlInput");
    QTRY_COMPARE(input->text(), text);
    // A cursor beyond the text ends up at its end: 99 becomes 21, the length of the URL.
    QCOMPARE(input->cursorPosition(), qMin(cursor, int(text.size())));
    QCOMPARE(input->selectedText(), selected);
}

void TestScreen::enterAndButtonStartTheSameRun_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("Enter in the URL input") << true;
    QTest::newRow("Download button") << false;
}

void TestScreen::enterAndButtonStartTheSameRun() {
    QFETCH(bool, byEnter);
    // The run has to clear this line: afterwards the log holds exactly two entries, and the first
    // is the run's own.
    state().addLog(QStringLiteral("left from before"));
    if (byEnter)
        QTest::keyClick(find<QLineEdit>("urlInput"), Qt::Key_Return);
    else
        QTest::mouseClick(find<QPushButton>("downloadButton"), Qt::LeftButton);

    // An empty URL reaches no server, so the run fails at once.
    auto *log = find<LogPanel>("logPanel");
    QTRY_COMPARE(log->entryCount(), 2);
    QTRY_VERIFY(!state().isRunning());
    QCOMPARE(log->entry(0)->text(), QStringLiteral("downloading..."));
    QCOMPARE(log->entry(1)->text(),
             QStringLiteral("download failed, errCode: 500, errMsg: No host in URL \"\""));
    QVERIFY(!find<QWidget>("progressBand")->isVisible());
    QVERIFY(find<QLineEdit>("urlInput")->text().isEmpty());
}

void TestScreen::longPasteReachesTheRun_data() {
    QTest::addColumn<qsizetype>("size"); // of the copy
    QTest::addColumn<QString>("line");   // the run's last line; empty: the field holds it all
    // 32782 is 15 more than 32767. A field cut at the default would lose the last 15 characters,
    // "H 'Cookie: c=1'", and with them the whole second header.
    QTest::newRow("a copy past a line edit's default 32767") << qsizetype(32782) << QString();
    QTest::newRow("a copy twice the most one may hold")
        << 2 * kMaxPastedRequestChars
        << "The pasted request was not taken: it is longer than " +
               QString::number(kMaxPastedRequestChars) +
               " characters, the most a pasted request may hold";
}

// "Copy as cURL" pasted into the URL input reaches the run whole, its last header with it; a copy
// longer than the run reads is refused for its length, not for what a cut left of it.
void TestScreen::longPasteReachesTheRun() {
    QFETCH(qsizetype, size);
    QFETCH(QString, line);
    const QString head = "curl 'http://127.0.0.1:9/a.m3u8' -H 'X-Long: ";
    const QString tail = "' -H 'Cookie: c=1'";
    // The filler makes the copy exactly `size` characters long: head and tail take 45 and 18, so
    // the first row gets 32719 times "a". The Cookie header comes last, so any cut at the end hits
    // it first.
    const QString copy = head + QString(size - head.size() - tail.size(), u'a') + tail;
    QGuiApplication::clipboard()->setText(copy);
    auto *input = find<QLineEdit>("urlInput");
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    // Holds for the oversized copy too: the field must not shorten it, so that the refusal comes
    // from the run and can give the true reason.
    QCOMPARE(input->text().size(), copy.size());
    QCOMPARE(state().urlField.text, copy);
    // The first row ends here without starting a run, so cleanup() has none to wait for.
    if (line.isEmpty())
        return;
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY(!state().isRunning());
    QCOMPARE(state().logLines.last(), line);
}

void TestScreen::logShowsEntriesInOrder() {
    auto *log = find<LogPanel>("logPanel");
    QSignalSpy redraws(&state(), &MyHomePageState::redraw);
    state().addLog(QStringLiteral("first"));
    state().addLog(QString());
    state().addLog(QStringLiteral("third"));
    // Three lines added without returning to the event loop come as a single redraw. The empty one
    // still gets an entry of its own.
    QTRY_COMPARE(redraws.size(), 1);
    QCOMPARE(log->entryCount(), 3);
    QCOMPARE(log->entry(0)->text(), QStringLiteral("first"));
    QCOMPARE(log->entry(1)->text(), QString());
    QCOMPARE(log->entry(2)->text(), QStringLiteral("third"));
    QVERIFY(log->entry(0)->y() < log->entry(1)->y());
    QVERIFY(log->entry(1)->y() < log->entry(2)->y());
    QCOMPARE(log->entry(0)->x(), 0);

    state().update([&] { state().logLines.clear(); });
    QTRY_COMPARE(log->entryCount(), 0);
}

void TestScreen::logEntryRows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minRows");
    QTest::addColumn<int>("maxRows");
    QTest::newRow("one line") << QStringLiteral("download files...") << 1 << 1;
    QTest::newRow("empty") << QString() << 1 << 1;
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\nthree") << 3 << 3;
    // The empty line after a final break counts as a row, so "one\n" takes two.
    QTest::newRow("trailing break") << QStringLiteral("one\n") << 2 << 2;
    QTest::newRow("long words") << QStringLiteral("word ").repeated(200) << 3 << 100;
    // 600 characters without a space: the entry must break inside a word, or it would be wider
    // than the panel. The upper limit of 100 is loose because the real number of rows depends on
    // the font and the panel's width.
    QTest::newRow("one long word") << QStringLiteral("/x").repeated(300) << 3 << 100;
}

void TestScreen::logEntryRows() {
    QFETCH(QString, text);
    QFETCH(int, minRows);
    QFETCH(int, maxRows);
    state().addLog(text);
    auto *log = find<LogPanel>("logPanel");
    QTRY_COMPARE(log->entryCount(), 1);
    LogEntry *entry = log->entry(0);
    QCOMPARE(entry->text(), text);

    // Wrapped, never wider than the panel shows.
    QTRY_COMPARE(entry->width(), log->scrollArea()->viewport()->width());
    const int rows = entry->rowCount();
    QVERIFY2(rows >= minRows && rows <= maxRows, qPrintable(QString::number(rows)));
    // Room for every row, so no wrapped text is cut off at the bottom.
    QVERIFY(entry->height() >= rows * entry->fontMetrics().height());
    // Log lines are no Tab stops; otherwise reaching a button by Tab would take longer with each
    // line logged.
    QCOMPARE(entry->focusPolicy(), Qt::NoFocus);
}

void TestScreen::logStaysWhereUserLeftIt_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("top") << "top";
    QTest::newRow("middle") << "middle";
    QTest::newRow("bottom") << "bottom";
}

void TestScreen::logStaysWhereUserLeftIt() {
    QFETCH(QString, where);
    auto *log = find<LogPanel>("logPanel");
    QScrollBar *bar = log->verticalScrollBar();
    addLines(100, QStringLiteral("line "));
    QTRY_COMPARE(log->entryCount(), 100);
    QTRY_VERIFY(bar->maximum() > 0);
    // A new log stays at its top while it fills; it does not follow the lines being added.
    QCOMPARE(bar->value(), 0);

    const int left = where == "top" ? 0 : where == "middle" ? bar->maximum() / 2 : bar->maximum();
    bar->setValue(left);
    const int oldMaximum = bar->maximum();
    addLines(50, QStringLiteral("more "));
    QTRY_COMPARE(log->entryCount(), 150);
    // The scroll range grows only once the new entries are laid out. Comparing before that would
    // pass without having tested anything.
    QTRY_VERIFY(bar->maximum() > oldMaximum);
    // For "bottom" this is the old maximum, which is no longer the end: even there the panel must
    // not scroll along with new lines.
    QCOMPARE(bar->value(), left);
}

namespace {
// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // Counting starts with construction, so create it only after earlier paints are done. The
    // widget does not own it.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so the widget still paints as usual while being counted.
        return false;
    }
};
} // namespace

void TestScreen::redrawTouchesOnlyWhatChanged() {
    state().update([this] {
        state().showProgress = true;
        state().progress = 0.25;
    });
    auto *bar = find<QProgressBar>("progressBar");
    QTRY_VERIFY(bar->isVisible());
    QTest::qWait(100); // everything shown has been painted
    PaintCounter barPaints(bar);
    PaintCounter rowPaints(find<RadioRow>("mp4Row"));

    state().addLog(QStringLiteral("a line alone"));
    QTRY_COMPARE(find<LogPanel>("logPanel")->entryCount(), 1);
    // A count that must stay 0 cannot be waited for, so this gives a wrong repaint time to arrive
    // before the check.
    QTest::qWait(100);
    QCOMPARE(barPaints.count, 0);
    QCOMPARE(rowPaints.count, 0);

    // The counterpart to the check above: it shows that the counter does see the bar's paints, so
    // its 0 meant something.
    state().update([this] { state().progress = 0.5; });
    QTRY_VERIFY(barPaints.count > 0);
    QCOMPARE(rowPaints.count, 0);
}

void TestScreen::stopComesAndGoesWithTheRun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop clicked") << "click";
    QTest::newRow("Stop by Space") << "space";
    QTest::newRow("Escape in the URL input") << "escape in input";
    QTest::newRow("Escape on the log") << "escape on log";
}

void TestScreen::stopComesAndGoesWithTheRun() {
    QFETCH(QString, how);
    serveFromTestFolder();
    auto *stop = find<QPushButton>("stopButton");
    auto *download = find<QPushButton>("downloadButton");
    auto *input = find<QLineEdit>("urlInput");
    QVERIFY(!stop->isVisible());
    // Hidden, Stop keeps no room: Download ends the row.
    QCOMPARE(download->geometry().right(), find<QWidget>("urlRow")->width() - 1);
    // Both places are kept for the end of the test, where the row must look as it did before Stop
    // appeared.
    const QRect downloadAtRest = download->geometry();
    const QRect inputAtRest = input->geometry();

    startWaitingRun();
    QTRY_VERIFY(stop->isVisible());
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    QVERIFY(!stop->accessibleName().isEmpty());
    QVERIFY(stop->isEnabled());
    QVERIFY(stop->geometry().left() > download->geometry().right());
    // Download still answers, and says a run is under way.
    QTest::mouseClick(download, Qt::LeftButton);
    QCOMPARE(state().logLines.last(), LogLines::alreadyRunning());
    QVERIFY(state().isRunning());

    if (how == "click") {
        QTest::mouseClick(stop, Qt::LeftButton);
    } else if (how == "space") {
        QVERIFY(tabTo(stop));
        QTest::keyClick(stop, Qt::Key_Space);
    } else if (how == "escape in input") {
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Escape);
    } else {
        // The key goes straight to the panel, without giving it the focus first, so Escape must
        // work from there as well as from the input.
        QTest::keyClick(find<LogPanel>("logPanel"), Qt::Key_Escape);
    }
    QTRY_VERIFY(!state().isRunning());
    QCOMPARE(state().logLines.last(), LogLines::downloadStopped());
    QTRY_VERIFY(!stop->isVisible());
    QTRY_COMPARE(download->geometry(), downloadAtRest);
    QCOMPARE(input->geometry(), inputAtRest);
}

void TestScreen::recordingShowsActivityAndItsText() {
    serveFromTestFolder();
    auto *bar = find<QProgressBar>("progressBar");
    auto *text = find<QLabel>("progressText");
    startWaitingRun();
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > bar->minimum());
    QVERIFY(text->isVisible());

    RunObserver &run = state();
    // The waiting run gets no data, so the test reports the figures in its place. 3723.6 seconds
    // is 1 hour, 2 minutes and 3 seconds with the fraction dropped, 47815066 bytes divided by 1024
    // * 1024 is 45.60, and 12.4 seconds behind shows as 0:00:12.
    run.recordingProgress({3, 3723.6, 47815066, 12.4});
    // An empty range: the bar shows activity, not a share.
    QTRY_COMPARE(bar->maximum(), 0);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(text->text(),
             QStringLiteral("1:02:03 recorded \u00B7 45.60 MB \u00B7 0:00:12 behind live"));
    // The band keeps its height with the text beside the bar.
    QCOMPARE(find<QWidget>("progressBand")->height(), 20 + 2 * 10);

    state().stopDownload();
    QTRY_VERIFY(!state().isRunning());
    QTRY_VERIFY(bar->maximum() > bar->minimum()); // at rest once the run has ended
}

void TestScreen::writtenFileOpens_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<bool>("opensFolder");
    QTest::newRow("Open folder clicked") << "openFolderButton" << false << true;
    QTest::newRow("Play clicked") << "playButton" << false << false;
    QTest::newRow("Open folder by Tab and Space") << "openFolderButton" << true << true;
    QTest::newRow("Play by Tab and Space") << "playButton" << true << false;
}

void TestScreen::writtenFileOpens() {
    QFETCH(QString, button);
    QFETCH(bool, byKeyboard);
    QFETCH(bool, opensFolder);
    serveFromTestFolder();
    m_server->route("/show.m3u8",
                    vorltest::Reply::ok(vorltest::vodPlaylist("#EXTINF:10.0,\ns1.ts\n")));
    m_server->route("/s1.ts", vorltest::Reply::ok("0123456789"));
    QList<QUrl> opened;
    // Takes the place of the real opener, so no file manager or player starts and the URLs can be
    // compared. It refers to a local list, so neither button may be pressed after this function
    // returns.
    m_window->setUrlOpener([&opened](const QUrl &url) { opened.append(url); });
    auto *openFolder = find<QPushButton>("openFolderButton");
    auto *play = find<QPushButton>("playButton");
    QVERIFY(!openFolder->isVisible() && !play->isVisible());

    RunOutcome outcome;
    // Writes into a local variable and stays connected for the second run as well, so that run
    // must also end before this function returns.
    connect(&state(), &MyHomePageState::runEnded, this,
            [&outcome](const RunOutcome &end) { outcome = end; });
    find<QLineEdit>("urlInput")->setText(m_server->url("/show.m3u8"));
    QTest::mouseClick(find<QPushButton>("downloadButton"), Qt::LeftButton);
    QTRY_VERIFY(!state().isRunning());
    // The outcome has to be there as soon as the state no longer says it is running.
    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    QCOMPARE(QFileInfo(outcome.outputPath).fileName(), QStringLiteral("show.mp3"));
    QTRY_VERIFY(openFolder->isVisible() && play->isVisible());
    QCOMPARE(openFolder->text(), QStringLiteral("Open folder"));
    QCOMPARE(play->text(), QStringLiteral("Play"));
    QCOMPARE(find<QLabel>("progressText")->text(), getSize(outcome.outputSize));

    auto *target = find<QPushButton>(button);
    if (byKeyboard) {
        QVERIFY(tabTo(target));
        QTest::keyClick(target, Qt::Key_Space);
    } else {
        QTest::mouseClick(target, Qt::LeftButton);
    }
    const QFileInfo written(outcome.outputPath);
    // For a file /x/show.mp3, absolutePath() gives the folder /x and absoluteFilePath() the file
    // itself. Built now, because the second run overwrites the outcome.
    const QUrl expected =
        QUrl::fromLocalFile(opensFolder ? written.absolutePath() : written.absoluteFilePath());
    // Comparing the whole list also shows that one press opens one thing only.
    QCOMPARE(opened, QList<QUrl>{expected});
    QVERIFY(expected.isLocalFile());

    // The next run offers nothing of the last one's.
    startWaitingRun();
    QTRY_VERIFY(!openFolder->isVisible());
    QVERIFY(!play->isVisible());
    state().stopDownload();
    QTRY_VERIFY(!state().isRunning());
    // A stopped run wrote nothing to offer, so the buttons stay hidden after it too.
    QVERIFY(!openFolder->isVisible() && !play->isVisible());
    QCOMPARE(opened.size(), 1);
}

// Creates the QApplication that widgets need, and does so before initTestCase() uses qApp.
QTEST_MAIN(TestScreen)
#include "tst_screen.moc"
