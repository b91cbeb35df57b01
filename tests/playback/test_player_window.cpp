// The main window's player controls that need no stream: the elapsed-time
// clock and its commands, and the song change's steps in their order with
// the settings that steer them.

#include "app/Forms.h"
#include "fixtures/AppFixture.h"
#include "online/TForm6.h"
#include "online/TForm7.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

// Each slot is a test that drives the main window from a fresh AppFixture, either through its
// commands and timers or through session calls that change the song title and the recording state.
class PlayerWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clock_ticksAndCarries();
    void clock_rollsOverAfter23_59_59();
    void startClock_zeroesCountersAndRuns_resetClock_stopsAndKeepsCounters();
    void songChange_runsItsStepsInOrder();
    void songChange_whileRecordingWithSplit_armsSplitTimers();
    void songChange_badSplitInterval_endsBeforeLyricsAndPicture();
    void songChange_withoutRecording_ignoresSplitSettings();
    void songChange_withSongImage_startsPictureTimer();

private:
    // Wraps the caller's keys in a [radio] section of settings/settings.dat, so each key line
    // passed in must end in \r\n like the header.
    void writeSettings(const QByteArray& radioKeys) {
        f->folder.write("settings/settings.dat", "[radio]\r\n" + radioKeys);
    }
    // Records the commands the song change reaches, in order.
    QStringList* recordCommands();

    std::unique_ptr<AppFixture> f;
    // Holds the names appended by the handlers that recordCommands connects; init clears it, and
    // so do tests that check a later song change on its own.
    QStringList commands_;
    // Set by recordCommands and left null in tests that never call it.
    QLabel* songTipLabel_ = nullptr;
};

// Every test gets a new fixture, so timers, counters and settings from one test do not reach the
// next.
void PlayerWindowTest::init() {
    f = std::make_unique<AppFixture>();
    f->installProgramFolder();
    QVERIFY(f->start());
    commands_.clear();
}

void PlayerWindowTest::cleanup() {
    // The fixture or its app can be missing when init failed, so quit is only called when both
    // exist.
    if (f && f->app)
        f->quit();
    f.reset();
}

// Connects the actions of Button11 and Button15, and the lyrics window's Button1, to handlers that
// append their names, so the song change's steps land in commands_ in the order they fire.
QStringList* PlayerWindowTest::recordCommands() {
    TForm1& form = f->form();
    for (const char* name : {"Button11", "Button15"}) {
        QObject::connect(form.command(QString::fromLatin1(name)), &QAction::triggered,
                         [this, name] { commands_ << QString::fromLatin1(name); });
    }
    // The lyrics window's refresh command and the popup's label.
    QObject::connect(f->app->forms().Form6->Button1, &QPushButton::clicked,
                     [this] { commands_ << "Lyrics.Button1"; });
    // Starting the label at width 300 lets a resize by the song change show up as a different
    // width.
    songTipLabel_ = f->app->forms().Form7->Label1;
    songTipLabel_->resize(300, 20);
    return &commands_;
}

void PlayerWindowTest::clock_ticksAndCarries() {
    TForm1& form = f->form();
    // Button11 zeroes the counters and starts the clock, so the first fired tick reads 00:00:01.
    form.invoke(Command::Button11);
    form.Timer3->fire();
    QCOMPARE(form.Timer->text(), QStringLiteral("00:00:01"));
    // Adding one second to 0:59:59 carries twice: seconds and minutes wrap to zero and hours
    // become 1.
    form.ClockHours = 0;
    form.ClockMinutes = 59;
    form.ClockSeconds = 59;
    form.Timer3->fire();
    QCOMPARE(form.Timer->text(), QStringLiteral("01:00:00"));
    // Hours stay at 1 from that carry, so 1:09:58 ticks to 01:09:59 with no carry.
    form.ClockMinutes = 9;
    form.ClockSeconds = 58;
    form.Timer3->fire();
    QCOMPARE(form.Timer->text(), QStringLiteral("01:09:59"));
}

void PlayerWindowTest::clock_rollsOverAfter23_59_59() {
    TForm1& form = f->form();
    // Firing Timer3 advances the counters even though the clock was never started.
    form.ClockHours = 23;
    form.ClockMinutes = 59;
    form.ClockSeconds = 59;
    form.Timer3->fire();
    QCOMPARE(form.Timer->text(), QStringLiteral("00:00:00"));
    // The next tick reads 00:00:01, so the rollover zeroed the counters themselves and not only
    // the text.
    form.Timer3->fire();
    QCOMPARE(form.Timer->text(), QStringLiteral("00:00:01"));
}

void PlayerWindowTest::startClock_zeroesCountersAndRuns_resetClock_stopsAndKeepsCounters() {
    TForm1& form = f->form();
    form.ClockHours = 3;
    form.ClockMinutes = 4;
    form.ClockSeconds = 5;
    // Button12 sets the text to 00:00:00 and stops Timer3, while the counters keep 3:04:05.
    form.invoke(Command::Button12);
    QCOMPARE(form.Timer->text(), QStringLiteral("00:00:00"));
    QVERIFY(!form.Timer3->isTicking());
    QCOMPARE(form.ClockMinutes, 4); // counters left alone

    form.invoke(Command::Button11);
    QVERIFY(form.Timer3->isTicking());
    // Ticks come one second apart, and the wait allows 2.5 s for the first real one.
    QCOMPARE(form.Timer3->Interval(), 1000);
    QCOMPARE(form.ClockHours + form.ClockMinutes + form.ClockSeconds, 0);
    QVERIFY(QTest::qWaitFor([&] { return form.Timer->text() == QLatin1String("00:00:01"); }, 2500));
}

void PlayerWindowTest::songChange_runsItsStepsInOrder() {
    recordCommands();
    TForm1& form = f->form();
    QPixmap picture(8, 8);
    picture.fill(Qt::red);
    // Image2 holds a red picture and Image1 is empty, so finding red in Image1 afterwards shows
    // the song change copied the picture over.
    form.Image2->setPixmap(picture);
    form.Image1->clear();
    form.session().setSongTitle(QStringLiteral("Artist - Song"));
    QCOMPARE(commands_, (QStringList{"Button11", "Lyrics.Button1", "Button15"}));
    // The label was 300 wide from recordCommands. Here the song change resizes it to 121, while
    // the song-image test skips Button15 and keeps 300.
    QCOMPARE(songTipLabel_->width(), 121);
    // The default picture is back in the station picture.
    QCOMPARE(form.Image1->pixmap().toImage(), picture.toImage());
    QVERIFY(form.Timer3->isTicking());
    QVERIFY(!form.Timer5->Enabled());

    // Setting the same title again is no song change.
    commands_.clear();
    form.session().setSongTitle(QStringLiteral("Artist - Song"));
    QVERIFY(commands_.isEmpty());
    // Emptying it is one, with every step but the split of the title.
    form.session().setSongTitle(QString());
    QCOMPARE(commands_, (QStringList{"Button11", "Lyrics.Button1", "Button15"}));
}

void PlayerWindowTest::songChange_whileRecordingWithSplit_armsSplitTimers() {
    // interval and interval2 are in seconds, so 5 and 7 become 5000 and 7000 ms.
    writeSettings("separate=true\r\ninterval=5\r\ninterval2=7\r\n");
    TForm1& form = f->form();
    // The split settings are only read while recording, so recording is switched on just around
    // the title change.
    form.session().setRecording(true);
    form.session().setSongTitle(QStringLiteral("Song"));
    form.session().setRecording(false);
    QCOMPARE(form.Timer4->Interval(), 5000);
    QCOMPARE(form.Timer6->Interval(), 7000);
    QVERIFY(form.Timer4->Enabled());
    QVERIFY(!form.Timer6->Enabled()); // the split itself starts it
    QVERIFY(f->messages.texts().isEmpty());
}

void PlayerWindowTest::songChange_badSplitInterval_endsBeforeLyricsAndPicture() {
    writeSettings("separate=true\r\ninterval=5s\r\ninterval2=7\r\nsongimage=true\r\n");
    recordCommands();
    TForm1& form = f->form();
    form.session().setRecording(true);
    form.session().setSongTitle(QStringLiteral("Song"));
    form.session().setRecording(false);
    // The failed parse is reported as a message and ends the song change right after the clock
    // restart, so Timer4 stays off.
    QCOMPARE(f->messages.texts(), QStringList{QStringLiteral("'5s' is not a valid integer value")});
    QVERIFY(!form.Timer4->Enabled());
    // The title was published and the clock restarted; steps 5 and 6 did not run.
    QCOMPARE(form.session().SongTitle(), QStringLiteral("Song"));
    QCOMPARE(commands_, QStringList{"Button11"});
    QVERIFY(!form.Timer5->Enabled());

    // An empty value fails the same way.
    f->messages.clear();
    // interval is valid now and this file has no interval2 line, so the failure comes from the
    // missing interval2, which is reported as an empty value.
    writeSettings("separate=true\r\ninterval=5\r\n");
    form.session().setRecording(true);
    form.session().setSongTitle(QStringLiteral("Other"));
    form.session().setRecording(false);
    QCOMPARE(f->messages.texts(), QStringList{QStringLiteral("'' is not a valid integer value")});
}

void PlayerWindowTest::songChange_withoutRecording_ignoresSplitSettings() {
    writeSettings("separate=true\r\ninterval=junk\r\n");
    TForm1& form = f->form();
    // Without recording, the junk interval is never parsed, so there is no message and no split
    // timer.
    form.session().setSongTitle(QStringLiteral("Song"));
    QVERIFY(f->messages.texts().isEmpty());
    QVERIFY(!form.Timer4->Enabled());
    // "True" is not "true".
    writeSettings("separate=True\r\ninterval=junk\r\n");
    form.session().setRecording(true);
    form.session().setSongTitle(QStringLiteral("Other"));
    form.session().setRecording(false);
    QVERIFY(f->messages.texts().isEmpty());
}

void PlayerWindowTest::songChange_withSongImage_startsPictureTimer() {
    writeSettings("songimage=true\r\n");
    recordCommands();
    TForm1& form = f->form();
    form.session().setSongTitle(QStringLiteral("Song"));
    QVERIFY(form.Timer5->Enabled());
    QCOMPARE(form.Timer5->Interval(), 1500);
    // With songimage on, the song change arms Timer5 at 1500 ms and skips Button15, so the label
    // keeps the 300 width from recordCommands.
    QCOMPARE(commands_, (QStringList{"Button11", "Lyrics.Button1"}));
    QCOMPARE(songTipLabel_->width(), 300);
}

// QTEST_MAIN creates the application and runs each private slot, with init before it and cleanup
// after it.
QTEST_MAIN(PlayerWindowTest)
#include "test_player_window.moc"
