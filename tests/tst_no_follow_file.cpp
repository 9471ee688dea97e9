/*
 * Puts links, hard links, folders and FIFOs in the way of openNewFile(), openFileToRead() and
 * removeFile(), then checks what these return and what changed on disk. init() gives every data
 * row a new temporary folder as the current one and records the contents of outside/. The test
 * creates the row's entry with make(), calls the function and compares outside/ with that record.
 * The functions answer with a text that is empty on success. Relative paths hold until cleanup()
 * restores the former current folder.
 */
#include "files/no_follow_file.h"
#include "outside_snapshot.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using vorltest::readFile;
using vorltest::writeFile;

namespace {

// What stands at `entry` inside temp/ before the call: a link, a hard link, a folder, a FIFO or
// a plain file. Targets are relative to the test's folder.
struct Entry {
    enum class Kind { None, Link, HardLink, Folder, Fifo, File };
    // A default Entry puts nothing in the way, which the row "nothing there" relies on.
    Kind kind = Kind::None;
    QString at;
    // Used by the two link kinds alone; make() turns it into an absolute path.
    QString target;
};

} // namespace

// Lets QTest carry an Entry in a column. The macro must stand outside the namespace and before the
// first addColumn<Entry>().
Q_DECLARE_METATYPE(Entry)

// Links put inside temp/ never make a write, a truncation, a read or a delete reach outside it.
class TestNoFollowFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newFileNeverWritesThroughALink_data();
    void newFileNeverWritesThroughALink();
    void readingRefusesWhatIsNoPlainFile_data();
    void readingRefusesWhatIsNoPlainFile();
    void removingTakesTheEntryNotItsTarget_data();
    void removingTakesTheEntryNotItsTarget();
    void pathsThatLeaveTheFolderAreRefused_data();
    void pathsThatLeaveTheFolderAreRefused();

private:
    // Depends on the current folder, so it gives the right path just between init() and cleanup().
    static QString at(const QString &relative) { return QDir::current().filePath(relative); }
    bool make(const Entry &entry);

    // Held by pointer so that each row can get a new folder; destroying it deletes the folder with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
    // What outside/ held before the row's call, the reference for the comparisons.
    QStringList m_outside;
};

void TestNoFollowFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_savedCurrent = QDir::currentPath();
    // From here on the relative paths in the rows and helpers lead into the temporary folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(writeFile("outside/file.txt", "outside, must stay as it is"));
    QVERIFY(writeFile("outside/folder/keep.ts", "kept"));
    QVERIFY(QDir().mkpath("temp/hd"));
    // Taken last, when the files in outside/ are written, or they would show up later as changes.
    m_outside = vorltest::snapshot(at("outside"));
}

// Leaves the folder before deleting it, so the process does not keep a removed folder as its
// current one.
void TestNoFollowFile::cleanup() {
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

bool TestNoFollowFile::make(const Entry &entry) {
    // Creates the parents first, as the system calls below do not create them.
    QDir().mkpath(QFileInfo(entry.at).path());
    const QByteArray path = QFile::encodeName(entry.at);
    // A relative target would be looked up from the link's own folder: for temp/s1.ts,
    // outside/file.txt would mean temp/outside/file.txt.
    const QByteArray target = QFile::encodeName(at(entry.target));
    switch (entry.kind) {
    case Entry::Kind::None:
        return true;
    case Entry::Kind::Link:
        // symlink() does not ask whether the target exists, which the row "link to nothing" needs.
        return ::symlink(target.constData(), path.constData()) == 0;
    case Entry::Kind::HardLink:
        // A hard link needs an existing file on the same file system; both names lie in the one
        // temporary folder.
        return ::link(target.constData(), path.constData()) == 0;
    case Entry::Kind::Folder:
        return QDir().mkpath(entry.at);
    case Entry::Kind::Fifo:
        return ::mkfifo(path.constData(), 0600) == 0;
    case Entry::Kind::File:
        // Longer than the "new" written later, so a file that was opened without being emptied or
        // replaced would show its old tail.
        return writeFile(entry.at, "an earlier segment, longer than the new one");
    }
    return false;
}

void TestNoFollowFile::newFileNeverWritesThroughALink_data() {
    using Kind = Entry::Kind;
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");   // the beginning of it; empty when the file is made
    QTest::addColumn<QString>("appears"); // outside, where a followed temp/ leads

    QTest::newRow("nothing there") << Entry{} << "temp/hd/new/s1.ts"
                                   << ""
                                   << "";
    QTest::newRow("an earlier file") << Entry{Kind::File, "temp/s1.ts"} << "temp/s1.ts"
                                     << ""
                                     << "";
    QTest::newRow("link to a file")
        << Entry{Kind::Link, "temp/s1.ts", "outside/file.txt"} << "temp/s1.ts"
        << ""
        << "";
    // Such an entry is no symbolic link, so a check for links does not notice it. Emptying the
    // file in place would empty outside/file.txt too; the name has to get a file of its own.
    QTest::newRow("hard link to a file")
        << Entry{Kind::HardLink, "temp/s1.ts", "outside/file.txt"} << "temp/s1.ts"
        << ""
        << "";
    // Following this link would create outside/missing.ts, which the snapshot would show.
    QTest::newRow("link to nothing")
        << Entry{Kind::Link, "temp/s1.ts", "outside/missing.ts"} << "temp/s1.ts"
        << ""
        << "";
    // The link itself is replaced, although it leads to a folder. A real folder in the same place
    // is an error, as a later row shows.
    QTest::newRow("link to a folder")
        << Entry{Kind::Link, "temp/s1.ts", "outside/folder"} << "temp/s1.ts"
        << ""
        << "";
    QTest::newRow("linked sub-folder")
        << Entry{Kind::Link, "temp/sub", "outside/folder"} << "temp/sub/keep.ts"
        << "Cannot create the folder temp/sub: a symbolic link"
        << "";
    // The refusal has to come at x, before y is created, since y would appear in outside/folder.
    QTest::newRow("linked folder deeper down")
        << Entry{Kind::Link, "temp/hd/x", "outside/folder"} << "temp/hd/x/y/a.ts"
        << "Cannot create the folder temp/hd/x: a symbolic link"
        << "";
    QTest::newRow("folder in the file's place") << Entry{Kind::Folder, "temp/s1.ts"} << "temp/s1.ts"
                                                << "Cannot open temp/s1.ts for writing: "
                                                << "";
    // A path's working folder is its first part named temp: here that part is the user's link.
    QTest::newRow("the user's own link for temp/ is followed")
        << Entry{Kind::Link, "work/temp", "outside/folder"} << "work/temp/sub/a.ts"
        << ""
        << "outside/folder/sub/a.ts";
}

void TestNoFollowFile::newFileNeverWritesThroughALink() {
    QFETCH(Entry, entry);
    QFETCH(QString, path);
    QFETCH(QString, error);
    QFETCH(QString, appears);
    QVERIFY(make(entry));

    QFile file;
    const QString made = openNewFile(file, path);

    // Shows the text that came back when a row fails. A row without an expected error demands an
    // empty one.
    QVERIFY2(error.isEmpty() ? made.isEmpty() : made.startsWith(error), qPrintable(made));
    if (made.isEmpty()) {
        QCOMPARE(file.write("new"), 3);
        file.close();
        const QString written = appears.isEmpty() ? path : appears;
        QCOMPARE(readFile(written), QByteArray("new"));
        // The right content alone could have been read through a link; this checks that the name
        // now stands for a file itself.
        QVERIFY(!QFileInfo(path).isSymLink());
    }
    QStringList expected = m_outside;
    // The one row with a target outside adds two entries to the snapshot: folder/sub/ and, with
    // "outside/" cut off, folder/sub/a.ts.
    if (!appears.isEmpty())
        expected = vorltest::snapshotWith(m_outside + QStringList{"folder/sub/"},
                                          appears.mid(QStringLiteral("outside/").size()), "new");
    QCOMPARE(vorltest::snapshot(at("outside")), expected);
}

void TestNoFollowFile::readingRefusesWhatIsNoPlainFile_data() {
    using Kind = Entry::Kind;
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");

    QTest::newRow("plain file") << Entry{Kind::File, "temp/s1.ts"} << "temp/s1.ts"
                                << "";
    QTest::newRow("link to a file")
        << Entry{Kind::Link, "temp/s1.ts", "outside/file.txt"} << "temp/s1.ts"
        << "Cannot read temp/s1.ts: a symbolic link";
    // The entry asked for is a plain file, yet a linked folder on the way to it is enough to
    // refuse.
    QTest::newRow("linked sub-folder")
        << Entry{Kind::Link, "temp/sub", "outside/folder"} << "temp/sub/keep.ts"
        << "Cannot read temp/sub/keep.ts: the folder temp/sub: a symbolic link";
    // Opening a FIFO to read normally waits for a writer. None exists here, so such an open would
    // hang the test.
    QTest::newRow("FIFO") << Entry{Kind::Fifo, "temp/s1.ts"} << "temp/s1.ts"
                          << "Cannot read temp/s1.ts: it is not a plain file";
    QTest::newRow("folder") << Entry{Kind::Folder, "temp/s1.ts"} << "temp/s1.ts"
                            << "Cannot read temp/s1.ts: it is not a plain file";
}

void TestNoFollowFile::readingRefusesWhatIsNoPlainFile() {
    QFETCH(Entry, entry);
    QFETCH(QString, path);
    QFETCH(QString, error);
    QVERIFY(make(entry));

    QFile file;
    const QString opened = openFileToRead(file, path);

    QVERIFY2(error.isEmpty() ? opened.isEmpty() : opened.startsWith(error), qPrintable(opened));
    // The content is compared just where reading is allowed, and it is the text that make() wrote.
    if (opened.isEmpty())
        QCOMPARE(file.readAll(), QByteArray("an earlier segment, longer than the new one"));
    QCOMPARE(vorltest::snapshot(at("outside")), m_outside);
}

void TestNoFollowFile::removingTakesTheEntryNotItsTarget_data() {
    using Kind = Entry::Kind;
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("removed");

    QTest::newRow("plain file") << Entry{Kind::File, "temp/s1.ts"} << "temp/s1.ts" << true;
    QTest::newRow("link to a file")
        << Entry{Kind::Link, "temp/s1.ts", "outside/file.txt"} << "temp/s1.ts" << true;
    // The entry is removed as a link; the folder it leads to and keep.ts inside it must remain.
    QTest::newRow("link to a folder")
        << Entry{Kind::Link, "temp/s1.ts", "outside/folder"} << "temp/s1.ts" << true;
    QTest::newRow("linked sub-folder")
        << Entry{Kind::Link, "temp/sub", "outside/folder"} << "temp/sub/keep.ts" << false;
}

void TestNoFollowFile::removingTakesTheEntryNotItsTarget() {
    QFETCH(Entry, entry);
    QFETCH(QString, path);
    QFETCH(bool, removed);
    QVERIFY(make(entry));

    const QString error = removeFile(path);

    QCOMPARE(error.isEmpty(), removed);
    // exists() follows links and is false for one that leads nowhere, so isSymLink() is asked as
    // well to find a link left behind.
    QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
    QCOMPARE(vorltest::snapshot(at("outside")), m_outside);
}

// The paths are refused for their form, with no entry put in the way. The first one resolves to
// outside/file.txt, which exists, so a function that followed it would succeed.
void TestNoFollowFile::pathsThatLeaveTheFolderAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("dot dot") << "temp/hd/../../outside/file.txt";
    QTest::newRow("dot") << "temp/./s1.ts";
    QTest::newRow("empty part") << "temp//s1.ts";
    QTest::newRow("the folder itself") << "temp";
}

void TestNoFollowFile::pathsThatLeaveTheFolderAreRefused() {
    QFETCH(QString, path);
    QFile file;
    QVERIFY(!openNewFile(file, path).isEmpty());
    QVERIFY(!openFileToRead(file, path).isEmpty());
    QVERIFY(!removeFile(path).isEmpty());
    // One comparison after the three calls covers a write, a read and a removal together.
    QCOMPARE(vorltest::snapshot(at("outside")), m_outside);
}

// Creates a QCoreApplication without a GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestNoFollowFile)
#include "tst_no_follow_file.moc"
