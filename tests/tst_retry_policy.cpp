/*
 * Checks how many seconds RetryPolicy waits before a retry: the time the server names in
 * Retry-After, cut to 60, or else a wait that doubles from one second.
 */
#include "run/retry_policy.h"

#include <QTest>

class TestRetryPolicy : public QObject {
    Q_OBJECT

private slots:
    void waits_data();
    void waits();
};

void TestRetryPolicy::waits_data() {
    QTest::addColumn<int>("retry");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("seconds");

    // Without a header the wait is 1, 2, then 4 seconds.
    QTest::newRow("first retry") << 1 << QByteArray() << 1;
    QTest::newRow("second retry") << 2 << QByteArray() << 2;
    QTest::newRow("third retry") << 3 << QByteArray() << 4;
    QTest::newRow("server's seconds") << 1 << QByteArray("7") << 7;
    // Zero is a valid answer and wins over the policy's own 4 seconds.
    QTest::newRow("server's seconds, blanks") << 3 << QByteArray(" 0 ") << 0;
    QTest::newRow("a minute at most") << 1 << QByteArray("3600") << 60;
    QTest::newRow("HTTP date") << 2 << QByteArray("Sun, 06 Nov 1994 08:49:47 GMT") << 10;
    QTest::newRow("HTTP date in the past") << 2 << QByteArray("Sun, 06 Nov 1994 08:00:00 GMT") << 0;
    QTest::newRow("HTTP date far ahead") << 2 << QByteArray("Mon, 07 Nov 1994 08:49:37 GMT") << 60;
    QTest::newRow("unreadable: our own wait") << 3 << QByteArray("soon") << 4;
    QTest::newRow("negative: our own wait") << 1 << QByteArray("-5") << 1;
}

void TestRetryPolicy::waits() {
    QFETCH(int, retry);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, seconds);
    // The clock is passed in, so dates give fixed results: 08:49:47 is 10 seconds after this
    // moment.
    const QDateTime now(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QCOMPARE(RetryPolicy().waitSeconds(retry, retryAfter, now), seconds);
}

QTEST_GUILESS_MAIN(TestRetryPolicy)
#include "tst_retry_policy.moc"
