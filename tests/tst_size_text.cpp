/*
 * Checks the text that MyHomePageState::getSize() gives for a byte count. Qt Test runs getSize()
 * once for each row of getSize_data(), all of them under a German default locale that is set
 * before the first row and replaced by the C locale after the last.
 */
#include "page/my_home_page_state.h"

#include <QLocale>
#include <QTest>

class TestSizeText : public QObject {
    Q_OBJECT

private slots:
    // A decimal comma locale must not leak into the text.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void getSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("zero") << qint64(0) << "0 Byte";
        QTest::newRow("one") << qint64(1) << "1 Byte";
        QTest::newRow("last in bytes") << qint64(1023) << "1023 Byte";
        QTest::newRow("first in KB") << qint64(1024) << "1.00 KB";
        QTest::newRow("rounded down") << qint64(1029) << "1.00 KB";
        QTest::newRow("rounded up") << qint64(1030) << "1.01 KB";
        // 1152 / 1024 is exactly 1.125, a true tie even in binary; rounding half to even would
        // give 1.12.
        QTest::newRow("half away from zero, 1.125") << qint64(1152) << "1.13 KB";
        QTest::newRow("half away from zero, 1.625") << qint64(1664) << "1.63 KB";
        QTest::newRow("one and a half") << qint64(1536) << "1.50 KB";
        // 1048575 / 1024 is about 1023.999: the unit is chosen by the byte count, before rounding,
        // so the text reads 1024.00 KB and not 1.00 MB.
        QTest::newRow("last in KB") << qint64(1048575) << "1024.00 KB";
        QTest::newRow("first in MB") << qint64(1048576) << "1.00 MB";
        QTest::newRow("just under a half in MB") << qint64(1053818) << "1.00 MB";
        QTest::newRow("just over a half in MB") << qint64(1053819) << "1.01 MB";
        QTest::newRow("half away from zero in MB") << qint64(1179648) << "1.13 MB";
        QTest::newRow("12.35 MB") << qint64(12949914) << "12.35 MB";
        QTest::newRow("5 GiB, no larger unit") << qint64(5368709120) << "5120.00 MB";
        // 2^63 - 1 over 2^20 falls just short of 2^43 and rounds up to it.
        QTest::newRow("largest count")
            << std::numeric_limits<qint64>::max() << "8796093022208.00 MB";
    }

    void getSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(MyHomePageState::getSize(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestSizeText)
#include "tst_size_text.moc"
