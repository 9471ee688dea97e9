/*
 * Sends one media request per row through HttpClient::transfer() and checks the status, the
 * failure and what is left at the save path. A BodyCase holds both the answer and the expected
 * result, and serverReply() or fakeReply() turns it into a loopback route or a script for the fake
 * network. The body passes through an optional Aes128Decryptor into a LimitedFileTarget. A file
 * already stands at the save path: it must survive an answer that its status or headers rule out,
 * and be gone when the failure comes while the body is handled.
 */
#include "aes_cbc.h"
#include "fake_http_client.h"
#include "http/body_target.h"
#include "http/file_target.h"
#include "http/http_client.h"
#include "http/run_stop.h"
#include "media/aes128_decryptor.h"
#include "test_files.h"
#include "test_server.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using vorltest::readFile;
using Kind = TransferFailure::Kind;

namespace {

const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kIv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");
const QByteArray kEarlier = "earlier";

// The product repeats every 256 bytes, and i / 251 shifts it a little further along: byte 0 is 0
// while byte 256 is 1. A window cut at the wrong offset therefore does not match.
QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    return bytes;
}

// One answer to one media request, and what must come of it whichever client carries it.
struct BodyCase {
    int status = 200;
    QByteArray reason = "OK";
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;                                  // as the server sends it
    // The connection closes after this many bytes of the body, its Content-Length announcing all.
    std::optional<qsizetype> cutAfter;
    // A start and a length, not a first and a last position: {100, 200} asks for bytes 100-299.
    std::optional<ByteRange> range;
    bool decrypted = false; // the bytes go through AES-128 with kKey and kIv
    qint64 writeLimit = -1; // the target refuses a write beyond this many bytes; -1: no limit
    // Unset when the transfer must succeed; error is then not looked at.
    std::optional<Kind> failure;
    QString error;                       // the failure's detail
    std::optional<QByteArray> fileAfter; // what stands at the save path after; nothing: no file
};

enum class Backend { Fake, Loopback };

// A file target on a disk that holds `limit` bytes.
class LimitedFileTarget final : public BodyTarget {
public:
    LimitedFileTarget(const QString &path, qint64 limit) : m_file(path), m_limit(limit) {}
    QString open() override { return m_file.open(); }
    QString write(QByteArrayView bytes) override {
        // A write that would pass the limit is refused whole, and m_written counts just what was
        // handed on. With a limit of 1000, two writes of 500 succeed and a third fails, since 1500
        // is above it; a single write of 3000 fails at once.
        if (m_limit >= 0 && m_written + bytes.size() > m_limit)
            return QStringLiteral("The disk is full");
        m_written += bytes.size();
        return m_file.write(bytes);
    }
    QString close() override { return m_file.close(); }
    void discard() override { m_file.discard(); }

private:
    FileTarget m_file;
    qint64 m_limit;
    qint64 m_written = 0;
};

// Needs cutAfter to be set. The fake client's failure and the expected error are both built here,
// so the loopback run is what ties this wording to the real client. A body of 3000 cut after 1000
// leaves 2000 bytes remaining.
QString cutText(const BodyCase &bodyCase) {
    return QStringLiteral("transfer closed with %1 bytes remaining to read")
        .arg(bodyCase.body.size() - *bodyCase.cutAfter);
}

vorltest::Reply serverReply(const BodyCase &bodyCase) {
    vorltest::Reply reply =
        vorltest::Reply::withStatus(bodyCase.status, bodyCase.reason, bodyCase.body);
    reply.headers = bodyCase.headers;
    // The body stays whole in the reply and the cut is given apart from it, so the length
    // announced can be larger than what is sent.
    if (bodyCase.cutAfter) {
        reply.transfer = vorltest::Reply::Transfer::CloseMidBody;
        reply.cutAfter = *bodyCase.cutAfter;
    }
    return reply;
}

// The same answer as the fake network scripts it: what the transport delivers and how it ends.
vorltest::FakeReply fakeReply(const BodyCase &bodyCase) {
    vorltest::FakeReply reply;
    reply.status = bodyCase.status;
    reply.reason = QString::fromLatin1(bodyCase.reason);
    reply.headers = bodyCase.headers;
    // Matches the name exactly, hence the rule that header names are in lower case. A case with
    // its own content-length, such as the one with two lengths, keeps it and gets no second one.
    const bool namesLength = std::any_of(reply.headers.begin(), reply.headers.end(),
                                         [](const auto &h) { return h.first == "content-length"; });
    // Has to come before the body is truncated below: a body of 3000 cut after 1000 must still
    // announce 3000.
    if (!namesLength)
        reply.headers.append({"content-length", QByteArray::number(bodyCase.body.size())});
    reply.body = bodyCase.body;
    if (bodyCase.cutAfter) {
        reply.body.truncate(*bodyCase.cutAfter);
        reply.failure = TransferFailure{Kind::Body, cutText(bodyCase)};
    }
    return reply;
}

} // namespace

// Lets the two types be columns of a test table. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(BodyCase)
Q_DECLARE_METATYPE(Backend)

// Every case runs through the fake client and through the real one against the loopback server:
// both carry the body through the same pipeline, so they cannot come to different results.
class TestBodyCases : public QObject {
    Q_OBJECT

private slots:
    void sameResultOnBothClients_data();
    void sameResultOnBothClients();
};

void TestBodyCases::sameResultOnBothClients_data() {
    QTest::addColumn<BodyCase>("bodyCase");
    QTest::addColumn<Backend>("backend");
    QList<std::pair<const char *, BodyCase>> cases;
    const QByteArray body = patternBytes(3000);

    BodyCase whole;
    whole.body = body;
    whole.fileAfter = body;
    cases.append({"whole body", whole});

    BodyCase empty;
    // An optional that holds an empty array: a file of no bytes must exist. Left unset, it would
    // demand that there be no file.
    empty.fileAfter = QByteArray();
    cases.append({"empty body", empty});

    BodyCase partial;
    partial.status = 206;
    partial.reason = "Partial Content";
    partial.range = ByteRange{100, 200};
    partial.headers = {{"content-range", "bytes 100-299/3000"}};
    partial.body = body.mid(100, 200);
    partial.fileAfter = partial.body;
    cases.append({"206 with its range", partial});

    // The server ignores the range and sends everything with a 200, so the client has to skip 100
    // bytes and keep the next 200.
    BodyCase window;
    window.range = ByteRange{100, 200};
    window.body = body;
    window.fileAfter = body.mid(100, 200);
    cases.append({"range cut out of a whole 200 body", window});

    // The server sends 300 bytes for a range of 100; the 200 beyond it must not reach the file.
    BodyCase longer = partial;
    longer.range = ByteRange{0, 100};
    longer.headers = {{"content-range", "bytes 0-99/3000"}};
    longer.body = body.left(300);
    longer.fileAfter = body.left(100);
    cases.append({"206 body longer than its range", longer});

    // The 250 bytes cover 150 of the 200 asked for. That shows only when the body ends, after the
    // target was opened, so no file may remain.
    BodyCase shortWindow = window;
    shortWindow.body = body.left(250);
    shortWindow.failure = Kind::Range;
    shortWindow.error = "Asked for bytes 100-299 of a resource that holds 250 bytes";
    shortWindow.fileAfter = std::nullopt;
    cases.append({"200 body that ends inside the range", shortWindow});

    BodyCase otherRange = partial;
    otherRange.headers = {{"content-range", "bytes 0-199/3000"}};
    otherRange.failure = Kind::Range;
    otherRange.error = "Asked for bytes 100-299, the server sent \"bytes 0-199/3000\"";
    otherRange.fileAfter = kEarlier;
    cases.append({"206 with another range", otherRange});

    // RFC 9110 §14.4: one SP after the unit, and each position 1*DIGIT. A lenient number parser
    // would read each of these as the range asked for.
    const std::pair<const char *, QByteArray> unreadable[] = {
        {"206 whose first position has a sign", "bytes +100-299/3000"},
        {"206 whose last position has a sign", "bytes 100-+299/3000"},
        {"206 with two blanks after its unit", "bytes  100-299/3000"},
        {"206 with a blank inside its range", "bytes 100 -299/3000"},
    };
    for (const auto &[name, contentRange] : unreadable) {
        // Copied from otherRange, so each of these also expects a range failure and the earlier
        // file untouched.
        BodyCase unread = otherRange;
        unread.headers = {{"content-range", contentRange}};
        unread.error = QStringLiteral("Asked for bytes 100-299, the server sent \"%1\"")
                           .arg(QString::fromLatin1(contentRange));
        cases.append({name, unread});
    }

    BodyCase cut;
    cut.body = body;
    cut.cutAfter = 1000;
    cut.failure = Kind::Body;
    // cutText() reads both body and cutAfter, so it is called after they are set.
    cut.error = cutText(cut);
    cases.append({"body shorter than its Content-Length", cut});

    BodyCase lengths;
    lengths.headers = {{"content-length", "3000, 6000"}};
    lengths.body = body;
    lengths.failure = Kind::Body;
    lengths.error = "Invalid Content-Length \"3000, 6000\"";
    lengths.fileAfter = kEarlier;
    cases.append({"two Content-Lengths that differ", lengths});

    BodyCase missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "no such segment";
    missing.failure = Kind::Status;
    missing.error = "HTTP 404 Not Found";
    missing.fileAfter = kEarlier;
    cases.append({"failure status", missing});

    BodyCase encrypted;
    encrypted.decrypted = true;
    // Padding brings the 3000 bytes to 3008, and the file must hold 3000 again.
    encrypted.body = vorltest::aesCbcEncrypt(body, kKey, kIv);
    encrypted.fileAfter = body;
    cases.append({"decrypted as it streams", encrypted});

    // PKCS7 padding never ends in a zero byte.
    BodyCase badPadding = encrypted;
    // 2032 is 127 blocks, and the 16 zero bytes make one more. Without added padding the plaintext
    // has to be a whole number of blocks.
    badPadding.body =
        vorltest::aesCbcEncrypt(body.left(2032) + QByteArray(16, '\0'), kKey, kIv, false);
    badPadding.failure = Kind::Transform;
    badPadding.error = "The segment could not be decrypted: the padding is wrong (wrong key or "
                       "IV?)";
    badPadding.fileAfter = std::nullopt;
    cases.append({"bad AES padding", badPadding});

    BodyCase full = whole;
    full.writeLimit = 1000;
    full.failure = Kind::File;
    full.error = "The disk is full";
    full.fileAfter = std::nullopt;
    cases.append({"a write that fails", full});

    // Both rows of a case share one BodyCase, so the two clients are held to the same
    // expectations.
    for (const auto &[name, bodyCase] : cases) {
        QTest::addRow("%s, fake", name) << bodyCase << Backend::Fake;
        QTest::addRow("%s, loopback", name) << bodyCase << Backend::Loopback;
    }
}

void TestBodyCases::sameResultOnBothClients() {
    QFETCH(BodyCase, bodyCase);
    QFETCH(Backend, backend);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString save = dir.filePath("temp/s1.ts");
    // Gives the transfer something to replace, keep or remove; without it an untouched path and a
    // removed file would look alike.
    QVERIFY(vorltest::writeFile(save, kEarlier));

    vorltest::TestServer server;
    QVERIFY(server.listen());
    // The fake client is asked for the loopback server's URL too, so the request is the same for
    // both.
    const QString url = server.url("/s1.ts");
    vorltest::FakeNetwork network;
    std::unique_ptr<HttpClient> client;
    if (backend == Backend::Fake) {
        network.script(url, fakeReply(bodyCase));
        client = std::make_unique<vorltest::FakeHttpClient>(network);
    } else {
        server.route("/s1.ts", serverReply(bodyCase));
        client = std::make_unique<HttpClient>();
    }
    TransferRequest request{QUrl(url), RequestKind::Media, bodyCase.range};
    if (bodyCase.decrypted)
        request.makeTransform = [] { return std::make_unique<Aes128Decryptor>(kKey, kIv); };
    LimitedFileTarget target(save, bodyCase.writeLimit);

    // waitFor() runs an event loop until the coroutine is done, which is why the test needs an
    // application object.
    const TransferResult result = QCoro::waitFor(client->transfer(request, target, RunStop()));

    QCOMPARE(result.status, bodyCase.status);
    // Compared before the failure is read, so the optional below is never dereferenced while
    // empty.
    QCOMPARE(result.failure.has_value(), bodyCase.failure.has_value());
    if (bodyCase.failure) {
        QCOMPARE(result.failure->kind, *bodyCase.failure);
        QCOMPARE(result.error(), bodyCase.error);
    }
    if (bodyCase.fileAfter)
        QCOMPARE(readFile(save), *bodyCase.fileAfter);
    else
        QVERIFY2(!QFile::exists(save), "a failed body leaves no file");
}

QTEST_GUILESS_MAIN(TestBodyCases)
#include "tst_body_cases.moc"
