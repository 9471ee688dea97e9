/*
 * Checks when StallRule gives a transfer up and how long it otherwise waits until the next check.
 * Each row of check_data() is a small script: check() starts a hop, plays the row's steps in
 * order, then asks the rule once at nowMs and compares the answer. No clock runs; the times are
 * plain numbers handed to the rule.
 */
#include "http_rules/stall_rule.h"

#include <QTest>

using std::chrono::milliseconds;

namespace {

// What happens to the transfer before the check: body bytes come, or a redirect starts a new hop.
struct Step {
    qint64 bytes = 0;
    // Counted from the start of the current hop, so it may be smaller than in the step before.
    qint64 atMs = 0;
    bool newHop = false;
};

Step received(qint64 bytes, qint64 atMs) {
    return {bytes, atMs, false};
}

Step newHop() {
    return {0, 0, true};
}

} // namespace

// Stands at global scope because the macro specializes a Qt template; the steps column carries
// this type.
Q_DECLARE_METATYPE(Step)

class TestStallRule : public QObject {
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void TestStallRule::check_data() {
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("nowMs");
    QTest::addColumn<int>("sentMs");     // -1: still connecting
    QTest::addColumn<int>("waitMs");     // until the next check, when the transfer goes on
    QTest::addColumn<QString>("giveUp"); // why it is given up; empty when it goes on

    const QString nothing = QStringLiteral("No data received for 1 s; the transfer was given up");
    QTest::newRow("still connecting at the limit")
        << 30000 << QList<Step>{} << 30000 << -1 << 0 << "Connecting timed out [30000ms]";
    QTest::newRow("the time to connect is not counted")
        << 1000 << QList<Step>{} << 1000 << 200 << 200 << QString();
    QTest::newRow("nothing in a whole limit after the request")
        << 1000 << QList<Step>{} << 1200 << 200 << 0 << nothing;
    // The limit runs again from 500, so at 1000 there are 500 + 1000 - 1000 = 500 ms left.
    QTest::newRow("a useful amount starts the limit again")
        << 1000 << QList<Step>{received(1024, 500)} << 1000 << 100 << 500 << QString();
    QTest::newRow("a trickle does not")
        << 1000 << QList<Step>{received(1000, 500)} << 1100 << 100 << 0
        << "Only 1000 bytes received in 1 s; the transfer was given up";
    // Neither 600 is enough alone; the second makes 1200 and restarts the limit at 700, leaving
    // 700 + 1000 - 1100 = 600 ms.
    QTest::newRow("trickles that add up to a useful amount")
        << 1000 << QList<Step>{received(600, 300), received(600, 700)} << 1100 << 100 << 600
        << QString();
    // The limit runs from 300, when the request was sent, not from the bytes at 50, which would
    // leave only 50 ms.
    QTest::newRow("bytes before the request was sent count from the request")
        << 1000 << QList<Step>{received(2000, 50)} << 1000 << 300 << 300 << QString();
    QTest::newRow("a new hop gets the whole limit")
        << 1000 << QList<Step>{received(2000, 900), newHop()} << 500 << 100 << 600 << QString();
    // Carried over, the first hop's 1000 bytes would make 1100 with these 100 and start the limit
    // again at 200.
    QTest::newRow("a new hop starts its count of bytes afresh")
        << 1000 << QList<Step>{received(1000, 500), newHop(), received(100, 200)} << 1100 << 50 << 0
        << "Only 100 bytes received in 1 s; the transfer was given up";
    QTest::newRow("a new hop still connecting")
        << 1000 << QList<Step>{received(5000, 100), newHop()} << 1000 << -1 << 0
        << "Connecting timed out [1000ms]";
    QTest::newRow("a limit that is no whole second")
        << 2500 << QList<Step>{} << 2600 << 100 << 0
        << "No data received for 2.5 s; the transfer was given up";
}

void TestStallRule::check() {
    QFETCH(int, limitMs);
    QFETCH(QList<Step>, steps);
    QFETCH(int, nowMs);
    QFETCH(int, sentMs);
    QFETCH(int, waitMs);
    QFETCH(QString, giveUp);

    StallRule rule{milliseconds(limitMs)};
    rule.startHop();
    for (const Step &step : steps) {
        if (step.newHop)
            rule.startHop();
        else
            rule.noteReceived(step.bytes, milliseconds(step.atMs));
    }
    // An empty time means the request is not sent yet; 0 could not say so, being a time itself.
    const std::optional<milliseconds> sent =
        sentMs < 0 ? std::nullopt : std::optional(milliseconds(sentMs));
    const StallRule::Check check = rule.check(milliseconds(nowMs), sent);

    QCOMPARE(check.giveUp.value_or(QString()), giveUp);
    // A transfer given up has no next check, so the 0 in those rows is not compared.
    if (giveUp.isEmpty())
        QCOMPARE(check.wait.count(), waitMs);
}

QTEST_GUILESS_MAIN(TestStallRule)
#include "tst_stall_rule.moc"
