// The settings file's options as the Settings window reads and saves them.

#include "common/Errors.h"
#include "fixtures/TestSupport.h"
#include "settings/SettingsFile.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::settings;
using tolvane::test::TestFolder;

class SettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void readDialogOptions_takesOnlyExactTrueAndKeepsDelayTexts();
    void writeDialogOptions_writesEightKeysInOrderWithDefaultDelay();
    void writeDialogOptions_withoutFile_writesNothing();
    void readWholeNumber_isStrict();
};

// Only the exact lowercase value true turns a flag on, so True and TRUE read as off, while blanks
// around a value are dropped before that test.
void SettingsFileTest::readDialogOptions_takesOnlyExactTrueAndKeepsDelayTexts() {
    TestFolder folder;
    QVERIFY(!readDialogOptions()); // no file: nothing to show
    QVERIFY(readReconnect());      // reconnecting is on until the file says otherwise
    // The section is written here as [RADIO], yet autostart still reads as on, so section names
    // match without regard to case; interval=abc shows that delay texts are kept as written, not
    // converted.
    folder.write("settings/settings.dat", "[RADIO]\nautostart=true\nsongimage=True\n"
                                          "Separate=TRUE\nballoon = true \ninterval=abc\n"
                                          "[record]\nrecdir=/home/me/Music\n");
    const auto o = readDialogOptions();
    QVERIFY(o);
    QVERIFY(o->autostart);
    QVERIFY(!o->songimage);
    QVERIFY(!o->separate);
    QVERIFY(o->balloon); // blanks around a value are not part of it
    QCOMPARE(o->interval, QString("abc"));
    // A delay key that is missing gives an empty text rather than a default.
    QCOMPARE(o->interval2, QString());
    QCOMPARE(o->recdir, QString("/home/me/Music"));
    QVERIFY(o->reconnect); // a missing key is on
    QVERIFY(readReconnect());
    // readFlag applies the same exact-true rule to single keys outside the dialog options.
    QVERIFY(readFlag(RadioSection, AutostartKey));
    QVERIFY(!readFlag(RadioSection, SongImageKey));
}

// Save keeps the existing Volume=40 line where it is and updates autostart in place. It appends
// the other radio keys in a fixed order, then adds a [record] section with its four keys and their
// defaults.
void SettingsFileTest::writeDialogOptions_writesEightKeysInOrderWithDefaultDelay() {
    TestFolder folder;
    folder.write("settings/settings.dat", "[radio]\nVolume=40\nautostart=false\n");
    DialogOptions o;
    o.autostart = true;
    o.balloon = true;
    o.interval2 = "17";
    o.recdir = "  typed folder";
    o.reconnect = false;
    // The interval left empty is written as 2, interval2 keeps 17, and recdir keeps its leading
    // blanks.
    QVERIFY(writeDialogOptions(o));
    QCOMPARE(QString::fromUtf8(folder.read("settings/settings.dat")),
             QString("[radio]\nVolume=40\nautostart=true\nsongimage=false\nseparate=false\n"
                     "interval=2\ninterval2=17\nballoon=true\nreconnect=false\n[record]\n"
                     "recdir=  typed folder\nexact=false\nfromstart=false\nformat=lame\n"));
    auto back = readDialogOptions();
    QVERIFY(back);
    QCOMPARE(back->interval, QString("2"));
    QCOMPARE(back->interval2, QString("17"));
    QVERIFY(back->autostart && back->balloon && !back->separate && !back->reconnect);
    QVERIFY(!readReconnect());
}

// With the settings folder present but no file in it, the write returns false and creates nothing,
// so it only ever updates an existing file.
void SettingsFileTest::writeDialogOptions_withoutFile_writesNothing() {
    TestFolder folder;
    QDir().mkpath(folder.file("settings"));
    DialogOptions o;
    o.autostart = true;
    QVERIFY(!writeDialogOptions(o));
    QVERIFY(!folder.exists("settings/settings.dat"));
}

// A trailing unit as in 5s throws ConvertError, and so does a key that is absent, as Volume is
// here.
void SettingsFileTest::readWholeNumber_isStrict() {
    TestFolder folder;
    folder.write("settings/settings.dat", "[radio]\ninterval=5\ninterval2=5s\n");
    QCOMPARE(readWholeNumber(RadioSection, IntervalKey), 5);
    QVERIFY_THROWS_EXCEPTION(ConvertError, readWholeNumber(RadioSection, Interval2Key));
    QVERIFY_THROWS_EXCEPTION(ConvertError, readWholeNumber(RadioSection, VolumeKey));
}

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "test_settings_file.moc"
