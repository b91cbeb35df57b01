/*
 * Tests the player's start-up and shut-down on a program folder built by AppFixture. Each test
 * installs the folder, may write settings.dat or other files first, calls start, checks the main
 * form, the shown messages and the files, then calls quit. Some tests read settings.dat again
 * after quit, because the shutdown path writes it. Some tests point the fixture at local services
 * (a URL recorder, a TCP server, a missing sound socket) so nothing leaves the machine.
 */
#include "common/IniFile.h"
#include "fixtures/AppFixture.h"
#include "fixtures/UrlRecorder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace tolvane;
using tolvane::test::AppFixture;
using tolvane::test::UrlRecorder;

// QTest runs these private slots in declaration order, which differs from the order of the
// definitions below; each test builds its own AppFixture, so no state carries from one to the
// next.
class StartupShutdownTest : public QObject {
    Q_OBJECT
private slots:
    void normalExit_removesWorkingCatalogAndSavesTheFiveKeys();
    void firstShowing_listsWholeCatalogSortedWithAllFilters();
    void autostart_reopensSavedStationWithSavedVolume();
    void autostart_onlyExactTrueStartsAndSavedStationIsIgnoredOtherwise();
    void autostart_volumeThatIsNoNumberShowsMessageAndOpensNothing();
    void updateHandoff_writesFalseOnceAndClosesAfterTimer1();
    void missingFiles_reportedInOrderAndStartupGoesOn();
    void shutdownWriteFailure_showsUnableToWriteAndStillEnds();
    void noSoundServer_endsWithEngineErrorAndWritesNothing();
    void timer2_opensUpdateWindowOnceAfterStart();
    void websiteRestoredAtEveryStartEvenWithoutAutostart();
    void installationPing_asksThePublisherPageWithTheId();
    void showingAgainAfterHide_doesNotRepeatStartupBlock();
    void websiteLink_opensOnlyWebAddressesOfTheCurrentStation();
};

void StartupShutdownTest::showingAgainAfterHide_doesNotRepeatStartupBlock() {
    AppFixture f;
    f.installProgramFolder();
    f.connected = false;
    f.folder.write("settings/settings.dat",
                   "[radio]\nautostart=true\nstation=http://127.0.0.1:9/a\n"
                   "name=A\nVolume=30\n");
    QVERIFY(f.start());
    QCOMPARE(f.messages.texts(), QStringList{"There is no active internet connection!"});
    f.form().TrackBar1->setValue(70);
    // The catalog is rewritten to one station after start; if showing the window again re-ran the
    // startup block, the list would drop from 3 rows to 1, so the count of 3 below proves it did
    // not.
    f.folder.write("radiolist.dat", "[Only One]\n");
    // Hidden by another window (as the Add-station window does) and shown again.
    f.form().hide();
    f.form().show();
    // Still one message: the "no internet" warning from the first start was not shown a second
    // time.
    QCOMPARE(f.messages.texts().size(), 1);
    QCOMPARE(f.listNames().size(), 3);
    QCOMPARE(f.form().TrackBar1->value(), 70);
    f.quit();
}

void StartupShutdownTest::websiteLink_opensOnlyWebAddressesOfTheCurrentStation() {
    UrlRecorder recorder;
    AppFixture f;
    f.installProgramFolder();
    QVERIFY(f.start());
    // Edit4 is still empty here, so this click must add nothing to recorder.opened.
    f.form().Label4Click(); // no station yet: nothing
    f.form().Edit4->setText("http://jazz.example/");
    f.form().Label4Click();
    f.form().Edit4->setText("file:///etc/passwd");
    f.form().Label4Click();
    f.form().Edit4->setText("www.rock.example");
    f.form().Label4Click();
    QCOMPARE(recorder.opened,
             QList<QUrl>({QUrl("http://jazz.example/"), QUrl("http://www.rock.example")}));
    f.quit();
}

void StartupShutdownTest::installationPing_asksThePublisherPageWithTheId() {
    QTcpServer publisher;
    // Port 0 lets the system choose a free port; serverPort() reads it back for pointServicesAt.
    QVERIFY(publisher.listen(QHostAddress::LocalHost, 0));
    AppFixture f;
    f.installProgramFolder();
    f.pointServicesAt(QString("http://127.0.0.1:%1").arg(publisher.serverPort()));
    QVERIFY(f.start());
    QVERIFY(publisher.waitForNewConnection(5000));
    QTcpSocket* peer = publisher.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(peer->canReadLine(), 5000);
    const QString requestLine = QString::fromLatin1(peer->readLine()).trimmed();
    // The request line must match exactly: a GET of /radio/radio.php with an id of exactly 8
    // uppercase hex digits, over HTTP/1.1.
    const QRegularExpression expected("^GET /radio/radio\\.php\\?id=[0-9A-F]{8} HTTP/1\\.1$");
    QVERIFY2(expected.match(requestLine).hasMatch(), qPrintable(requestLine));
    f.quit();
}

void StartupShutdownTest::normalExit_removesWorkingCatalogAndSavesTheFiveKeys() {
    AppFixture f;
    f.installProgramFolder();
    QVERIFY(f.start());
    // temp.dat is the working catalog: present while running and gone after quit.
    QVERIFY(f.folder.exists("temp.dat"));
    f.quit();

    QVERIFY(!f.folder.exists("temp.dat"));
    const QString saved = QString::fromUtf8(f.folder.read("settings/settings.dat"));
    // With no settings written beforehand, shutdown writes exactly these five keys in this order,
    // Volume defaulting to 100 and version 1.3, and no autostart key.
    QCOMPARE(saved, QString("[radio]\nVolume=100\nstation=\nname=\nversion=1.3\nsajtstanice=\n"));
    QCOMPARE(f.messages.texts(), QStringList());
}

void StartupShutdownTest::firstShowing_listsWholeCatalogSortedWithAllFilters() {
    AppFixture f;
    f.installProgramFolder();
    QVERIFY(f.start());
    // "ambient waves" comes first although it starts with a lowercase letter, so the sort ignores
    // case.
    QCOMPARE(f.listNames(), QStringList({"ambient waves", "Jazz Radio", "Rock FM"}));
    QCOMPARE(f.form().ComboBox1->currentText(), QString("All"));
    QCOMPARE(f.form().ComboBox2->currentText(), QString("All"));
    QCOMPARE(f.form().ComboBox1->count(), 3);
    // ComboBox2's entry at index 3 is "All", placed after the filter names; index 1 is Jazz, used
    // below.
    QCOMPARE(f.form().ComboBox2->itemText(3), QString("All"));
    QCOMPARE(f.form().windowTitle(), QString("Tolvane"));
    // Picking a filter lists the matching stations at once.
    f.form().ComboBox2->setCurrentIndex(1); // Jazz
    QCOMPARE(f.listNames(), QStringList({"Jazz Radio"}));
    f.quit();
}

void StartupShutdownTest::autostart_reopensSavedStationWithSavedVolume() {
    AppFixture f;
    f.installProgramFolder();
    f.folder.write("settings/settings.dat",
                   "[radio]\nautostart=true\nstation=http://127.0.0.1:9/saved\nname=Saved FM\n"
                   "Volume=40\nsajtstanice=http://saved.example\n");
    QVERIFY(f.start());
    QCOMPARE(f.form().TrackBar1->value(), 40);
    QCOMPARE(f.form().Edit1->text(), QString("http://127.0.0.1:9/saved"));
    QCOMPARE(f.form().Edit3->text(), QString("Saved FM"));
    QCOMPARE(f.form().Edit4->text(), QString("http://saved.example"));
    f.quit();
    IniFile saved(f.folder.file("settings/settings.dat"));
    QCOMPARE(saved.ReadString("radio", "Volume"), QString("40"));
    QCOMPARE(saved.ReadString("radio", "name"), QString("Saved FM"));
    // The autostart flag read at start is still in the file after shutdown.
    QCOMPARE(saved.ReadString("radio", "autostart"), QString("true"));
}

void StartupShutdownTest::autostart_onlyExactTrueStartsAndSavedStationIsIgnoredOtherwise() {
    // Only the exact text "true" turns on autostart; for each of these four values the volume
    // stays at the default 100 and Edit1 stays empty.
    for (const char* flag : {"True", "TRUE", "yes", ""}) {
        AppFixture f;
        f.installProgramFolder();
        f.folder.write("settings/settings.dat",
                       QByteArray("[radio]\nautostart=") + flag +
                           "\nstation=http://127.0.0.1:9/saved\nname=Saved FM\nVolume=40\n");
        QVERIFY(f.start());
        QCOMPARE(f.form().TrackBar1->value(), 100);
        QCOMPARE(f.form().Edit1->text(), QString());
        f.quit();
    }
}

void StartupShutdownTest::autostart_volumeThatIsNoNumberShowsMessageAndOpensNothing() {
    AppFixture f;
    f.installProgramFolder();
    f.folder.write(
        "settings/settings.dat",
        "[radio]\nautostart=true\nstation=http://127.0.0.1:9/saved\nname=Saved\nVolume=loud\n");
    QVERIFY(f.start());
    QCOMPARE(f.messages.texts(), QStringList{"'loud' is not a valid integer value"});
    QCOMPARE(f.form().TrackBar1->value(), 100);
    // Running the automatic start again stops at the same point: no opening.
    QSignalSpy runs(f.form().command("Run"), &QAction::triggered);
    f.form().invoke(Command::reload);
    QCOMPARE(runs.count(), 0);
    // The reload repeats the invalid-number message, giving two, and again opens nothing.
    QCOMPARE(f.messages.texts().size(), 2);
    f.quit();
}

void StartupShutdownTest::updateHandoff_writesFalseOnceAndClosesAfterTimer1() {
    AppFixture f;
    f.installProgramFolder();
    // update=true asks the start to hand off to the updater placed below.
    f.folder.write("settings/settings.dat", "[radio]\nupdate=true\nwebsite=http://127.0.0.1:9\n");
    // An updater that notes each start in the program folder.
    const QString updater = f.folder.file("TolvaneUpdate");
    QVERIFY(QFile::copy(FAKE_PROGRAM, updater));
    QVERIFY(QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner));
    QVERIFY(f.start());
    IniFile settings(f.folder.file("settings/settings.dat"));
    // "false" is already in the file right after start, before Timer1 has fired.
    QCOMPARE(settings.ReadString("radio", "update"), QString("false"));
    QVERIFY(f.form().Timer1->Enabled());
    QVERIFY(f.form().isVisible());
    // About 1500 ms later the window closes by the normal path.
    QTRY_VERIFY_WITH_TIMEOUT(f.form().closing(), 5000);
    QVERIFY(!f.form().Timer1->Enabled());
    // The windows are destroyed here so that the shutdown write to settings.dat has happened
    // before it is read.
    f.app->destroyWindows();
    IniFile after(f.folder.file("settings/settings.dat"));
    QCOMPARE(after.ReadString("radio", "version"), QString("1.3"));
    QCOMPARE(after.ReadString("radio", "update"), QString("false"));
    // Started once, in the program folder.
    QVERIFY(test::waitFor([&] { return f.folder.read("starts.log") == "started\n"; }));
}

void StartupShutdownTest::missingFiles_reportedInOrderAndStartupGoesOn() {
    AppFixture f;
    // No program folder is installed: only the user's stations and the language file exist, so
    // radiolist.dat and other files are missing.
    f.folder.write("radiouser.dat", "[Mine]\ngenre=Talk\nbitrate=32\n[Other]\ngenre=News\n");
    f.folder.write("settings/language.dat", "English\n");
    f.connected = false;
    QVERIFY(f.start());
    // The connection warning comes first, then the general missing-files notice, then the specific
    // one for radiolist.dat.
    QCOMPARE(f.messages.texts(),
             QStringList({"There is no active internet connection!",
                          "Some files are missing, try to reinstall the program",
                          "Error: radiolist.dat is missing!"}));
    QCOMPARE(f.form().ComboBox1->count(), 0);
    QCOMPARE(f.form().ComboBox2->count(), 0);
    // The user's own stations are still listed.
    QCOMPARE(f.listNames(), QStringList({"Mine", "Other"}));
    f.quit();
}

void StartupShutdownTest::shutdownWriteFailure_showsUnableToWriteAndStillEnds() {
    AppFixture f;
    f.folder.write("radiolist.dat", test::SmallCatalog);
    QVERIFY(f.start());
    // No "settings" folder: the shutdown's first write fails.
    QVERIFY(QDir(f.folder.file("settings")).removeRecursively());
    f.messages.clear();
    f.quit();
    QCOMPARE(f.messages.texts(),
             QStringList{"Unable to write to " + f.folder.file("settings/settings.dat")});
    QVERIFY(!f.folder.exists("settings/settings.dat"));
    // temp.dat is still removed although the settings write failed.
    QVERIFY(!f.folder.exists("temp.dat"));
}

void StartupShutdownTest::noSoundServer_endsWithEngineErrorAndWritesNothing() {
    AppFixture f;
    f.installProgramFolder();
    // Point the sound client at a server that does not exist.
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + f.folder.file("no-such-socket")));
    const bool started = f.start(engine::OutputKind::PulseAudio);
    qputenv("PULSE_SERVER", before);
    QVERIFY(!started);
    // A failed sound device start leaves no main form at all.
    QCOMPARE(f.app->form1(), nullptr);
    const QStringList texts = f.messages.texts();
    QCOMPARE(texts.size(), 1);
    // The error code varies with the system, so only the prefix with its CR LF and the closing
    // parenthesis are checked.
    QVERIFY2(texts[0].startsWith("Can't initialize device\r\n(error code: "), qPrintable(texts[0]));
    QVERIFY(texts[0].endsWith(")"));
    f.app->destroyWindows();
    QVERIFY(!f.folder.exists("settings/settings.dat"));
    QVERIFY(!f.folder.exists("temp.dat"));
}

void StartupShutdownTest::timer2_opensUpdateWindowOnceAfterStart() {
    AppFixture f;
    // runUpdatePass lets Timer2's update pass actually run in this fixture.
    f.runUpdatePass = true;
    f.installProgramFolder();
    QVERIFY(f.start());
    QVERIFY(f.form().Timer2->Enabled());
    QSignalSpy updates(f.form().command("Button10"), &QAction::triggered);
    // No update site in the settings: the pass says so and its window goes.
    QTRY_VERIFY_WITH_TIMEOUT(f.messages.texts().contains("No active internet connection"), 3000);
    QCOMPARE(updates.count(), 1);
    QVERIFY(!f.form().Timer2->Enabled());
    QTRY_VERIFY(!f.app->forms().Form5->isVisible());
    // After 300 ms more, the count is still 1: Timer2 fired once and was disabled.
    QTest::qWait(300);
    QCOMPARE(updates.count(), 1);
    f.quit();
}

void StartupShutdownTest::websiteRestoredAtEveryStartEvenWithoutAutostart() {
    AppFixture f;
    f.installProgramFolder();
    f.folder.write("settings/settings.dat",
                   "[radio]\nsajtstanice=http://last.example\nstation=x\n");
    QVERIFY(f.start());
    QCOMPARE(f.form().Edit4->text(), QString("http://last.example"));
    QCOMPARE(f.form().Edit1->text(), QString());
    QVERIFY(f.form().Timer8->Enabled());
    f.quit();
    IniFile saved(f.folder.file("settings/settings.dat"));
    QCOMPARE(saved.ReadString("radio", "sajtstanice"), QString("http://last.example"));
    QCOMPARE(saved.ReadString("radio", "station"), QString());
}

// QTEST_MAIN makes the application object and runs all slots of StartupShutdownTest.
QTEST_MAIN(StartupShutdownTest)
#include "test_startup_shutdown.moc"
