// Recording through the real main window: the "rec" button, the encoder
// program fed by the engine on its null output, filing under the station
// and the song, and the automatic split at song changes.

#include "fixtures/HttpTestServer.h"
#include "fixtures/IcecastServer.h"
#include "fixtures/Mp3Check.h"
#include "fixtures/PlaybackFixture.h"
#include "fixtures/SongStation.h"
#include "recording/Recorder.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>
#include <QToolButton>
#include <QtTest>

#include <sys/mount.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Adds to PlaybackFixture a three-station list, a linked encoder, and helpers that drive the rec
// button and read what it filed under Recorded.
struct RecorderFixture : PlaybackFixture {
    bool startRecorderPlayer(const QString& icecastUrl = {}) {
        // Icecast FM gets the URL passed in; split_icecastStation restarts the fixture to pass it
        // a live mount.
        if (!startPlayer({{QStringLiteral("Jazz FM"), "/jazz"},
                          {QStringLiteral("Rock FM"), "/rock"},
                          {QStringLiteral("Icecast FM"), "/icecast", icecastUrl}}))
            return false;
        // Paced as a station sends, after a burst; a title every half second.
        server.setRoute("/jazz", audio(16000, 64 * 1024));
        server.setRoute("/rock", audio(16000, 64 * 1024));
        QDir().mkpath(folder.file("system"));
        // The encoder is found as system/lame in the program folder and linked here to the
        // installed lame. Tests that remove or replace this link rely on it existing, and a failed
        // link fails init.
        return QFile::link(QStringLiteral("/usr/bin/lame"), folder.file("system/lame"));
    }

    // Plays a station of the list and waits until it plays.
    bool play(const QString& name, const QString& stationName = QStringLiteral("Loopback Radio")) {
        selectRow(name);
        form().sListView1DblClick();
        return waitFor([&] { return form().Label4->text() == stationName; }, 20000) &&
               workersDone() && waitFor([&] { return playing(form().session().currentStream()); });
    }

    // Polls the session's SongTitle for up to 15 s.
    bool waitForTitle(const QString& title) {
        return waitFor([&] { return form().session().SongTitle() == title; }, 15000);
    }

    // One button both starts and stops: the caption reads "..." while recording and "rec" when
    // idle, as the tests check.
    void press() { form().SpeedButton2->click(); }
    QString caption() { return form().SpeedButton2->text(); }

    // Lists files only, sorted by name, so expected lists are written in that order; a station
    // folder that does not exist gives an empty list.
    QStringList filed(const QString& station) {
        return QDir(folder.file("Recorded/" + station)).entryList(QDir::Files, QDir::Name);
    }
    // True when Recorder::temporaryFile names no existing file for any of RecordingSuffixes, each
    // passed with a leading dot.
    bool temporaryGone() {
        for (const char* suffix : recording::RecordingSuffixes)
            if (QFileInfo::exists(recording::Recorder::temporaryFile(QString(".") + suffix)))
                return false;
        return true;
    }
};

// The ID3v2 tag a file begins with (header included); empty when none.
QByteArray id3v2Tag(const QByteArray& file) {
    // Fewer than the 10 header bytes, or no "ID3" magic, means there is no tag.
    if (!file.startsWith("ID3") || file.size() < 10)
        return {};
    qsizetype size = 10;
    // Bytes 6 to 9 hold a syncsafe size, 7 bits each with the most significant first, and it
    // excludes the header. For example, 00 00 02 01 gives 2·128 + 1 = 257, so the tag is 267
    // bytes.
    for (int i = 6; i < 10; ++i)
        size += qsizetype(file[i] & 0x7F) << (7 * (9 - i));
    return file.left(size);
}

// The accessible name a screen reader reads for a control.
QString accessibleName(QWidget* widget) {
    // Empty when Qt has no accessible interface for the widget.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class RecorderWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void record_filesTheSongWholeUnderStationAndTitle();
    void record_untitledGetNumbersAndAFreedNumberIsReused();
    void record_stoppedByAnotherStation_isFiledUnderTheStationHeard();
    void record_userFolderWithMissingParents_isCreatedWhole();
    void record_leftoverOfAKilledSession_isKeptNotOverwritten();
    void record_encoderMissing_saysSoAndStaysIdle();
    void record_withoutStream_saysNoActiveStation();
    void record_diskFull_filesWhatWasRecordedSaysSoAndPlays_data();
    void record_diskFull_filesWhatWasRecordedSaysSoAndPlays();
    void split_cutsAtIntervalAndRestartsAfterInterval2();
    void split_secondSongChangeWithinDelay_doesNotPostponeTheCut();
    void split_icecastStation_givesOneCleanFilePerSong();
    void songs_eachFileHoldsItsOwnSong_data();
    void songs_eachFileHoldsItsOwnSong();
    void fromStart_stationWithoutTitles_recordsFromItsFirstAudio();
    void tags_readBackFromEachFiledRecording_data();
    void tags_readBackFromEachFiledRecording();

private:
    std::unique_ptr<RecorderFixture> f;
};

void RecorderWindowTest::init() {
    f = std::make_unique<RecorderFixture>();
    QVERIFY(f->startRecorderPlayer());
}

void RecorderWindowTest::cleanup() {
    if (f && f->app)
        f->timedQuit();
    f.reset();
}

void RecorderWindowTest::record_filesTheSongWholeUnderStationAndTitle() {
    f->server.setTitle("Artist - Song");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(QStringLiteral("Artist - Song")));

    // The clock starts right after the press, so recorded approximates the time between the two
    // presses.
    QElapsedTimer clock;
    f->press();
    clock.start();
    QVERIFY(f->form().session().isRecording());
    // The caption and the accessible name change together, so a screen reader reports the same
    // state the button shows.
    QCOMPARE(f->caption(), QStringLiteral("..."));
    QCOMPARE(accessibleName(f->form().SpeedButton2), QStringLiteral("..."));
    QTest::qWait(3000);
    const double recorded = clock.elapsed() / 1000.0;
    f->press();
    QVERIFY(!f->form().session().isRecording());
    QCOMPARE(f->caption(), QStringLiteral("rec"));
    QCOMPARE(accessibleName(f->form().SpeedButton2), QStringLiteral("rec"));

    QCOMPARE(f->filed(QStringLiteral("Jazz FM")), QStringList{"Artist - Song.mp3"});
    QVERIFY(f->temporaryGone());
    const QString file = f->folder.file("Recorded/Jazz FM/Artist - Song.mp3");
    const double duration = mediaDurationSeconds(file);
    QVERIFY2(
        qAbs(duration - recorded) < 0.5,
        qPrintable(QStringLiteral("%1 s recorded, %2 s in the file").arg(recorded).arg(duration)));
    // An empty result from decodeErrors means the whole file decoded without errors.
    QCOMPARE(decodeErrors(file), QString());
    QVERIFY(f->messages.texts().isEmpty());

    // The same song again: filed beside the first, which keeps its content.
    QVERIFY(f->form().waitForRecordingTags(30000));
    const QByteArray first = f->folder.read("Recorded/Jazz FM/Artist - Song.mp3");
    // A second short recording under the same title: that name is taken, so this file is filed as
    // "(2)".
    f->press();
    QTest::qWait(500);
    f->press();
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")),
             (QStringList{"Artist - Song (2).mp3", "Artist - Song.mp3"}));
    QVERIFY(f->form().waitForRecordingTags(30000));
    // After the second file is tagged as well, the first still holds the exact bytes read before,
    // so the second recording never wrote into it.
    QCOMPARE(f->folder.read("Recorded/Jazz FM/Artist - Song.mp3"), first);
}

void RecorderWindowTest::record_untitledGetNumbersAndAFreedNumberIsReused() {
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    // No title was sent, so the files are numbered Recorded_N.
    QCOMPARE(f->form().session().SongTitle(), QString());
    auto recordOnce = [&] {
        f->press();
        QTest::qWait(300);
        f->press();
    };
    for (int i = 0; i < 3; ++i)
        recordOnce();
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")),
             (QStringList{"Recorded_0.mp3", "Recorded_1.mp3", "Recorded_2.mp3"}));
    // After Recorded_0 is freed, one more recording takes the lowest free number, 0 rather than 3,
    // so the list comes out unchanged.
    QVERIFY(QFile::remove(f->folder.file("Recorded/Jazz FM/Recorded_0.mp3")));
    recordOnce();
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")),
             (QStringList{"Recorded_0.mp3", "Recorded_1.mp3", "Recorded_2.mp3"}));
}

void RecorderWindowTest::record_stoppedByAnotherStation_isFiledUnderTheStationHeard() {
    f->server.setTitle("Jazz Song");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(QStringLiteral("Jazz Song")));
    f->press();
    QTest::qWait(500);
    // Playing another station while recording ends the recording, and the file goes under the
    // station that was playing when it was made.
    QVERIFY(f->play(QStringLiteral("Rock FM")));
    QVERIFY(!f->form().session().isRecording());
    QCOMPARE(f->caption(), QStringLiteral("rec"));
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")), QStringList{"Jazz Song.mp3"});
    // Rock FM gets no folder at all, because nothing was recorded from it.
    QVERIFY(!QFileInfo::exists(f->folder.file("Recorded/Rock FM")));
}

void RecorderWindowTest::record_userFolderWithMissingParents_isCreatedWhole() {
    const QString music = f->folder.file("home/Music/Radio recordings");
    // recdir points at home/Music/Radio recordings inside the program folder, and none of those
    // folders exist yet.
    f->folder.write("settings/settings.dat", "[record]\r\nrecdir=" + music.toUtf8() + "\r\n");
    // The slash in this title cannot be part of a file name; the expected name has it replaced by
    // _, while : and ? are kept.
    f->server.setTitle("A/B: C?");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(QStringLiteral("A/B: C?")));
    f->press();
    QTest::qWait(500);
    f->press();
    QCOMPARE(QDir(music + "/Jazz FM").entryList(QDir::Files), QStringList{"A_B: C?.mp3"});
    QVERIFY(f->temporaryGone());
    QVERIFY(f->messages.texts().isEmpty());
}

void RecorderWindowTest::record_leftoverOfAKilledSession_isKeptNotOverwritten() {
    // A Recording.mp3 left in Recorded is what a killed session leaves behind; the next press must
    // keep it, not write over it.
    f->folder.write("Recorded/Recording.mp3", "audio of a session that was killed");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    f->press();
    QVERIFY(f->form().session().isRecording());
    // Kept whole, with a tag in front (its date at least).
    QVERIFY(f->form().waitForRecordingTags(30000));
    const QByteArray recovered = f->folder.read("Recorded/Recovered recording.mp3");
    const QByteArray tag = id3v2Tag(recovered);
    QVERIFY(!tag.isEmpty());
    // Everything after the tag is the leftover, byte for byte.
    QCOMPARE(recovered.mid(tag.size()), QByteArray("audio of a session that was killed"));
    QCOMPARE(f->messages.texts().size(), 1);
    QVERIFY(f->messages.texts().first().contains(QStringLiteral("Recovered recording.mp3")));
    QTest::qWait(300);
    f->press();
    // The new recording is unaffected by the recovery and takes the first number.
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")), QStringList{"Recorded_0.mp3"});

    // An empty leftover (killed before the encoder wrote a frame) holds
    // nothing to keep: it is not filed and not mentioned.
    f->messages.clear();
    // The same name again, now empty, just before the next press.
    f->folder.write("Recorded/Recording.mp3", QByteArray());
    f->press();
    QVERIFY(f->form().session().isRecording());
    QTest::qWait(300);
    f->press();
    QCOMPARE(f->messages.texts(), QStringList());
    // Still exactly one Recovered file, the earlier one: the empty leftover produced no second
    // file.
    QCOMPARE(QDir(f->folder.file("Recorded")).entryList({"Recovered*"}, QDir::Files),
             QStringList{"Recovered recording.mp3"});
}

void RecorderWindowTest::record_encoderMissing_saysSoAndStaysIdle() {
    // Without the linked encoder, the press must fail before any recording starts.
    QVERIFY(QFile::remove(f->folder.file("system/lame")));
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    f->press();
    QVERIFY(!f->form().session().isRecording());
    QCOMPARE(f->caption(), QStringLiteral("rec"));
    QCOMPARE(f->messages.texts().size(), 1);
    // The message names the missing program by its path relative to the program folder.
    QVERIFY2(f->messages.texts().first().contains(QStringLiteral("\"system/lame\"")),
             qPrintable(f->messages.texts().first()));
    // Once the encoder is back, the next press records.
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/lame"), f->folder.file("system/lame")));
    f->press();
    QVERIFY(f->form().session().isRecording());
    QTest::qWait(300);
    f->press();
    // Recorded_0: the failed press filed nothing and used up no number.
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")), QStringList{"Recorded_0.mp3"});
}

void RecorderWindowTest::record_withoutStream_saysNoActiveStation() {
    const QString noStation = QStringLiteral("No active radio station!");
    f->press();
    QCOMPARE(f->messages.texts(), QStringList{noStation});
    QCOMPARE(f->caption(), QStringLiteral("rec"));

    // A station that was played, then one that failed to open: nothing is
    // current any more, so nothing can be recorded.
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    // A 404 on Rock FM makes the open fail; after that, currentStream is 0 even though Jazz FM
    // played before.
    f->server.setRoute("/rock", StreamRoute::error(404));
    f->selectRow(QStringLiteral("Rock FM"));
    f->form().sListView1DblClick();
    QVERIFY(
        waitFor([&] { return f->form().Label4->text() == QLatin1String("not playing"); }, 20000));
    QVERIFY(f->workersDone());
    QCOMPARE(f->form().session().currentStream(), 0u);
    f->messages.clear();
    f->press();
    QCOMPARE(f->messages.texts(), (QStringList{noStation}));
    QVERIFY(!f->form().session().isRecording());
    // The station that failed to open gets no folder.
    QVERIFY(!QFileInfo::exists(f->folder.file("Recorded/Rock FM")));
}

void RecorderWindowTest::record_diskFull_filesWhatWasRecordedSaysSoAndPlays_data() {
    QTest::addColumn<bool>("realDisk");
    QTest::addColumn<QString>("kept"); // the file filed; ".aac": the station's own AAC
    QTest::newRow("encoder's writes fail with ENOSPC") << false << "Long Song.mp3";
    QTest::newRow("small tmpfs fills up") << true << "Long Song.mp3";
    // The frames that did fit, as they came: no room is left for the .m4a.
    QTest::newRow("small tmpfs fills up, the station's own AAC") << true << "Long Song.aac";
}

void RecorderWindowTest::record_diskFull_filesWhatWasRecordedSaysSoAndPlays() {
    QFETCH(bool, realDisk);
    QFETCH(QString, kept);
    // The AAC row records in the station's own format (format=original), from a 60 s AAC tone sent
    // as audio/aac at 16000 bytes per second.
    if (kept.endsWith(".aac")) {
        f->folder.write("settings/settings.dat", "[record]\r\nformat=original\r\n");
        StreamRoute aac =
            StreamRoute::audio(AudioSamples::tone(SampleFormat::Aac, ToneShape{.seconds = 60}));
        aac.contentType = "audio/aac";
        aac.bytesPerSecond = 16000;
        f->server.setRoute("/jazz", aac);
    }
    // About three seconds of the encoder's output fit.
    constexpr int Room = 48 * 1024;
    const QString recorded = f->folder.file("Recorded");
    // Declared before the mount, so that every exit from the test, including a failed check or
    // QSKIP, lazily detaches the tmpfs; an empty at means nothing was mounted.
    struct Unmount {
        QString at;
        ~Unmount() {
            if (!at.isEmpty())
                ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
        }
    } unmount;
    // Clears the room variable on every exit, so later rows and tests never inherit it.
    struct Unset {
        ~Unset() { qunsetenv("TOLVANE_TEST_ENCODER_ROOM"); }
    } unset;
    if (realDisk) {
        QVERIFY(QDir().mkpath(recorded));
        const QByteArray options = "size=" + QByteArray::number(Room);
        // Mounting needs privileges the test may not have; in that case the row is skipped with
        // the system's reason instead of failing.
        if (::mount("tmpfs", QFile::encodeName(recorded).constData(), "tmpfs", 0,
                    options.constData()) != 0)
            QSKIP(qPrintable(QStringLiteral("mounting a tmpfs is not allowed here: %1")
                                 .arg(QString::fromLocal8Bit(strerror(errno)))));
        // Set only after a successful mount, so the guard never unmounts anything it did not
        // mount.
        unmount.at = recorded;
    } else {
        // The linked lame is replaced by FAULTY_ENCODER, and Room is passed to it through the
        // environment.
        QVERIFY(QFile::remove(f->folder.file("system/lame")));
        QVERIFY(QFile::link(QStringLiteral(FAULTY_ENCODER), f->folder.file("system/lame")));
        qputenv("TOLVANE_TEST_ENCODER_ROOM", QByteArray::number(Room));
    }

    f->server.setTitle("Long Song");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(QStringLiteral("Long Song")));
    f->press();
    QVERIFY(f->form().session().isRecording());
    // No second press: the recording must end by itself once the room runs out, within 15 s.
    QVERIFY(waitFor([&] { return !f->form().session().isRecording(); }, 15000));

    QCOMPARE(f->caption(), QStringLiteral("rec"));
    // The caption returns to "rec" and exactly one file is filed, with kept's suffix: .mp3 for the
    // encoder rows, .aac for the station's own AAC.
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")), QStringList{kept});
    // No temporary file is left, even though the recording ended by a fault.
    QVERIFY(f->temporaryGone());
    const QString file = f->folder.file("Recorded/Jazz FM/" + kept);
    // Everything up to the fault; the last frame may be cut short, the ones
    // before it decode.
    QVERIFY(QFileInfo(file).size() > Room / 2);
    QCOMPARE(decodeErrors(file), QString());
    QVERIFY(mediaDurationSeconds(file) > 1.0);
    const QString why = realDisk ? QStringLiteral("Recording stopped: the disk is full.")
                                 : QStringLiteral("Recording stopped: the MP3 encoder ended "
                                                  "unexpectedly.");
    // Exactly one message, carrying the reason for this row and the saved file's native path.
    QCOMPARE(f->messages.texts(),
             QStringList{why + QStringLiteral(" What was recorded is saved as \"%1\".")
                                   .arg(QDir::toNativeSeparators(file))});

    // Playback goes on.
    QCOMPARE(f->form().Label4->text(), QStringLiteral("Loopback Radio"));
    QVERIFY(f->playing(f->form().session().currentStream()));
    // 800 ms later the stream still plays and no further message has been added.
    QTest::qWait(800);
    QVERIFY(f->playing(f->form().session().currentStream()));
    QCOMPARE(f->messages.texts().size(), 1);
}

void RecorderWindowTest::split_cutsAtIntervalAndRestartsAfterInterval2() {
    // With interval=1 and interval2=1, the cut is expected about a second after the title changes,
    // and the restart about a second after the cut.
    f->folder.write("settings/settings.dat",
                    "[radio]\r\nseparate=true\r\ninterval=1\r\ninterval2=1\r\n");
    f->server.setTitle("First Artist - One");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(QStringLiteral("First Artist - One")));
    f->press();
    QTest::qWait(500);

    f->server.setTitle("Second Artist - Two");
    QVERIFY(f->waitForTitle(QStringLiteral("Second Artist - Two")));
    QElapsedTimer sinceChange;
    sinceChange.start();
    QVERIFY(waitFor([&] { return !f->form().session().isRecording(); }, 5000));
    // cut is measured from when the new title was seen, not from when the server set it.
    const qint64 cut = sinceChange.elapsed();
    QCOMPARE(f->caption(), QStringLiteral("rec"));
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")), QStringList{"First Artist - One.mp3"});
    QVERIFY(waitFor([&] { return f->form().session().isRecording(); }, 5000));
    const qint64 restart = sinceChange.elapsed();
    QCOMPARE(f->caption(), QStringLiteral("..."));
    // The 100 ms margin allows for waitForTitle noticing the change later than the window did.
    QVERIFY2(cut >= 900 && restart - cut >= 900,
             qPrintable(QStringLiteral("cut at %1 ms, restart at %2 ms").arg(cut).arg(restart)));

    QTest::qWait(500);
    f->press();
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")),
             (QStringList{"First Artist - One.mp3", "Second Artist - Two.mp3"}));
    // Both files, the one cut by the split and the one stopped by hand, must decode cleanly.
    for (const QString& name : f->filed(QStringLiteral("Jazz FM")))
        QCOMPARE(decodeErrors(f->folder.file("Recorded/Jazz FM/" + name)), QString());
}

void RecorderWindowTest::split_secondSongChangeWithinDelay_doesNotPostponeTheCut() {
    // interval=3 puts the cut three seconds after a change; interval2=60 puts the restart well
    // past the end of the test.
    f->folder.write("settings/settings.dat",
                    "[radio]\r\nseparate=true\r\ninterval=3\r\ninterval2=60\r\n");
    f->server.setTitle("One");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(QStringLiteral("One")));
    f->press();

    f->server.setTitle("Two");
    QVERIFY(f->waitForTitle(QStringLiteral("Two")));
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTest::qWait(1500);
    f->server.setTitle("Three");
    QVERIFY(f->waitForTitle(QStringLiteral("Three")));
    // second is when the third title was seen, about 1.5 s after the second title.
    const qint64 second = sinceFirst.elapsed();
    QVERIFY(waitFor([&] { return !f->form().session().isRecording(); }, 8000));
    // Suppose the second change is seen at 1600 ms. A cut counted from it would come near 4600,
    // above the bound of 4100, while one counted from the first change comes near 3000.
    const qint64 cut = sinceFirst.elapsed();
    // Counted from the first change (3 s), not from the second (3 s later
    // than it).
    QVERIFY2(
        cut >= 2900 && cut < second + 2500,
        qPrintable(QStringLiteral("second change at %1 ms, cut at %2 ms").arg(second).arg(cut)));
    // Only One.mp3 exists: a single cut happened, for the first change.
    QCOMPARE(f->filed(QStringLiteral("Jazz FM")), QStringList{"One.mp3"});
    QVERIFY(f->form().Timer6->Enabled());
}

void RecorderWindowTest::songs_eachFileHoldsItsOwnSong_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("seconds");           // of each song
    QTest::addColumn<int>("pressMs");           // into the first song
    QTest::addColumn<QList<int>>("wholeSongs"); // whose files must hold them whole
    QTest::addColumn<bool>("stationBytes");     // the files hold the station's own frames
    QTest::addColumn<QString>(
        "suffix"); // of the files: ".m4a" an AAC station, ".ogg" Vorbis, ".opus" Opus
    // Both split delays are 1 s, with exact=true; own adds format=original so the station's own
    // frames are kept.
    const QByteArray exact("[radio]\r\nseparate=true\r\ninterval=1\r\ninterval2=1\r\n"
                           "[record]\r\nexact=true\r\n");
    const QByteArray own = exact + "format=original\r\n";
    QTest::newRow("exact cut, MP3 by lame")
        << exact << 4 << 0 << QList<int>{1, 2} << false << ".mp3";
    QTest::newRow("exact cut, the station's own MP3")
        << own << 4 << 0 << QList<int>{1, 2} << true << ".mp3";
    QTest::newRow("exact cut, the station's own AAC in .m4a")
        << own << 4 << 0 << QList<int>{1, 2} << true << ".m4a";
    // With fromstart=true, pressing 8 s into a 10 s song still files that song, index 0, whole.
    QTest::newRow("from the song's start, pressed 8 s into it")
        << exact + "fromstart=true\r\n"
        << 10 << 8000 << QList<int>{0} << false << ".mp3";
    QTest::newRow("from the song's start, the station's own AAC")
        << own + "fromstart=true\r\n"
        << 10 << 8000 << QList<int>{0} << true << ".m4a";
    // A chained Ogg stream: each song a stream of its own, its title in its
    // comments.
    QTest::newRow("exact cut, the station's own Vorbis")
        << own << 4 << 0 << QList<int>{1, 2} << false << ".ogg";
    QTest::newRow("exact cut, the station's own Opus")
        << own << 4 << 0 << QList<int>{1, 2} << false << ".opus";
    QTest::newRow("from the song's start, the station's own Vorbis")
        << own + "fromstart=true\r\n"
        << 10 << 8000 << QList<int>{0} << false << ".ogg";
}

// A station of tone songs, each title at its song's first byte, recorded
// into a later song: each song the recording saw whole is filed whole
// under its title, with next to nothing of its neighbours.
void RecorderWindowTest::songs_eachFileHoldsItsOwnSong() {
    QFETCH(QByteArray, settings);
    QFETCH(int, seconds);
    QFETCH(int, pressMs);
    QFETCH(QList<int>, wholeSongs);
    QFETCH(bool, stationBytes);
    QFETCH(QString, suffix);
    f->folder.write("settings/settings.dat", settings);
    SongStation station;
    station.seconds = seconds;
    // The suffix picks the station's sample format; .mp3 covers both MP3 rows.
    station.format = suffix == ".m4a"    ? SampleFormat::Aac
                     : suffix == ".ogg"  ? SampleFormat::Vorbis
                     : suffix == ".opus" ? SampleFormat::Opus
                                         : SampleFormat::Mp3;
    QVERIFY2(station.make(), AudioSamples::lastError().c_str());
    const auto title = [&](int i) { return QString::fromStdString(station.songs[i].title); };
    // 16000 bytes per second after a 64 KiB burst, as in the fixture's default routes.
    StreamRoute route = station.route(16000);
    route.burstBytes = 64 * 1024;
    f->server.setRoute("/jazz", route);
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(title(0)));
    QTest::qWait(pressMs);
    f->press();
    // Waits for each title up to the one after the last whole song, with indices wrapping modulo
    // 3. For {1, 2} that is titles 1, 2 and 0, so song 2 has ended.
    for (int i = 1; i <= wholeSongs.back() + 1; ++i)
        QVERIFY(f->waitForTitle(title(i % 3)));
    QTest::qWait(1000);
    f->press();
    // The tags must be written before mediaTags reads them below.
    QVERIFY(f->form().waitForRecordingTags(5000));
    for (int i : wholeSongs) {
        const QString file = f->folder.file("Recorded/Jazz FM/" + title(i) + suffix);
        // (The station's own MP3 keeps the zeros the station pads its songs
        // with, which ffmpeg reports.)
        if (!stationBytes || suffix != ".mp3")
            QCOMPARE(decodeErrors(file), QString());
        const QMap<QString, QString> tags = mediaTags(file);
        QCOMPARE(tags.value("artist") + " - " + tags.value("title"), title(i));
        QCOMPARE(tags.value("album"), QStringLiteral("Jazz FM"));
        // An Ogg file begins with its own stream's headers and its time.
        if (suffix == ".ogg" || suffix == ".opus")
            QVERIFY(std::abs(mediaStartSeconds(file)) < 0.05);
        // toneRuns finds where each station frequency sounds in the decoded audio; own and others
        // count its frames at 44100 per second.
        const std::vector<ToneRun> runs = toneRuns(decodedPcm(file), station.frequencies);
        qint64 others = 0;
        for (int hz : station.frequencies)
            others += hz == station.frequencies[i] ? 0 : framesOfTone(runs, hz);
        const qint64 own = framesOfTone(runs, station.frequencies[i]);
        qInfo("%s: %.2f s of its song, %.2f s of others", qPrintable(title(i)), own / 44100.0,
              others / 44100.0);
        // For 4 s songs, own must be at least 176400 × 95 / 100 = 167580 frames, and others at
        // most 13230 frames, which is 0.3 s.
        QVERIFY(own >= qint64(seconds) * 44100 * 95 / 100);
        QVERIFY(others <= 44100 * 3 / 10);
        if (stationBytes && suffix == ".m4a") {
            // The song's own AAC frames from its first one, without their
            // ADTS headers.
            const QByteArray sent = adtsPayloads(
                QByteArray::fromStdString(AudioSamples::readFile(station.songs[i].file)));
            const QByteArray kept = mediaPackets(file);
            // kept must be a prefix of the song's ADTS payloads and at least 95% of them, so it
            // starts at the song's first frame.
            QVERIFY(kept.size() >= sent.size() * 95 / 100);
            QVERIFY(sent.startsWith(kept));
        } else if (stationBytes) {
            // After the tag, the song's own frames from its first one.
            QFile recorded(file);
            QVERIFY(recorded.open(QIODevice::ReadOnly));
            QByteArray bytes = recorded.readAll();
            // The tag the recorder put in front is stripped before comparing with the song's own
            // file.
            bytes.remove(0, id3v2Tag(bytes).size());
            QByteArray sent =
                QByteArray::fromStdString(AudioSamples::readFile(station.songs[i].file));
            QVERIFY(bytes.size() >= sent.size() * 95 / 100);
            sent.resize(std::max(sent.size(), bytes.size()), '\0'); // the zeros that pad it
            QVERIFY(sent.startsWith(bytes));
        }
    }
}

// No song change has been seen: the recording begins with the stream's
// first audio, also for the first station played after the start.
void RecorderWindowTest::fromStart_stationWithoutTitles_recordsFromItsFirstAudio() {
    f->folder.write("settings/settings.dat", "[record]\r\nfromstart=true\r\n");
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QCOMPARE(f->form().session().SongTitle(), QString());
    // 3 s of playing before the press plus 1 s of recording: 3.5 s or more in the file shows that
    // the recording began before the press.
    QTest::qWait(3000);
    f->press();
    QTest::qWait(1000);
    f->press();
    const QStringList files = f->filed(QStringLiteral("Jazz FM"));
    QCOMPARE(files.size(), 1);
    const double duration = mediaDurationSeconds(f->folder.file("Recorded/Jazz FM/" + files[0]));
    QVERIFY2(duration >= 3.5, qPrintable(QStringLiteral("%1 s in the file").arg(duration)));
}

void RecorderWindowTest::split_icecastStation_givesOneCleanFilePerSong() {
    // A real Icecast server fed by ffmpeg, its titles set through its admin
    // interface, as a station's software does.
    IcecastServer icecast;
    QVERIFY2(icecast.isRunning(), qPrintable(icecast.errorString()));
    QVERIFY2(icecast.startSource(QStringLiteral("/live.mp3")), qPrintable(icecast.log()));
    QVERIFY(icecast.setTitle(QStringLiteral("/live.mp3"), QStringLiteral("Artist A - First")));
    // The station list needs the mount URL at start, so the fixture from init is quit and
    // replaced.
    f->timedQuit();
    f.reset();
    f = std::make_unique<RecorderFixture>();
    QVERIFY(f->startRecorderPlayer(icecast.mountUrl(QStringLiteral("/live.mp3")).toString()));
    f->folder.write("settings/settings.dat",
                    "[radio]\r\nseparate=true\r\ninterval=1\r\ninterval2=1\r\n");

    // The status shows the name the Icecast source gives, not Loopback Radio.
    QVERIFY(f->play(QStringLiteral("Icecast FM"), QStringLiteral("Tolvane Test Tone")));
    QVERIFY(f->waitForTitle(QStringLiteral("Artist A - First")));
    f->press();
    QTest::qWait(1000);
    // Each new title cuts the running file and starts the next one.
    for (const QString& title :
         {QStringLiteral("Artist B - Second"), QStringLiteral("Artist C - Third")}) {
        // Counted before the title is set, so one more file proves that the cut happened.
        const int filedBefore = f->filed(QStringLiteral("Icecast FM")).size();
        QVERIFY(icecast.setTitle(QStringLiteral("/live.mp3"), title));
        QVERIFY(f->waitForTitle(title));
        QVERIFY(waitFor([&] { return f->filed(QStringLiteral("Icecast FM")).size() > filedBefore; },
                        5000));
        // After the cut, recording restarts within 5 s, and a second of the new song is recorded
        // before the next title.
        QVERIFY(waitFor([&] { return f->form().session().isRecording(); }, 5000));
        QTest::qWait(1000);
    }
    f->press();
    const QStringList files = f->filed(QStringLiteral("Icecast FM"));
    QCOMPARE(files, (QStringList{"Artist A - First.mp3", "Artist B - Second.mp3",
                                 "Artist C - Third.mp3"}));
    for (const QString& name : files) {
        const QString path = f->folder.file("Recorded/Icecast FM/" + name);
        QCOMPARE(decodeErrors(path), QString());
        // Each song had about a second of recording, so each file is expected to hold more than
        // 0.8 s.
        QVERIFY2(mediaDurationSeconds(path) > 0.8, qPrintable(name));
    }
}

void RecorderWindowTest::tags_readBackFromEachFiledRecording_data() {
    QTest::addColumn<bool>("split");      // two songs cut by the split; else one, by hand
    QTest::addColumn<bool>("pictures");   // songimage=true: a picture for each song
    QTest::addColumn<QString>("charset"); // the station record's charset key
    QTest::addColumn<QByteArray>("sent"); // the first title as the station sends it
    QTest::addColumn<QString>("shown");   // that title in the window and the file's name
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");

    // The Cyrillic rows send windows-1251 bytes; with the charset set, they must come back as Кино
    // - Группа крови, split into artist and title.
    QStringEncoder cp1251("windows-1251");
    const QString kino = QString::fromUtf8("Кино");
    const QString song = QString::fromUtf8("Группа крови");
    const QByteArray sentKino = cp1251.encode(kino);
    const QByteArray sentBoth = cp1251.encode(kino + " - " + song);
    QTest::newRow("by hand, with the song's picture")
        << false << true << QString() << QByteArray("Artist - Song") << "Artist - Song"
        << "Artist"
        << "Song";
    QTest::newRow("split, each file with its own song's picture")
        << true << true << QString() << QByteArray("First Artist - One") << "First Artist - One"
        << "First Artist"
        << "One";
    QTest::newRow("windows-1251 station with its charset")
        << false << false << "windows-1251" << sentBoth << kino + " - " + song << kino << song;
    // Without a charset the bytes are read as Latin-1, and sentKino has no " - ", so the artist
    // stays empty and the whole text becomes the title.
    QTest::newRow("windows-1251 station without a charset: the guess, all title")
        << false << false << QString() << sentKino << QString::fromLatin1(sentKino) << QString()
        << QString::fromLatin1(sentKino);
}

void RecorderWindowTest::tags_readBackFromEachFiledRecording() {
    QFETCH(bool, split);
    QFETCH(bool, pictures);
    QFETCH(QString, charset);
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);
    QFETCH(QString, artist);
    QFETCH(QString, title);

    // A local HTTP server answers the picture service: getimage.php returns "cover" and
    // imgsize.php returns the JPEG, and hits on imgsize.php count the pictures fetched.
    HttpTestServer site;
    f->pointServicesAt(site.url(QString()));
    const QByteArray red = solidJpeg(Qt::red);
    const QByteArray blue = solidJpeg(Qt::blue);
    site.setRoute("/Download/getimage/getimage.php", "cover\n");
    site.setRoute("/Download/getimage/imgsize.php", red);
    auto pictureFetches = [&] { return site.hits("/Download/getimage/imgsize.php"); };
    // songimage=true asks for a picture for each song; the split rows cut 3 s after a change and
    // restart 1 s later.
    f->folder.write("settings/settings.dat",
                    QByteArray("[radio]\r\n") + (pictures ? "songimage=true\r\n" : "") +
                        (split ? "separate=true\r\ninterval=3\r\ninterval2=1\r\n" : ""));
    if (!charset.isEmpty()) {
        QByteArray catalog = f->folder.read("radiolist.dat");
        // The charset key goes right after Jazz FM's section header; if that header is missing,
        // replace leaves the list unchanged.
        catalog.replace("[Jazz FM]\r\n", "[Jazz FM]\r\ncharset=" + charset.toLatin1() + "\r\n");
        f->folder.write("radiolist.dat", catalog);
        f->form().Button3Click();
    }

    // The date tag holds whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    f->server.setTitle(sent.toStdString());
    QVERIFY(f->play(QStringLiteral("Jazz FM")));
    QVERIFY(f->waitForTitle(shown));
    QCOMPARE(f->form().Label3->text(), shown);
    f->press();
    QVERIFY(f->form().session().isRecording());
    if (pictures)
        QVERIFY(waitFor([&] { return pictureFetches() == 1; }, 8000));

    struct Song {
        QString artist, title;
        QByteArray picture;
    };
    // Keyed by file name; QMap keeps its keys sorted, and the name-sorted directory listing below
    // is compared against that order.
    QMap<QString, Song> songs{{shown + ".mp3", {artist, title, pictures ? red : QByteArray()}}};
    if (split) {
        // The next song's picture comes before the first song's file is cut.
        const QString next = QStringLiteral("Second Artist - Two");
        // Blue is served before the next title arrives, so the second song's picture differs from
        // the first.
        site.setRoute("/Download/getimage/imgsize.php", blue);
        f->server.setTitle(next.toStdString());
        QVERIFY(f->waitForTitle(next));
        // The second fetch happens while the first file is still recording, before its cut.
        QVERIFY(waitFor([&] { return pictureFetches() == 2; }, 8000));
        QVERIFY(f->form().session().isRecording());
        QVERIFY(waitFor([&] { return !f->form().session().isRecording(); }, 8000));
        QVERIFY(waitFor([&] { return f->form().session().isRecording(); }, 8000));
        songs.insert(next + ".mp3", {QStringLiteral("Second Artist"), QStringLiteral("Two"), blue});
    }
    QTest::qWait(500);
    f->press();
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(f->form().waitForRecordingTags(30000));

    // Nothing of the tagging is left beside the recordings.
    const QDir station(f->folder.file("Recorded/Jazz FM"));
    // Hidden files are included, so any leftover temporary or tagging file would show up here.
    QCOMPARE(station.entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList(songs.keys()));
    for (auto it = songs.cbegin(); it != songs.cend(); ++it) {
        const QString path = station.filePath(it.key());
        const QMap<QString, QString> tags = mediaTags(path);
        QCOMPARE(tags.value("artist"), it->artist);
        QCOMPARE(tags.value("title"), it->title);
        QCOMPARE(tags.value("album"), QStringLiteral("Jazz FM"));
        const QDateTime date = QDateTime::fromString(tags.value("date"), Qt::ISODate);
        QVERIFY2(date >= before && date <= after, qPrintable(tags.value("date")));
        const QByteArray tag = id3v2Tag(f->folder.read("Recorded/Jazz FM/" + it.key()));
        QCOMPARE(tag.size() > 3 ? int(tag[3]) : 0, 4); // ID3v2.4
        // The tag holds a WOAS frame and the Jazz FM station's web address.
        QVERIFY(tag.contains("WOAS") && tag.contains("http://jazz.example"));
        // The picture of that song, and only that one.
        QCOMPARE(attachedPictures(path),
                 it->picture.isEmpty() ? QStringList() : QStringList{"mjpeg"});
        // Checking both colours catches the first song's picture appearing in the second file, or
        // the other way round.
        QCOMPARE(tag.contains(red), it->picture == red);
        QCOMPARE(tag.contains(blue), it->picture == blue);
        QCOMPARE(decodeErrors(path), QString());
        QVERIFY(mediaDurationSeconds(path) > 0);
    }
    // No message at all: tagging raised no complaint.
    QCOMPARE(f->messages.texts(), QStringList());
}

QTEST_MAIN(RecorderWindowTest)
#include "test_recorder_window.moc"
