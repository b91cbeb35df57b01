/*
 * Tests the shared helpers one at a time. StrToInt either gives a whole int or throws ConvertError
 * with a fixed message. runGuarded runs a handler, shows that message and returns false.
 * ProgramPath and ProgramFileExists resolve names inside the program folder, which is the
 * TestFolder while it lives, ignoring case and slash style. ReadTextLines splits a UTF-8 file into
 * lines. Timer is checked for ticking, stopping and not restarting its count.
 */
#include "common/Convert.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Timer.h"
#include "fixtures/MessageRecorder.h"
#include "fixtures/TestSupport.h"

#include <QtTest>

using namespace tolvane;
using tolvane::test::TestFolder;

class CommonHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void strToInt_acceptsOnlyWholeNumbers_data();
    void strToInt_acceptsOnlyWholeNumbers();
    void runGuarded_showsTheErrorAndStopsTheHandler();
    void programPath_findsNamesWithoutRegardToCaseAndSeparators();
    void readTextLines_handlesEndingsAndByteOrderMark();
    void timer_keepsWindowTimerSemantics();
};

// Covers both int limits, one past the top, signs without digits, blanks, fractions, trailing
// letters and non-ASCII digits.
void CommonHelpersTest::strToInt_acceptsOnlyWholeNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << "40" << true << 40;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // 2147483648 does not fit in an int, so the bound is written as a long long and then cast.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("huge") << "99999999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("text") << "loud" << false << 0;
    QTest::newRow("decimal") << "4.5" << false << 0;
    QTest::newRow("trailing letter") << "40x" << false << 0;
    QTest::newRow("inner blank") << "4 0" << false << 0;
    // Arabic-Indic digits are refused: only ASCII digits count.
    QTest::newRow("arabic digits") << QString::fromUtf8("٤٠") << false << 0;
}

void CommonHelpersTest::strToInt_acceptsOnlyWholeNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(StrToInt(text), value);
    } else {
        // QFAIL is reached only if no exception is thrown. The message must quote the input
        // exactly.
        try {
            StrToInt(text);
            QFAIL("conversion should fail");
        } catch (const ConvertError& e) {
            QCOMPARE(e.message(), QString("'%1' is not a valid integer value").arg(text));
        }
    }
}

void CommonHelpersTest::runGuarded_showsTheErrorAndStopsTheHandler() {
    test::MessageRecorder recorder;
    int reached = 0;
    // The throw from StrToInt stops the handler after reached = 1. runGuarded returns false, and
    // the recorder gets the error text.
    const bool ok = runGuarded([&] {
        reached = 1;
        StrToInt("abc");
        reached = 2;
    });
    QVERIFY(!ok);
    QCOMPARE(reached, 1);
    QCOMPARE(recorder.texts(), QStringList{"'abc' is not a valid integer value"});
    // A handler that throws nothing gives true.
    QVERIFY(runGuarded([] {}));
}

void CommonHelpersTest::programPath_findsNamesWithoutRegardToCaseAndSeparators() {
    TestFolder folder;
    folder.write("Images/Loader.png", "x");
    const QString expected = folder.file("Images/Loader.png");
    // A leading backslash or slash, backslashes as separators and a different case all resolve to
    // the name as stored on disk.
    QCOMPARE(ProgramPath("\\images\\loader.png"), expected);
    QCOMPARE(ProgramPath("/IMAGES/LOADER.PNG"), expected);
    QCOMPARE(ProgramPath("Images/Loader.png"), expected);
    QVERIFY(ProgramFileExists("images\\LOADER.png"));
    // A missing name keeps its spelling, so it can be created.
    QCOMPARE(ProgramPath("\\temp.dat"), folder.file("temp.dat"));
    QVERIFY(!ProgramFileExists("temp.dat"));
}

void CommonHelpersTest::readTextLines_handlesEndingsAndByteOrderMark() {
    TestFolder folder;
    // The literal is split after each hex escape, because a hex escape would also swallow the next
    // 'E' or 'a'. The test checks that the byte order mark is dropped, that CRLF and LF both end
    // lines, and that a last line without a newline is kept.
    folder.write("l.dat", "\xEF\xBB\xBF"
                          "English\r\nDeutsch\nFran\xC3\xA7"
                          "ais");
    QCOMPARE(ReadTextLines(folder.file("l.dat")),
             QStringList({"English", "Deutsch", QString::fromUtf8("Français")}));
    folder.write("e.dat", "a\n\nb\n");
    // An inner empty line is kept, while the final newline adds no empty line. A missing file
    // gives an empty list.
    QCOMPARE(ReadTextLines(folder.file("e.dat")), QStringList({"a", "", "b"}));
    QCOMPARE(ReadTextLines(folder.file("missing.dat")), QStringList());
}

void CommonHelpersTest::timer_keepsWindowTimerSemantics() {
    // Interval 0: start() enables the timer, but it never ticks.
    Timer t("Timer3", 0);
    int ticks = 0;
    t.OnTimer = [&] { ++ticks; };
    t.start();
    QVERIFY(t.Enabled());
    QVERIFY(!t.isTicking()); // interval 0 never ticks
    QTest::qWait(50);
    QCOMPARE(ticks, 0);

    t.setInterval(30);
    QVERIFY(t.isTicking());
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 2000);
    // After stop() no more ticks arrive, even after waiting almost three intervals.
    t.stop();
    const int after = ticks;
    QTest::qWait(80);
    QCOMPARE(ticks, after);

    // Starting a running timer or setting its own interval does not restart
    // the count: a 200 ms timer poked every 50 ms still ticks.
    ticks = 0;
    t.setInterval(200);
    t.start();
    // At most 12 waits of 50 ms, 600 ms in all. If start() or setInterval restarted the count, a
    // 200 ms timer poked every 50 ms would never tick.
    for (int i = 0; i < 12 && ticks == 0; ++i) {
        QTest::qWait(50);
        t.start();
        t.setInterval(200);
    }
    QVERIFY(ticks >= 1);
}

QTEST_GUILESS_MAIN(CommonHelpersTest)
#include "test_common_helpers.moc"
