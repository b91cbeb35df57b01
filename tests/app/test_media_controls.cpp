// Media controls from outside the window: the media player interface on a
// private session bus, driven by playerctl and gdbus as a desktop panel
// would, against the real window playing loopback stations; and the sleep
// timer, on a clock the test moves.

#include "app/Mpris.h"
#include "fixtures/HttpTestServer.h"
#include "fixtures/Mp3Check.h"
#include "fixtures/PlaybackFixture.h"
#include "playback/SleepTimer.h"

#include <QAccessible>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A session bus of the test's own, ended by its process when the test ends.
// The process keeps its first connection to the session bus, so every
// player of this test goes on one bus; start() starts it once.
class PrivateBus {
public:
    // Starts the daemon only on the first successful call. It needs dbus-daemon on the path and
    // runs it in the foreground with --print-address=1, so the bus address arrives on its standard
    // output. It reads that first line and exports it. Each failed step returns false and leaves
    // the address empty, so the bus counts as not started.
    bool start() {
        if (!address_.isEmpty())
            return true;
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return false;
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        // The socket lives in dir_, a temporary folder owned by this object, so the player and
        // tools reach this bus and no other on the machine.
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:path=") + dir_.filePath("bus")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000))
            return false;
        // Polls 50 times for up to 100 ms each, about 5 s in all, for the line carrying the
        // address.
        for (int i = 0; i < 50 && !daemon_.canReadLine(); ++i)
            daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            return false;
        // Must be set before the application makes its first session-bus connection; tools started
        // later through QProcess inherit the environment and so reach the same bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        return true;
    }
    QString address() const { return address_; }
    // Asks the daemon to end first and kills it only if it is still running after 3 s.
    ~PrivateBus() {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }

private:
    // Declared before daemon_, so it is destroyed after it and the socket folder outlasts the
    // daemon.
    QTemporaryDir dir_;
    QProcess daemon_;
    // Empty until start() has read an address.
    QString address_;
};

// Runs a tool to its end while the player goes on answering the bus.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // The angle-bracketed texts returned on failure show up in failure messages and do not match
    // any row's answer pattern.
    if (!p.waitForStarted(5000))
        return QStringLiteral("<%1 did not start>").arg(program);
    // Polls through waitFor rather than QProcess::waitForFinished because this same process
    // answers the tool's request, so its events must keep running meanwhile; a tool still running
    // after 10 s is killed.
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
        p.kill();
        p.waitForFinished(3000);
        return QStringLiteral("<%1 did not end>").arg(program);
    }
    // Only standard output, trimmed, so an answer pattern such as ^Playing$ matches without the
    // trailing newline.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString playerctl(const QStringList& args) {
    // Restricts playerctl to the player owning the tolvane name, whatever other players share the
    // bus.
    return run(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=tolvane")} + args);
}

// The result is gdbus's printed tuple, for example (<false>,) for a single false property.
QString gdbusCall(const QString& method, const QStringList& args = {}) {
    return run(QStringLiteral("gdbus"),
               QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                           QStringLiteral("--dest"), QString::fromLatin1(Mpris::ServiceName),
                           QStringLiteral("--object-path"), QString::fromLatin1(Mpris::ObjectPath),
                           QStringLiteral("--method"), method} +
                   args);
}

// The player with three stations on a loopback server, a picture service
// of its own, on a private bus, with an outside observer of its signals.
struct MediaFixture : PlaybackFixture {
    // The bus belongs to the test object and must outlive the fixture.
    explicit MediaFixture(PrivateBus& b) : bus(b) {}
    HttpTestServer site;
    PrivateBus& bus;
    // A gdbus monitor of the player's object; its output is gathered in signals_.
    QProcess monitor;
    // Everything the monitor has printed since the last clear; seen() appends to it.
    QByteArray signals_;
    // A 60×40 solid JPEG served as the song picture; the metadata row compares the file behind the
    // art URL with these bytes.
    const QByteArray picture = solidJpeg(Qt::darkGreen, QSize(60, 40));

    // The order counts. The private bus comes first, so the player's connection goes to it. The
    // interface switch, picture routes and settings file are set before startPlayer. The monitor
    // starts last, once the name is owned. Returns false if the player did not get
    // Mpris::ServiceName, for example because another player of this process already holds it.
    bool startAll() {
        if (!bus.start())
            return false;
        mediaPlayerInterface = true;
        pointServicesAt(site.url(QString()));
        site.setRoute("/Download/getimage/getimage.php", "cover-ref\n");
        site.setRoute("/Download/getimage/imgsize.php", picture);
        folder.write("settings/settings.dat", "[radio]\nsongimage=true\n");
        server.setTitle("Artist - Song");
        if (!startPlayer({{QStringLiteral("Jazz FM"), "/jazz"},
                          {QStringLiteral("Rock FM"), "/rock"},
                          {QStringLiteral("Soul FM"), "/soul"}}))
            return false;
        // Every station gets the same audio route once the player is up.
        for (const char* path : {"/jazz", "/rock", "/soul"})
            server.setRoute(path, audio(16000, 64 * 1024));
        if (!app->mpris() || app->mpris()->serviceName() != Mpris::ServiceName)
            return false;
        monitor.start(QStringLiteral("gdbus"),
                      {QStringLiteral("monitor"), QStringLiteral("--session"),
                       QStringLiteral("--dest"), QString::fromLatin1(Mpris::ServiceName),
                       QStringLiteral("--object-path"), QString::fromLatin1(Mpris::ObjectPath)});
        // Watching once it has said whose signals it follows.
        return monitor.waitForStarted(5000) &&
               waitFor([&] { return seen(QRegularExpression("is owned by")); });
    }

    // Stops the monitor: terminate first, kill if it is still running after 3 s.
    ~MediaFixture() {
        monitor.terminate();
        if (!monitor.waitForFinished(3000)) {
            monitor.kill();
            monitor.waitForFinished(3000);
        }
    }

    // Drains new monitor output into signals_ and matches against all of it, so a signal printed
    // before this call still counts until signals_ is cleared.
    bool seen(const QRegularExpression& pattern) {
        signals_ += monitor.readAllStandardOutput();
        return pattern.match(QString::fromUtf8(signals_)).hasMatch();
    }

    // Polls up to 15 s until four things hold at once: the session plays, the station field shows
    // the name, the status label shows the loopback server's station name, and the current stream
    // is playing.
    bool playingStation(const QString& name) {
        return waitFor(
            [&] {
                return form().session().isPlaying() && form().Edit3->text() == name &&
                       form().Label4->text() == QLatin1String("Loopback Radio") &&
                       playing(form().session().currentStream());
            },
            15000);
    }
    // A failed QVERIFY here returns only from this helper; callers learn of it through
    // QTest::currentTestFailed.
    void playStation(const QString& name) {
        selectRow(name);
        form().sListView1DblClick();
        QVERIFY(playingStation(name));
    }
    // Clicks stop only while playing, so it works whatever state the row before left.
    void stopped() {
        if (form().session().isPlaying())
            form().stop->click();
    }
};

// One row: the scene set through the window, a request from outside (or a
// change in the window), and what the window, a read back over the bus and
// the observed PropertiesChanged show afterwards.
struct Row {
    // Used as the row's data tag.
    const char* name;
    // May be empty; the row then starts from what the row before left.
    std::function<void(MediaFixture&)> scene;
    std::function<void(MediaFixture&)> act;
    std::function<void(MediaFixture&)> window; // checks, after the act
    // Empty means no read back, and answer is then unused.
    QStringList readBack;                      // playerctl arguments
    const char* answer;                        // what they print (a pattern)
    // An empty string skips the signal check, which tests only the first character.
    const char* signal;                        // a pattern of the change seen
};

// Built once, on the first call, and indexed by position from both the data function and the test.
// The rows run in this order against one player, so a row without a scene inherits the state. For
// example, the volume-bar row sets 70 from the 40 left by the row before, a real change the
// desktop is told of.
const QList<Row>& rows() {
    static const QList<Row> table = {
        {"identity, desktop entry and what can be done",
         {},
         {},
         [](MediaFixture&) {
             // This row has no act; the properties are read as they stand.
             const QString root = gdbusCall("org.freedesktop.DBus.Properties.GetAll",
                                            {QStringLiteral("org.mpris.MediaPlayer2")});
             QVERIFY2(root.contains("'Identity': <'Tolvane'>"), qPrintable(root));
             QVERIFY2(root.contains("'DesktopEntry': <'org.tolvane.Tolvane'>"), qPrintable(root));
             QVERIFY2(root.contains("'CanRaise': <true>"), qPrintable(root));
             const QString player = gdbusCall("org.freedesktop.DBus.Properties.GetAll",
                                              {QString::fromLatin1(Mpris::PlayerInterface)});
             // A live stream pauses by stopping; it cannot seek.
             QVERIFY2(player.contains("'CanPause': <true>"), qPrintable(player));
             QVERIFY2(player.contains("'CanSeek': <false>"), qPrintable(player));
             QVERIFY2(player.contains("'CanControl': <true>"), qPrintable(player));
         },
         {},
         "",
         ""},
        {"play starts the selected station",
         [](MediaFixture& f) {
             // Stopped first, so play has to start the selected row rather than find playback
             // already going.
             f.stopped();
             f.selectRow("Rock FM");
         },
         [](MediaFixture&) { playerctl({"play"}); },
         [](MediaFixture& f) { QVERIFY(f.playingStation("Rock FM")); },
         {"status"},
         "^Playing$",
         "'PlaybackStatus': <'Playing'>"},
        {"pause stops the live stream",
         [](MediaFixture& f) {
             // Starts Jazz FM only if nothing plays, so the pause is always a change.
             if (!f.form().session().isPlaying())
                 f.playStation("Jazz FM");
         },
         [](MediaFixture&) { playerctl({"pause"}); },
         [](MediaFixture& f) {
             QTRY_VERIFY(!f.form().session().isPlaying());
             QVERIFY(!f.playing(f.form().session().currentStream()));
             // The elapsed-time display goes back to zero on stop.
             QCOMPARE(f.form().Timer->text(), QString("00:00:00"));
         },
         {"status"},
         "^Stopped$",
         "'PlaybackStatus': <'Stopped'>"},
        {"play-pause while stopped plays",
         [](MediaFixture& f) {
             f.stopped();
             f.selectRow("Jazz FM");
         },
         [](MediaFixture&) { playerctl({"play-pause"}); },
         [](MediaFixture& f) { QVERIFY(f.playingStation("Jazz FM")); },
         {"status"},
         "^Playing$",
         "'PlaybackStatus': <'Playing'>"},
        {"play-pause while playing stops",
         [](MediaFixture& f) {
             if (!f.form().session().isPlaying())
                 f.playStation("Jazz FM");
         },
         [](MediaFixture&) { playerctl({"play-pause"}); },
         [](MediaFixture& f) { QTRY_VERIFY(!f.form().session().isPlaying()); },
         {"status"},
         "^Stopped$",
         "'PlaybackStatus': <'Stopped'>"},
        {"next plays the row after the selected one",
         [](MediaFixture& f) { f.playStation("Jazz FM"); },
         [](MediaFixture&) { playerctl({"next"}); },
         [](MediaFixture& f) {
             QVERIFY(f.playingStation("Rock FM"));
             // Jazz FM is row 0, so next moves the selection to row 1 and plays it.
             QCOMPARE(f.form().ListView1->selectedRow(), 1);
         },
         {"metadata", "xesam:album"},
         "^Rock FM$",
         "'xesam:album': <'Rock FM'>"},
        {"previous plays the row before the selected one",
         [](MediaFixture& f) { f.playStation("Soul FM"); },
         [](MediaFixture&) { playerctl({"previous"}); },
         [](MediaFixture& f) { QVERIFY(f.playingStation("Rock FM")); },
         {"metadata", "--format", "{{xesam:album}} {{status}}"},
         "^Rock FM Playing$",
         "'xesam:album': <'Rock FM'>"},
        {"the last row has no next: next does nothing",
         [](MediaFixture& f) { f.playStation("Soul FM"); },
         [](MediaFixture&) { playerctl({"next"}); },
         [](MediaFixture& f) {
             // Soul FM is row 2, the last, so CanGoNext reads false.
             const QString canGoNext = gdbusCall(
                 "org.freedesktop.DBus.Properties.Get",
                 {QString::fromLatin1(Mpris::PlayerInterface), QStringLiteral("CanGoNext")});
             QCOMPARE(canGoNext, QStringLiteral("(<false>,)"));
             // The selection stays on the last row and playback goes on.
             QCOMPARE(f.form().ListView1->selectedRow(), 2);
             QVERIFY(f.playingStation("Soul FM"));
         },
         {"metadata", "xesam:album"},
         "^Soul FM$",
         ""},
        {"volume from outside moves the bar",
         [](MediaFixture& f) { f.form().TrackBar1->setValue(100); },
         [](MediaFixture&) {
             // The scene put the bar at 100, so 0.4 arriving as 40 is a visible change. The
             // patterns let the printed value carry trailing digits. The next row's pattern also
             // accepts 0.69999, because 0.7 as a double may print as 0.69999….
             playerctl({"volume", "0.4"});
         },
         [](MediaFixture& f) { QTRY_COMPARE(f.form().TrackBar1->value(), 40); },
         {"volume"},
         "^0\\.40*$",
         "'Volume': <0\\.40*[0-9]*>"},
        {"volume bar tells the desktop",
         {},
         [](MediaFixture& f) { f.form().TrackBar1->setValue(70); },
         {},
         {"volume"},
         "^0\\.70*$",
         "'Volume': <0\\.(7|69999)"},
        {"metadata: artist, song, station and the song picture",
         [](MediaFixture& f) { f.playStation("Jazz FM"); },
         {},
         [](MediaFixture& f) {
             // Waits up to 10 s for the title the loopback server sends.
             QVERIFY(
                 waitFor([&] { return f.form().session().SongTitle() == "Artist - Song"; }, 10000));
             // Then waits for the song picture file before asking for the art URL.
             QVERIFY(waitFor([&] { return !f.form().songPictureFile().isEmpty(); }, 10000));
             const QString art = playerctl({"metadata", "mpris:artUrl"});
             // The art URL must name a local file holding exactly the served bytes, so the picture
             // passes through unchanged.
             const QUrl url(art);
             QVERIFY2(url.isLocalFile(), qPrintable(art));
             QFile file(url.toLocalFile());
             QVERIFY(file.open(QIODevice::ReadOnly));
             QCOMPARE(file.readAll(), f.picture);
         },
         {"metadata", "--format", "{{xesam:artist}}|{{xesam:title}}|{{xesam:album}}"},
         "^Artist\\|Song\\|Jazz FM$",
         "'mpris:artUrl': <'file://"},
        {"raise brings the hidden window back",
         [](MediaFixture& f) {
             // With a notification area reported, MinimizeToTray hides the window instead of
             // minimizing it, so Raise has something to bring back.
             f.form().SystemTrayAvailable = [] { return true; };
             f.form().MinimizeToTray();
             QVERIFY(!f.form().isVisible());
         },
         [](MediaFixture&) { gdbusCall("org.mpris.MediaPlayer2.Raise"); },
         [](MediaFixture& f) { QTRY_VERIFY(f.form().isVisible()); },
         {},
         "",
         ""},
    };
    return table;
}

// Message boxes that stay open as real ones do: each runs an event loop of
// its own until `answered` says so, and what arrives meanwhile (requests on
// the bus, a worker's report) is handled inside it.
class ModalBoxes final : public MessageSink {
public:
    // Installs itself as the message sink for its lifetime and puts the previous sink back when
    // destroyed.
    explicit ModalBoxes(std::function<bool()> answered)
        : answered_(std::move(answered)), previous_(setMessageSink(this)) {}
    ~ModalBoxes() override { setMessageSink(previous_); }

    // Each box runs a nested event loop and asks answered every 50 ms. open counts boxes on the
    // stack: one shown from inside another box's loop raises it to 2, and most keeps the peak.
    void show(const Message& message) override {
        texts << message.text;
        most = std::max(most, ++open);
        QEventLoop box;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &box, [&] {
            if (answered_())
                box.quit();
        });
        look.start(50);
        box.exec();
        --open;
    }
    // Every question is answered no.
    bool confirm(const QString&, const QString&, ConfirmButtons) override { return false; }

    // Every shown text, in order.
    QStringList texts;
    int open = 0;
    // The highest number of boxes open at one time.
    int most = 0;

private:
    std::function<bool()> answered_;
    MessageSink* previous_;
};

} // namespace

class MediaControlsTest : public QObject {
    Q_OBJECT
private slots:
    void sleepTimer_filesTheRecordingThenStops_andCancelCancels();
    // Before the player that the rows below share takes the bus name.
    void failedStations_leaveOneBoxHoweverManyRequestsCome();
    void mediaPlayerInterface_drivesTheWindowAndTellsItsChanges_data();
    void mediaPlayerInterface_drivesTheWindowAndTellsItsChanges();
    void cleanupTestCase();

private:
    // One bus for the whole run; starting it exports its address once, and both bus tests use it.
    PrivateBus bus_;
    // Made by the first row and shared by all later ones.
    std::unique_ptr<MediaFixture> media_;
    // Decided once; later rows skip or fail on the same reason without trying again.
    QString skip_;
};

// Quits the shared player, if there is one, before the fixture is freed.
void MediaControlsTest::cleanupTestCase() {
    if (media_ && media_->app)
        media_->timedQuit();
    media_.reset();
}

void MediaControlsTest::mediaPlayerInterface_drivesTheWindowAndTellsItsChanges_data() {
    QTest::addColumn<int>("row");
    // Each row's index is its data, and its name is its tag.
    for (int i = 0; i < rows().size(); ++i)
        QTest::newRow(rows()[i].name) << i;
}

void MediaControlsTest::mediaPlayerInterface_drivesTheWindowAndTellsItsChanges() {
    QFETCH(int, row);
    // One player for all rows, on a bus of its own.
    if (!media_ && skip_.isEmpty()) {
        // If several tools are missing, the message names the last of them.
        for (const char* tool : {"dbus-daemon", "playerctl", "gdbus"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                skip_ = QStringLiteral("%1 is not installed").arg(tool);
        }
        if (skip_.isEmpty()) {
            media_ = std::make_unique<MediaFixture>(bus_);
            if (!media_->startAll())
                skip_ = QStringLiteral("the player could not be started on a private bus");
        }
    }
    // With a fixture made, the tools were there and the start failed, so the row fails. Without
    // one, a tool is missing and the row is skipped.
    if (!skip_.isEmpty()) {
        if (media_)
            QFAIL(qPrintable(skip_));
        QSKIP(qPrintable(skip_));
    }
    MediaFixture& f = *media_;
    const Row& r = rows()[row];
    if (r.scene)
        r.scene(f);
    // A failed QVERIFY inside a scene returns only from its lambda; this check ends the row there.
    if (QTest::currentTestFailed())
        return;
    // Only what this row's request brings counts.
    QTest::qWait(50);
    f.seen(QRegularExpression(QStringLiteral("$^")));
    f.signals_.clear();

    if (r.act)
        r.act(f);
    if (r.window)
        r.window(f);
    if (QTest::currentTestFailed())
        return;
    // Polls the read back until the printed answer matches; printed keeps the last answer for the
    // failure message.
    if (!r.readBack.isEmpty()) {
        const QRegularExpression answer(QString::fromLatin1(r.answer));
        QString printed;
        QVERIFY2(waitFor([&] { return answer.match(printed = playerctl(r.readBack)).hasMatch(); }),
                 qPrintable(printed));
    }
    if (r.signal[0]) {
        // Needs a PropertiesChanged on the player interface followed by the row's fragment,
        // anywhere in what the monitor printed since the clear.
        const QRegularExpression signal(QStringLiteral("PropertiesChanged \\('") +
                                        QString::fromLatin1(Mpris::PlayerInterface) +
                                        QStringLiteral("'.*") + QString::fromLatin1(r.signal));
        QVERIFY2(waitFor([&] { return f.seen(signal); }), f.signals_.constData());
    }
}

void MediaControlsTest::failedStations_leaveOneBoxHoweverManyRequestsCome() {
    for (const char* tool : {"dbus-daemon", "playerctl", "sh"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    }
    // A player of its own, separate from the shared fixture.
    PlaybackFixture f;
    QVERIFY(bus_.start());
    f.mediaPlayerInterface = true;
    // A listener on a train: no station answers.
    const QString gone = QStringLiteral("http://127.0.0.1:%1/gone").arg(refusingPort());
    QList<PlaybackFixture::Station> stations;
    // Twelve stations, Gone 00 to Gone 11; the two-digit numbers give the exact names selectRow is
    // called with.
    for (int i = 0; i < 12; ++i)
        stations.append({QStringLiteral("Gone %1").arg(i, 2, 10, QLatin1Char('0')), "/gone", gone});
    QVERIFY(f.startPlayer(stations));
    QVERIFY(f.app->mpris());
    f.selectRow("Gone 00");

    // Ten presses of the media key, as a panel sends them; the box is
    // answered once every press has been handled.
    QProcess presses;
    // Ten nexts 0.3 s apart, about 3 s in all, lead from row 0 to row 10; with twelve rows a next
    // row is always there.
    presses.start("sh", {"-c", "for i in 1 2 3 4 5 6 7 8 9 10; do "
                               "playerctl --player=tolvane next; sleep 0.3; done"});
    QVERIFY(presses.waitForStarted(5000));
    // Each open box holds the worker that reported its failure.
    ModalBoxes* open = nullptr;
    // Done once the presses are over, the selection has reached row 10, and no workers run beyond
    // those held by open boxes.
    const auto allHandled = [&] {
        return presses.state() == QProcess::NotRunning && f.form().ListView1->selectedRow() == 10 &&
               f.opener().runningWorkers() <= (open ? open->open : 0);
    };
    ModalBoxes boxes(allHandled);
    open = &boxes;
    // Waits up to 30 s for all of that and for the last box to close.
    QVERIFY(waitFor([&] { return allHandled() && boxes.open == 0; }, 30000));
    // However many stations failed while a box stood open, no second box was shown over it.
    QCOMPARE(boxes.most, 1);
    // Compared exactly, trailing spaces included.
    QCOMPARE(boxes.texts.value(0), QStringLiteral("Service Unavailable   "));
    QVERIFY(f.form().Label4->text().startsWith("not playing"));

    // Answered: the window quits on its shortcut.
    f.form().activateWindow();
    // Ctrl+E is the window's quit shortcut; activateWindow gives the window the keyboard first.
    QTest::keySequence(&f.form(), QKeySequence(QStringLiteral("Ctrl+E")));
    QTRY_VERIFY(f.form().closing());
}

void MediaControlsTest::sleepTimer_filesTheRecordingThenStops_andCancelCancels() {
    PlaybackFixture f;
    QVERIFY(f.startPlayer({{QStringLiteral("Jazz FM"), "/jazz"}}));
    // The audio route and the title are set once the player is up.
    f.server.setRoute("/jazz", f.audio(16000, 64 * 1024));
    f.server.setTitle("Night - Song");
    QVERIFY(QDir().mkpath(f.folder.file("system")));
    // The recording is filed as .mp3 below; the program folder's system/lame is linked to the
    // installed lame for that.
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/lame"), f.folder.file("system/lame")));
    TForm1& form = f.form();
    // Milliseconds on the timer's own clock, moved by hand; ticker().fire() then makes the timer
    // look at it.
    qint64 now = 1000;
    form.sleepTimer().setClock([&] { return now; });
    auto choose = [&](const char* entry) { form.findChild<QAction*>(entry)->trigger(); };
    // Empty when Label4 has no accessible interface.
    auto description = [&] {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(form.Label4);
        return face ? face->text(QAccessible::Description) : QString();
    };
    const QString tooltip30 = QStringLiteral("Sleep timer: playback stops in 30 minutes");

    f.selectRow("Jazz FM");
    form.sListView1DblClick();
    QVERIFY(waitFor(
        [&] { return form.session().SongTitle() == "Night - Song" && form.session().isPlaying(); },
        15000));
    // Starts the recording that the sleep timer's end has to file.
    form.SpeedButton2->click();
    QVERIFY(form.session().isRecording());

    // A new time replaces the old; the status label tells what is left.
    choose("Sleep90");
    // Chosen after Sleep90, it replaces it, so the tooltip tells 30 minutes.
    choose("Sleep30");
    QCOMPARE(form.Label4->toolTip(), tooltip30);
    // The accessible description is the label's name followed by the tooltip.
    QCOMPARE(description(), "Status. " + tooltip30);
    // Leaves 30 min − (29 min + 1 ms) = 59.999 s, which the label shows as 1 minute, so the time
    // left is rounded up.
    now += 29 * 60 * 1000 + 1;
    form.sleepTimer().ticker().fire();
    QCOMPARE(form.Label4->toolTip(), QStringLiteral("Sleep timer: playback stops in 1 minute"));
    QVERIFY(form.session().isPlaying());

    // Cancelled, the time passes without an end.
    QVERIFY(form.findChild<QAction*>("SleepCancel")->isEnabled());
    choose("SleepCancel");
    QCOMPARE(form.Label4->toolTip(), QString());
    QCOMPARE(description(), QStringLiteral("Status"));
    QVERIFY(!form.sleepTimer().ticker().isTicking());
    QVERIFY(!form.findChild<QAction*>("SleepCancel")->isEnabled());
    // Two hours pass; with the timer cancelled, recording and playback go on.
    now += 120 * 60 * 1000;
    form.sleepTimer().ticker().fire();
    QVERIFY(form.session().isRecording());
    QVERIFY(form.session().isPlaying());

    // At the end: the recording is filed as its own stop files it, then
    // playback stops.
    choose("Sleep15");
    // Real time, so the recording holds about a second of audio.
    QTest::qWait(1000); // a second of the song on record
    // Exactly the 15 minutes chosen.
    now += 15 * 60 * 1000;
    form.sleepTimer().ticker().fire();
    QVERIFY(!form.session().isRecording());
    // The record button is back to its idle text.
    QCOMPARE(form.SpeedButton2->text(), QStringLiteral("rec"));
    // Filed under Recorded/<station>/<song title>.mp3.
    const QString filed = f.folder.file("Recorded/Jazz FM/Night - Song.mp3");
    // Over half a second, from the second recorded above.
    QVERIFY2(mediaDurationSeconds(filed) > 0.5, qPrintable(filed));
    QVERIFY(!form.session().isPlaying());
    QVERIFY(!f.playing(form.session().currentStream()));
    QCOMPARE(form.Timer->text(), QStringLiteral("00:00:00"));
    QCOMPARE(form.Label4->toolTip(), QString());
    QVERIFY(!form.sleepTimer().active());
    // The end brings no message box.
    QVERIFY(f.messages.texts().isEmpty());
    f.timedQuit();
}

QTEST_MAIN(MediaControlsTest)
#include "test_media_controls.moc"
