// Streams from the loopback server, played by the real engine on the null
// output: handles and error codes, tags and titles, buffer positions, level,
// formats, Ogg titles, HLS, https, playlists, redirects and servers that
// misbehave.

#include "EngineTestUtil.h"
#include "fixtures/AudioSamples.h"
#include "fixtures/Mp3Check.h"
#include "fixtures/PulseServer.h"
#include "fixtures/StreamServer.h"
#include "fixtures/TestSupport.h"
#include "fixtures/TlsProxy.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cmath>
#include <memory>

using namespace tolvane::engine;
using namespace tolvane::test;

namespace {
// All 64 bits set: the value StreamGetFilePosition gives for a handle it does not know, and also
// for FILEPOS_END once a download has ended (see the slow trickle and the dropped stream below).
constexpr QWORD kBad = static_cast<QWORD>(-1);
}

// The folder and the MP3 tone are made once for the whole run. init() builds a fresh loopback
// StreamServer and a fresh null-output Engine for each test, and cleanup() tears both down again,
// so routes, titles, request counts and engine settings never pass from one test to the next.
class EngineStreamsTest : public QObject {
    Q_OBJECT

private:
    // Holds every file a test writes (chained Ogg, probed bodies, the local MP3 copy, recorded HLS
    // songs, certificates) until the run ends.
    std::unique_ptr<TestFolder> folder_;
    std::unique_ptr<StreamServer> server_;
    // Reset before server_ in cleanup(), so the engine's streams are gone before the server they
    // read from goes away.
    std::unique_ptr<Engine> engine_;
    // Path of the generated MP3 tone file, the audio body of most routes. An empty path means the
    // fixture failed, and initTestCase stops the run.
    std::string mp3_;

    // Valid only between init() and cleanup(). Some tests call Free() on it; that ends the
    // engine's session but leaves the object in place.
    Engine& e() { return *engine_; }
    // Asks for status with STREAM_STATUS and installs the download callback only when a log is
    // given, with the log as user pointer. A caller that passes a log must free the stream before
    // the log goes out of scope.
    HSTREAM open(const std::string& path, CallbackLog* log = nullptr) {
        return e().StreamCreateURL(server_->url(path).c_str(), 0, STREAM_STATUS,
                                   log ? &CallbackLog::download : nullptr, log);
    }
    // Takes the route by value and returns the changed copy. burstBytes go out at once and the
    // rest at bytesPerSecond; a burst of 0 means pure real-time pacing. With 16000 B/s and a 40000
    // burst, 2.5 s of 128 kbit audio arrive at once.
    StreamRoute paced(StreamRoute r, double bytesPerSecond, std::size_t burst = 0) {
        r.bytesPerSecond = bytesPerSecond;
        r.burstBytes = burst;
        return r;
    }
    // ChannelGetLevel packs the left peak into the low 16 bits and the right peak into the high
    // 16. The failure value 0xFFFFFFFF reads as 0xFFFF here, so callers compare against thresholds
    // well below that.
    std::uint32_t leftLevel(HSTREAM h) { return e().ChannelGetLevel(h) & 0xFFFF; }
    std::uint32_t rightLevel(HSTREAM h) { return e().ChannelGetLevel(h) >> 16; }

private slots:
    // A failed check here aborts the whole run, since every test needs the MP3 sample.
    void initTestCase() {
        folder_ = std::make_unique<TestFolder>();
        mp3_ = AudioSamples::tone(SampleFormat::Mp3);
        QVERIFY2(!mp3_.empty(), AudioSamples::lastError().c_str());
    }

    // The connect time-out of 3000 ms and the read time-out of 1500 ms set here are what bound the
    // bad-server tests to under six seconds. NET_PLAYLIST 1 lets playlists be followed, and PREBUF
    // 0 leaves buffering to the test.
    void init() {
        server_ = std::make_unique<StreamServer>();
        QVERIFY(server_->start());
        server_->setTitle("First Song");
        engine_ = std::make_unique<Engine>(OutputKind::Null);
        QVERIFY(e().Init(-1, 44100, 0, nullptr, nullptr));
        e().SetConfig(CONFIG_NET_PLAYLIST, 1);
        e().SetConfig(CONFIG_NET_PREBUF, 0);
        e().SetConfig(CONFIG_NET_TIMEOUT, 3000);
        e().SetConfig(CONFIG_NET_READTIMEOUT, 1500);
        // Static, so the pointer handed to SetConfigPtr stays valid for the whole run and not just
        // this call.
        static const char empty[] = "";
        e().SetConfigPtr(CONFIG_NET_PROXY, empty);
    }

    // The engine goes first, so no download thread still talks to the server while the server
    // shuts down.
    void cleanup() {
        engine_.reset();
        server_.reset();
    }

    // ------------------------------------------------------------ set-up calls

    void init_twice_failsWithAlready_andCallsNeedInit() {
        // A second Init on a live engine returns 0 and leaves ERROR_ALREADY.
        QCOMPARE(e().Init(-1, 44100, 0, nullptr, nullptr), 0);
        QCOMPARE(e().ErrorGetCode(), ERROR_ALREADY);
        // After Free, calls that need a session fail with ERROR_INIT, and Stop as well as a second
        // Free return 0.
        QVERIFY(e().Free());
        QCOMPARE(e().StreamCreateURL("http://127.0.0.1:1/", 0, 0, nullptr, nullptr), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_INIT);
        QCOMPARE(e().Stop(), 0);
        QCOMPARE(e().Free(), 0);
        QCOMPARE(e().ErrorGetCode(), ERROR_INIT);
        // Version and plugin calls still work without a session. Only the high 16 bits of the
        // version are compared.
        QVERIFY((e().GetVersion() >> 16) == 0x0204);
        QVERIFY(e().PluginLoad("system/aac", 0) != 0);
    }

    void init_failingOutput_reportsDeviceError() {
        Engine other(OutputKind::Null);
        // failOpen makes the null output refuse to open, so Init reports ERROR_DEVICE.
        other.nullOutput()->failOpen = true;
        QCOMPARE(other.Init(-1, 44100, 0, nullptr, nullptr), 0);
        QCOMPARE(other.ErrorGetCode(), ERROR_DEVICE);
        // The failed attempt leaves the object uninitialised: a second Init on it succeeds instead
        // of reporting ERROR_ALREADY.
        QVERIFY(other.Init(-1, 44100, 0, nullptr, nullptr));
    }

    // ------------------------------------------------------------ tags and callbacks

    void open_icyResponse_givesIcyTagsAndOneHeaderCall() {
        // The second argument picks an ICY answer (true) or a plain HTTP/1.0 one (false, as in the
        // next test). That choice decides whether the header lines land in TAG_ICY or in TAG_HTTP.
        server_->setRoute("/radio", StreamRoute::audio(mp3_, true));
        CallbackLog log;
        const HSTREAM h = open("/radio", &log);
        QVERIFY2(h, std::to_string(e().ErrorGetCode()).c_str());
        const auto lines = tagLines(e().ChannelGetTags(h, TAG_ICY));
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines.front(), std::string("ICY 200 OK"));
        QVERIFY(std::find(lines.begin(), lines.end(), "icy-name:Loopback Radio") != lines.end());
        QVERIFY(std::find(lines.begin(), lines.end(), "icy-br:128") != lines.end());
        // An ICY answer fills only TAG_ICY; TAG_HTTP stays null.
        QVERIFY(e().ChannelGetTags(h, TAG_HTTP) == nullptr);
        {
            std::lock_guard lock(log.mutex);
            // The header callback fires exactly once per open, with the whole header block
            // starting at the status line.
            QCOMPARE(log.headerCalls.size(), std::size_t(1));
            QVERIFY(log.headerCalls[0].starts_with("ICY 200 OK\n"));
        }
        // Data callbacks come later, from the download thread, hence the poll.
        QVERIFY(pollUntil([&] { return log.dataCalls > 0; }, 3000));
        // The engine asks for in-stream titles with the Icy-MetaData request header, read back
        // from the server's record of the last request.
        QVERIFY(server_->lastRequest("/radio").find("Icy-MetaData: 1") != std::string::npos);
        QVERIFY(e().StreamFree(h));       // before `log` goes
        QCOMPARE(log.endCalls.load(), 0); // freeing is not the end of the download
    }

    void open_httpResponse_givesHttpTags() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_, false));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        // The mirror case: a plain HTTP answer leaves TAG_ICY null, and the status line heads
        // TAG_HTTP.
        QVERIFY(e().ChannelGetTags(h, TAG_ICY) == nullptr);
        const auto lines = tagLines(e().ChannelGetTags(h, TAG_HTTP));
        QVERIFY(!lines.empty());
        QCOMPARE(lines.front(), std::string("HTTP/1.0 200 OK"));
    }

    void titles_arriveAndEachChangeCallsTheSyncOnce() {
        // Metadata every 2000 audio bytes, a 40000-byte burst, then 16000 B/s. With the 80000-byte
        // buffer, a title set now is heard about 2.5 s later.
        server_->setRoute("/radio", paced(StreamRoute::audio(mp3_, true, 2000), 16000, 40000));
        CallbackLog log;
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        // The sync is set only once "First Song" is seen, so the opening title does not count as a
        // change and the first sync call is the second song.
        QVERIFY(pollUntil(
            [&] { return streamTitle(e().ChannelGetTags(h, TAG_META)) == "First Song"; }, 3000));
        QVERIFY(e().ChannelSetSync(h, SYNC_META, 0, &CallbackLog::sync, &log));
        QVERIFY(e().ChannelPlay(h, 0));
        // Each title comes when its audio is heard, a buffer's length after
        // it came (2.5 s here, more on a busy machine).
        server_->setTitle("Second Song");
        // The limit of 12 s leaves room for the buffer delay on a loaded machine.
        QVERIFY(pollUntil([&] { return log.syncCalls == 1; }, 12000));
        QCOMPARE(streamTitle(e().ChannelGetTags(h, TAG_META)), std::string("Second Song"));
        // The same title again is no change.
        server_->setRawMetadata("StreamTitle='Second Song';StreamUrl='';");
        QTest::qWait(600);
        QCOMPARE(log.syncCalls.load(), 1);
        // \xE9 is one Latin-1 byte; the engine gives it back as the two UTF-8 bytes C3 A9.
        server_->setTitle("Caf\xE9 del Mar"); // Latin-1, as many stations send it
        QVERIFY(pollUntil([&] { return log.syncCalls == 2; }, 12000));
        QCOMPARE(streamTitle(e().ChannelGetTags(h, TAG_META)), std::string("Caf\xC3\xA9 del Mar"));
        QVERIFY(e().StreamFree(h)); // before `log` goes
    }

    void tags_badHandleOrKind_fail() {
        // 12345 is no handle this engine gave out, so every call fails with ERROR_HANDLE. File
        // positions come back as kBad and the level as all ones.
        QVERIFY(e().ChannelGetTags(12345, TAG_META) == nullptr);
        QCOMPARE(e().ErrorGetCode(), ERROR_HANDLE);
        QCOMPARE(e().ChannelSetSync(12345, SYNC_META, 0, &CallbackLog::sync, nullptr), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_HANDLE);
        QCOMPARE(e().StreamGetFilePosition(12345, FILEPOS_END), kBad);
        QCOMPARE(e().ChannelGetLevel(12345), 0xFFFFFFFFu);
        // Handle 0 is refused too, and StreamFree(0) still sets ERROR_HANDLE.
        QCOMPARE(e().ChannelStop(0), 0);
        QCOMPARE(e().StreamFree(0), 0);
        QCOMPARE(e().ErrorGetCode(), ERROR_HANDLE);
    }

    // ------------------------------------------------------------ buffer positions

    void positions_endIsBufferLength_andFillNeverPassesIt() {
        // No pacing: the server writes as fast as the engine reads, so only the buffer limits the
        // download.
        server_->setRoute("/radio", StreamRoute::audio(mp3_)); // unpaced: as fast as we read
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        const QWORD end = e().StreamGetFilePosition(h, FILEPOS_END);
        // The buffer length comes from the header icy-br:128: 5000 ms × 128 kbit/s ÷ 8 = 80000
        // bytes.
        QCOMPARE(end, QWORD(5000 * 128 / 8)); // five seconds at icy-br
        // The download fills the buffer (it refills in large steps, so it
        // may stand a little below full) and never overfills it.
        auto fill = [&] {
            return e().StreamGetFilePosition(h, FILEPOS_DOWNLOAD) -
                   e().StreamGetFilePosition(h, FILEPOS_CURRENT);
        };
        // At least three quarters of 80000 bytes, that is 60000, must arrive within 3 s.
        QVERIFY(pollUntil([&] { return fill() >= end * 3 / 4; }, 3000));
        QVERIFY(fill() <= end);
        // Not playing: once the decoder has taken what it reads ahead (later
        // on a slow machine), the download holds still at a full buffer.
        QWORD down = 0;
        // Counts as settled once the download position has not moved during a 400 ms wait. `down`
        // keeps the last value, so the check after ChannelPlay can see the download move on.
        QVERIFY(pollUntil(
            [&] {
                down = e().StreamGetFilePosition(h, FILEPOS_DOWNLOAD);
                QTest::qWait(400);
                return e().StreamGetFilePosition(h, FILEPOS_DOWNLOAD) == down;
            },
            5000));
        QVERIFY(fill() >= end * 3 / 4);
        QVERIFY(fill() <= end);
        // The server is held back too (once the sockets' buffers are full).
        QVERIFY(pollUntil(
            [&] {
                const auto sent = server_->audioBytesSent();
                QTest::qWait(300);
                return server_->audioBytesSent() == sent;
            },
            5000));
        // Playing takes audio out and lets the download go on.
        QVERIFY(e().ChannelPlay(h, 0));
        QVERIFY(
            pollUntil([&] { return e().StreamGetFilePosition(h, FILEPOS_DOWNLOAD) > down; }, 4000));
        // Even while playing and refilling, the buffer never holds more than its length.
        QVERIFY(e().StreamGetFilePosition(h, FILEPOS_DOWNLOAD) -
                    e().StreamGetFilePosition(h, FILEPOS_CURRENT) <=
                end);
    }

    void buffering_withBurst_endsInAMoment() {
        // 64 KiB (65536 bytes) at once is more than the 48000 bytes (60 % of 80000) the player
        // waits for, so buffering ends in well under 1.5 s.
        server_->setRoute("/radio", paced(StreamRoute::audio(mp3_), 16000, 64 * 1024));
        const auto t0 = std::chrono::steady_clock::now();
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        QVERIFY(bufferLikeThePlayer(e(), h, 100000) > 0);
        QVERIFY(e().Start());
        QVERIFY(e().ChannelPlay(h, 0));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0)
                            .count();
        QVERIFY2(ms < 1500, std::to_string(ms).c_str());
        // 4410 frames is 0.1 s at 44100 Hz.
        QVERIFY(pollUntil([&] { return e().nullOutput()->framesPlayed > 4410; }, 2000));
    }

    void buffering_realTimeTrickle_fillsAtStreamRate() {
        // No burst at all: 48000 bytes at 16000 B/s take about 3 s, less what the decoder has
        // already read, so between 1 s and 4.5 s.
        server_->setRoute("/radio", paced(StreamRoute::audio(mp3_), 16000));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        const auto t0 = std::chrono::steady_clock::now();
        QVERIFY(bufferLikeThePlayer(e(), h, 10000000) > 0);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0)
                            .count();
        // 60% of five seconds, less what the decoder took already.
        QVERIFY2(ms > 1000 && ms < 4500, std::to_string(ms).c_str());
    }

    void buffering_stalledServer_endsTheLoopAfterTheReadTimeout() {
        auto route = paced(StreamRoute::audio(mp3_), 16000);
        // The server goes silent after 20000 bytes, a quarter of the buffer and about 1.25 s of
        // audio, so the 60 % mark is never reached.
        route.stallAfter = 20000;
        server_->setRoute("/radio", route);
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        const auto t0 = std::chrono::steady_clock::now();
        int pct = 0;
        // After the 1500 ms read time-out the loop gives up and returns -1, with pct still below
        // 60 and ERROR_NOTAVAIL set.
        QCOMPARE(bufferLikeThePlayer(e(), h, 100000000, &pct), -1);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0)
                            .count();
        QVERIFY2(ms < 4000, std::to_string(ms).c_str());
        QVERIFY(pct < 60);
        QCOMPARE(e().ErrorGetCode(), ERROR_NOTAVAIL);
        // What did arrive still plays, then the channel ends.
        QVERIFY(e().Start());
        QVERIFY(e().ChannelPlay(h, 0));
        // The channel ends after playing what it has. An ended channel's level is all ones and
        // leaves ERROR_NOPLAY.
        QVERIFY(pollUntil([&] { return e().ChannelGetLevel(h) == 0xFFFFFFFFu; }, 5000));
        QCOMPARE(e().ErrorGetCode(), ERROR_NOPLAY);
        // More than 22050 frames (0.5 s) of the 1.25 s that arrived must have been played.
        QVERIFY(e().nullOutput()->framesPlayed > 44100 / 2);
    }

    void download_slowTrickle_endsAsTimedOut() {
        // After an 8000-byte burst only 300 B/s follow, far below the 16000 B/s the stream needs.
        // The engine ends the download within 6 s, after which FILEPOS_END reads kBad.
        server_->setRoute("/radio", paced(StreamRoute::audio(mp3_), 300, 8000));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        QVERIFY(pollUntil([&] { return e().StreamGetFilePosition(h, FILEPOS_END) == kBad; }, 6000));
    }

    // ------------------------------------------------------------ level and output

    void level_ofKnownTone_matchesItsAmplitudePerChannel() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        // Before play, after Stop and after ChannelStop the level is all ones, meaning not
        // playing; after Start it is a real level again.
        QCOMPARE(e().ChannelGetLevel(h), 0xFFFFFFFFu); // not playing yet
        QVERIFY(e().ChannelPlay(h, 0));
        QVERIFY(pollUntil([&] { return leftLevel(h) > 10000; }, 3000));
        // Lets the level settle on full tone before it is read.
        QTest::qWait(200);
        const double left = leftLevel(h), right = rightLevel(h);
        // Expected peaks are 16384 on the left (±1200) and 8192 on the right (±800), so the two
        // channels are read from the right halves of the packed value.
        QVERIFY2(std::abs(left - 16384) < 1200, std::to_string(left).c_str());
        QVERIFY2(std::abs(right - 8192) < 800, std::to_string(right).c_str());
        QVERIFY(e().Stop());
        QCOMPARE(e().ChannelGetLevel(h), 0xFFFFFFFFu);
        QVERIFY(e().Start());
        QVERIFY(e().ChannelGetLevel(h) != 0xFFFFFFFFu);
        QVERIFY(e().ChannelStop(h));
        QCOMPARE(e().ChannelGetLevel(h), 0xFFFFFFFFu);
    }

    void stop_pausesOutput_andStartResumes() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        QVERIFY(e().ChannelPlay(h, 0));
        auto* out = e().nullOutput();
        QVERIFY(pollUntil([&] { return out->framesPlayed > 4410; }, 2000));
        // Stop pauses the whole output. The 60 ms wait lets a block already handed to the output
        // finish before the frame count is taken.
        QVERIFY(e().Stop());
        QTest::qWait(60);
        const auto frozen = out->framesPlayed.load();
        QTest::qWait(300);
        // No frame is played during 300 ms of pause; after Start at least 4410 more must follow.
        QCOMPARE(out->framesPlayed.load(), frozen);
        QVERIFY(e().Start());
        QVERIFY(pollUntil([&] { return out->framesPlayed > frozen + 4410; }, 2000));
    }

    void output_keepsRealTime() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        auto* out = e().nullOutput();
        QVERIFY(e().ChannelPlay(h, 0));
        QVERIFY(pollUntil([&] { return out->framesPlayed > 0; }, 2000));
        const auto f0 = out->framesPlayed.load();
        QTest::qWait(1000);
        // Frames played during a 1000 ms wait, turned into seconds at 44100 frames per second; the
        // window is 0.8 s to 1.25 s.
        const double seconds = (out->framesPlayed.load() - f0) / 44100.0;
        QVERIFY2(seconds > 0.8 && seconds < 1.25, std::to_string(seconds).c_str());
    }

    void output_stalled_keepsMemoryBounded_andRecovers() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        auto* out = e().nullOutput();
        // A stalled output takes no audio, so the channel cannot drain the buffer. The check below
        // shows the download stops at one buffer length instead of piling up data.
        out->stalled = true;
        QVERIFY(e().ChannelPlay(h, 0));
        QTest::qWait(500);
        const QWORD end = e().StreamGetFilePosition(h, FILEPOS_END);
        QVERIFY(e().StreamGetFilePosition(h, FILEPOS_DOWNLOAD) -
                    e().StreamGetFilePosition(h, FILEPOS_CURRENT) <=
                end);
        out->stalled = false;
        // Once unstalled, over a second of audio (44100 frames) must play within 3 s.
        QVERIFY(pollUntil([&] { return out->framesPlayed > 44100; }, 3000));
    }

    void resampling_48kSource_playsTheSamePitch() {
        ToneShape fast;
        fast.sampleRate = 48000;
        const std::string file = AudioSamples::tone(SampleFormat::Mp3, fast);
        QVERIFY(!file.empty());
        server_->setRoute("/radio", StreamRoute::audio(file));
        std::vector<std::int16_t> captured;
        std::mutex m;
        // Runs on the output's thread, hence the mutex. Samples are interleaved stereo int16, two
        // per frame, and the capture stops growing after 44100 × 2 × 2 samples, i.e. 2 s at 44.1
        // kHz.
        e().nullOutput()->setCapture([&](const std::int16_t* p, std::size_t frames) {
            std::lock_guard lock(m);
            if (captured.size() < 44100 * 2 * 2)
                captured.insert(captured.end(), p, p + frames * 2);
        });
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        QVERIFY(e().ChannelPlay(h, 0));
        QVERIFY(pollUntil(
            [&] {
                std::lock_guard lock(m);
                return captured.size() >= 44100 * 2 * 2;
            },
            5000));
        // Cleared before `captured` and `m` leave scope, since the callback refers to both.
        e().nullOutput()->setCapture(nullptr);
        // Count rising zero crossings of the left channel over the second second.
        int crossings = 0;
        // Left samples sit at even indices. Starting at 44100 × 2 skips the first second; each
        // step from negative to non-negative is one rising crossing.
        for (std::size_t i = 44100 * 2 + 2; i < captured.size(); i += 2)
            if (captured[i - 2] < 0 && captured[i] >= 0)
                ++crossings;
        // The test takes about 1000 rising crossings per second as the tone's pitch at 44.1 kHz;
        // within 5, the 48 kHz source was resampled without a shift in pitch.
        QVERIFY2(std::abs(crossings - 1000) <= 5, std::to_string(crossings).c_str());
    }

    // ------------------------------------------------------------ formats

    void formats_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("contentType");
        // Whether the route repeats its file. Ogg and ASF rows play their file once; the stream
        // formats loop it.
        QTest::addColumn<bool>("loop");
        QTest::newRow("mp3") << int(SampleFormat::Mp3) << "audio/mpeg" << true;
        // An empty content type makes the engine find MP3 by looking at the bytes.
        QTest::newRow("mp3 unnamed type") << int(SampleFormat::Mp3) << "" << true;
        QTest::newRow("aac adts") << int(SampleFormat::Aac) << "audio/aacp" << true;
        QTest::newRow("wma in asf") << int(SampleFormat::Wma) << "video/x-ms-asf" << false;
        QTest::newRow("ogg vorbis") << int(SampleFormat::Vorbis) << "application/ogg" << false;
        QTest::newRow("ogg opus, 48 kHz") << int(SampleFormat::Opus) << "audio/ogg" << false;
        QTest::newRow("ogg flac") << int(SampleFormat::Flac) << "audio/ogg" << false;
    }
    void formats() {
        QFETCH(int, format);
        QFETCH(QString, contentType);
        QFETCH(bool, loop);
        const std::string file = AudioSamples::tone(static_cast<SampleFormat>(format));
        QVERIFY2(!file.empty(), AudioSamples::lastError().c_str());
        auto route = StreamRoute::audio(file);
        route.contentType = contentType.toStdString();
        route.loop = loop;
        server_->setRoute("/radio", route);
        const HSTREAM h = open("/radio");
        QVERIFY2(h, std::to_string(e().ErrorGetCode()).c_str());
        QVERIFY(e().ChannelPlay(h, 0));
        // The left level must land between 14000 and 19000 and the right near 8192, whatever the
        // container or codec.
        QVERIFY(pollUntil([&] { return leftLevel(h) > 14000 && leftLevel(h) < 19000; }, 4000));
        QVERIFY(std::abs(int(rightLevel(h)) - 8192) < 1500);
    }

    void oggTitles_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("metaint");
        // A metaint of 0 sends no ICY metadata, so titles come only from the Ogg comments. With
        // 8192 the ICY title is sent as well and must win, and an empty second title means no
        // change is expected.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("vorbis comments")
            << int(SampleFormat::Vorbis) << 0 << "Artist One - First Song"
            << "Second Song";
        QTest::newRow("opus comments") << int(SampleFormat::Opus) << 0 << "Artist One - First Song"
                                       << "Second Song";
        QTest::newRow("icy metadata wins over comments")
            << int(SampleFormat::Vorbis) << 8192 << "Icy Title"
            << "";
    }
    void oggTitles() {
        QFETCH(int, format);
        QFETCH(int, metaint);
        QFETCH(QString, first);
        // Two Ogg files back to back form a chained stream. The first has an artist, so its title
        // reads "Artist - Title"; the second has none, so only its title shows.
        QFETCH(QString, second);
        // Two streams chained, as a station's source starts one per song.
        ToneShape shape;
        shape.seconds = 3;
        const auto fmt = static_cast<SampleFormat>(format);
        const std::string a = AudioSamples::tone(fmt, shape, 128, "Artist One", "First Song");
        const std::string b = AudioSamples::tone(fmt, shape, 128, "", "Second Song");
        QVERIFY2(!a.empty() && !b.empty(), AudioSamples::lastError().c_str());
        const std::string bytesA = AudioSamples::readFile(a);
        folder_->write("chain.ogg", QByteArray::fromStdString(bytesA + AudioSamples::readFile(b)));
        // The third argument is the metadata interval; 0 sends no ICY blocks.
        auto route = StreamRoute::audio(folder_->file("chain.ogg").toStdString(), true, metaint);
        route.contentType = "audio/ogg";
        server_->setRoute("/radio", route);
        server_->setTitle("Icy Title");
        CallbackLog log;
        const HSTREAM h = open("/radio");
        QVERIFY2(h, std::to_string(e().ErrorGetCode()).c_str());
        QVERIFY(e().ChannelSetSync(h, SYNC_META, 0, &CallbackLog::sync, &log));
        auto title = [&] {
            return QString::fromStdString(streamTitle(e().ChannelGetTags(h, TAG_META)));
        };
        // The first title is known straight after open, before play.
        QVERIFY(pollUntil([&] { return title() == first; }, 2000));
        QVERIFY(e().ChannelPlay(h, 0));
        if (!second.isEmpty()) {
            QVERIFY2(pollUntil([&] { return title() == second; }, 6000), qPrintable(title()));
            QVERIFY(log.syncCalls >= 1);
        } else {
            // Well into the second stream, the station's title still stands.
            QVERIFY(pollUntil(
                [&] {
                    // Waits until the decoder is 4096 bytes into the second file, so its comments
                    // have been read, before checking that the ICY title still stands.
                    return e().StreamGetFilePosition(h, FILEPOS_CURRENT) > bytesA.size() + 4096;
                },
                6000));
            QTest::qWait(300);
            QCOMPARE(title(), first);
        }
    }

    void unknownFormats_failWithFileForm_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        // Four bodies that must each fail with ERROR_FILEFORM: an HTML page, 70000 bytes without
        // any Ogg page under an Ogg type, and HLS lists using an AES-128 key or byte ranges.
        // /radio is routed so that a named segment does exist.
        QTest::newRow("a web page")
            << QString("<html><body>%1</body></html>").arg(QString(3000, 'x')) << "text/html";
        QTest::newRow("no ogg inside") << QString(70000, 'z') << "audio/ogg";
        QTest::newRow("encrypted hls")
            << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n"
               "#EXTINF:2,\n/radio\n"
            << "application/vnd.apple.mpegurl";
        QTest::newRow("byte-range hls")
            << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n#EXT-X-BYTERANGE:5000@0\n"
               "/radio\n"
            << "application/vnd.apple.mpegurl";
    }
    void unknownFormats_failWithFileForm() {
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        server_->setRoute("/x",
                          StreamRoute::playlist(body.toStdString(), contentType.toStdString()));
        QCOMPARE(open("/x"), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEFORM);
    }

    // A body that probes as a playlist-like format FFmpeg could follow by
    // itself (icy-metaint keeps the engine's own playlist sniffing out of
    // the way): nothing it names is opened, neither a local file nor
    // another loopback server.
    void probedPlaylists_openNothingThemselves_data() {
        // At run time {other} becomes the second server's base URL.
        QTest::addColumn<QString>("body"); // {other}: the other server's address
        QTest::newRow("hls") << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                "#EXTINF:2,\n{other}/seg.ts\n#EXTINF:2,\nfile:///etc/passwd\n";
        QTest::newRow("concat") << "ffconcat version 1.0\nfile '{other}/seg.ts'\n"
                                   "file 'file:///etc/passwd'\n";
        // A name FFmpeg's concat takes as safe: a file beside the program.
        QTest::newRow("concat of a local file") << "ffconcat version 1.0\nfile 'local.mp3'\n";
    }
    void probedPlaylists_openNothingThemselves() {
        QFETCH(QString, body);
        StreamServer other;
        QVERIFY(other.start());
        other.setRoute("/seg.ts", StreamRoute::audio(mp3_, false, 0));
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(folder_->file("local.mp3"));
        QVERIFY(QFile::copy(QString::fromStdString(mp3_), folder_->file("local.mp3")));
        const QString file = folder_->file("probed.txt");
        folder_->write("probed.txt",
                       body.replace("{other}", QString::fromStdString(other.url(""))).toUtf8());
        // icy-metaint 8192 with a neutral content type and no looping, as the comment above says.
        // The open must fail with ERROR_FILEFORM, and the other server must see no request at all.
        StreamRoute route = StreamRoute::audio(file.toStdString(), true, 8192);
        route.contentType = "application/octet-stream";
        route.loop = false;
        server_->setRoute("/x", route);
        QCOMPARE(open("/x"), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEFORM);
        QCOMPARE(other.requests("/seg.ts"), 0);
    }

    // ------------------------------------------------------------ HLS

    // An ID3v2.4 tag with the artist and title frames (UTF-8), as HLS
    // packed audio carries its timed metadata.
    static std::string id3Tag(const std::string& artist, const std::string& title) {
        // ID3v2.4 sizes use seven bits per byte, 28 bits in all; for example 200 gives 0x00 0x00
        // 0x01 0x48.
        auto syncsafe = [](std::size_t n) {
            return std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F),
                               char((n >> 7) & 0x7F), char(n & 0x7F)};
        };
        // Frame ID, then a size counting the text plus one encoding byte, two zero flag bytes, the
        // encoding byte 0x03 (UTF-8), then the text.
        auto frame = [&](const char* id, const std::string& text) {
            return std::string(id) + syncsafe(text.size() + 1) + std::string(2, '\0') + '\x03' +
                   text;
        };
        const std::string frames = frame("TPE1", artist) + frame("TIT2", title);
        // "ID3", version 4, revision 0, flags 0; built with an explicit length because the literal
        // contains NUL bytes. The tag size counts the frames only, not this 10-byte header.
        return std::string("ID3\x04\0\0", 6) + syncsafe(frames.size()) + frames;
    }

    void hls_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("viaMaster");
        QTest::newRow("adts segments with id3 titles") << int(SegmentFormat::Adts) << false;
        QTest::newRow("mpeg-ts segments, master playlist") << int(SegmentFormat::Ts) << true;
        QTest::newRow("fragmented mp4 segments") << int(SegmentFormat::Fmp4) << false;
    }
    void hls() {
        QFETCH(int, format);
        QFETCH(bool, viaMaster);
        const auto fmt = static_cast<SegmentFormat>(format);
        const bool adts = fmt == SegmentFormat::Adts;
        const bool fmp4 = fmt == SegmentFormat::Fmp4;
        // One tone per segment, each segment 2 s long, so the played audio can be told apart
        // segment by segment.
        const std::vector<int> tones{500, 1000, 1500, 2000};
        const auto files = AudioSamples::segments(fmt, tones, 2);
        QVERIFY2(files.size() >= 4, AudioSamples::lastError().c_str());
        const std::string ext = adts ? ".aac" : fmp4 ? ".m4s" : ".ts";
        const std::string type = adts ? "audio/aac" : fmp4 ? "audio/mp4" : "video/mp2t";
        if (fmp4) {
            // The fMP4 init segment is taken from the same folder as the segments and served as
            // the init.mp4 the playlist names.
            const QString init =
                QFileInfo(QString::fromStdString(files[0])).dir().filePath("init.mp4");
            server_->setRoute(
                "/live/init.mp4",
                StreamRoute::playlist(AudioSamples::readFile(init.toStdString()), type));
        }
        for (int i = 0; i < 4; ++i) {
            std::string body = AudioSamples::readFile(files[i]);
            // Only segments 0 and 2 carry ID3 titles: the title is Part One from the start and
            // changes once, to Part Three, at segment 2.
            if (adts && i % 2 == 0)
                body = id3Tag("HLS Artist", i == 0 ? "Part One" : "Part Three") + body;
            server_->setRoute("/live/s" + std::to_string(i) + ext,
                              StreamRoute::playlist(body, type));
        }
        // A live list of three entries starting at `first`. media(0, false) names s0–s2; media(1,
        // true) names s1–s3 and ends. So s3 can only be found by reloading the list, while s1 and
        // s2, named twice, must still be fetched only once.
        auto media = [&](int first, bool ended) {
            std::string m =
                "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) +
                "\n";
            if (fmp4)
                m += "#EXT-X-MAP:URI=\"init.mp4\"\n";
            for (int i = first; i < first + 3; ++i)
                m += "#EXTINF:2.0,\ns" + std::to_string(i) + ext + "\n";
            return StreamRoute::playlist(m + (ended ? "#EXT-X-ENDLIST\n" : ""),
                                         "application/vnd.apple.mpegurl");
        };
        server_->setRoute("/live/index.m3u8", media(0, false));
        // Three variants, of which only live/index.m3u8 is routed; low.m3u8 and high.m3u8 must
        // never be requested.
        server_->setRoute("/master.m3u8",
                          StreamRoute::playlist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=48000\n"
                                                "low.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=140000\n"
                                                "live/index.m3u8\n"
                                                "#EXT-X-STREAM-INF:BANDWIDTH=320000\nhigh.m3u8\n",
                                                "application/vnd.apple.mpegurl"));
        // Collects every PCM frame the null output plays, for the gap and pitch checks at the end.
        PcmCapture capture(*e().nullOutput());
        CallbackLog log;
        const HSTREAM h = open(viaMaster ? "/master.m3u8" : "/live/index.m3u8");
        QVERIFY2(h, std::to_string(e().ErrorGetCode()).c_str());
        auto title = [&] { return streamTitle(e().ChannelGetTags(h, TAG_META)); };
        if (adts)
            QCOMPARE(title(), std::string("HLS Artist - Part One"));
        QVERIFY(e().ChannelSetSync(h, SYNC_META, 0, &CallbackLog::sync, &log));
        QVERIFY(e().ChannelPlay(h, 0));
        // ADTS recorded as it is into .m4a files, one per song (the second
        // begins with segment 2's title).
        const std::string parts = folder_->file("hls-%n.m4a").toStdString();
        // Recording runs only for ADTS; other formats leave rec at 0.
        const DWORD rec = adts ? e().Encode_StartFile(h, parts.c_str(), ENCODE_SONGS) : 0;
        QCOMPARE(rec != 0, adts);
        // The live playlist moves on by a segment, then ends.
        QVERIFY(pollUntil([&] { return server_->requests("/live/s2" + ext) == 1; }, 6000));
        server_->setRoute("/live/index.m3u8", media(1, true));
        // After #EXT-X-ENDLIST and the last segment the channel ends, and its level reads all
        // ones.
        QVERIFY(pollUntil([&] { return e().ChannelGetLevel(h) == 0xFFFFFFFFu; }, 15000));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(server_->requests("/live/s" + std::to_string(i) + ext), 1);
        QVERIFY(server_->requests("/live/index.m3u8") >= 2);
        QCOMPARE(server_->requests("/low.m3u8") + server_->requests("/high.m3u8"), 0);
        QCOMPARE(server_->requests("/live/init.mp4"), fmp4 ? 1 : 0);
        if (adts) {
            QCOMPARE(title(), std::string("HLS Artist - Part Three"));
            QCOMPARE(log.syncCalls.load(), 1);
            QVERIFY(e().Encode_Stop(rec));
            // song[0] holds the ADTS payloads of segments 0 and 1, song[1] those of segments 2 and
            // 3 (i / 2).
            QByteArray song[2];
            for (int i = 0; i < 4; ++i)
                song[i / 2] +=
                    adtsPayloads(QByteArray::fromStdString(AudioSamples::readFile(files[i])));
            for (int n = 0; n < 2; ++n) {
                const QString file = folder_->file(QString("hls-%1.m4a").arg(n + 1));
                QCOMPARE(decodeErrors(file), QString());
                // The station's frames: the first song's from the one heard
                // first, the second song's all, from its first one.
                const QByteArray kept = mediaPackets(file);
                // The first file starts at the first frame heard, so it is a tail of song[0] of
                // over 1000 bytes. The second starts at its title and matches song[1] exactly.
                QVERIFY(n == 0 ? kept.size() > 1000 && song[0].endsWith(kept) : kept == song[1]);
            }
        }
        // The four segments one after another, no gap between them.
        const QByteArray pcm = capture.pcm();
        const auto first = firstSoundMs(pcm);
        QVERIFY(first);
        // Milliseconds become a byte offset: ms × 44100 / 1000 frames, times 4 bytes per stereo
        // 16-bit frame. 7900 ms, just under the 8 s of four segments, is 348390 frames, or 1393560
        // bytes.
        const qint64 start = *first * 44100 / 1000 * 4;
        const QByteArray played = pcm.mid(start, 7900 * 44100 / 1000 * 4);
        QCOMPARE(played.size(), 7900 * 44100 / 1000 * 4);
        const auto gaps = findSilenceGaps(played, 20);
        QVERIFY2(gaps.isEmpty(), qPrintable(QString::number(gaps.value(0).startMs)));
        for (int i = 0; i < 4; ++i) {
            // Each tone is measured over 1000 ms starting 500 ms into its 2 s segment, away from
            // the joins.
            const int hz = toneHz(played, 2000 * i + 500, 1000);
            QVERIFY2(std::abs(hz - tones[i]) <= 10, qPrintable(QString::number(hz)));
        }
    }

    // ------------------------------------------------------------ https

    void https_withTheTestsAuthorityPlays_andAnotherIsRefused() {
        std::string error;
        QDir(folder_->path()).mkpath("trusted");
        QDir(folder_->path()).mkpath("other");
        // Two separate authorities. Only `trusted` signs the proxy's certificate.
        const auto trusted = TestCertificates::make(folder_->file("trusted").toStdString(), &error);
        QVERIFY2(trusted, error.c_str());
        const auto other = TestCertificates::make(folder_->file("other").toStdString(), &error);
        QVERIFY2(other, error.c_str());
        TlsProxy tls;
        // The TLS proxy sits in front of server_'s port, so https requests reach the same routes.
        QVERIFY(tls.start(*trusted, server_->port()));
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        // The playlist itself is fetched over https and names an https stream, so both opens have
        // to pass the check.
        server_->setRoute("/list.pls",
                          StreamRoute::playlist("[playlist]\nFile1=" + tls.url("/radio") + "\n"));
        // An https playlist naming an https stream.
        QVERIFY(e().SetConfigPtr(CONFIG_NET_CAFILE, trusted->caFile.c_str()));
        const HSTREAM h = e().StreamCreateURL(tls.url("/list.pls").c_str(), 0, 0, nullptr, nullptr);
        QVERIFY2(h, std::to_string(e().ErrorGetCode()).c_str());
        QVERIFY(e().ChannelPlay(h, 0));
        QVERIFY(pollUntil([&] { return leftLevel(h) > 10000; }, 3000));
        QVERIFY(e().StreamFree(h));
        // Neither another authority nor the system's store vouches for it.
        const int handshakes = tls.handshakes();
        // Neither the other authority nor no CA file (which leaves only the system store) accepts
        // the proxy: both opens fail with ERROR_SSL.
        for (const std::string& ca : {other->caFile, std::string()}) {
            QVERIFY(e().SetConfigPtr(CONFIG_NET_CAFILE, ca.empty() ? nullptr : ca.c_str()));
            QCOMPARE(e().StreamCreateURL(tls.url("/radio").c_str(), 0, 0, nullptr, nullptr), 0u);
            QCOMPARE(e().ErrorGetCode(), ERROR_SSL);
        }
        // Both new handshakes are refused and none completes. Only the first, trusted play ever
        // reached /radio.
        QCOMPARE(tls.handshakes(), handshakes);
        QCOMPARE(tls.refusedHandshakes(), 2);
        QCOMPARE(server_->requests("/radio"), 1);
    }

    // ------------------------------------------------------------ playlists

    void playlists_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens");
        QTest::newRow("pls") << "[playlist]\nNumberOfEntries=1\nFile1=/radio\n"
                             << "audio/x-scpls"
                             << "/list.pls" << true;
        // The first entry points at port 1, where the connection is refused, so the engine must go
        // on to File2.
        QTest::newRow("pls dead first entry")
            << "[playlist]\nFile1=http://127.0.0.1:1/dead\nFile2=/radio\n"
            << "audio/x-scpls"
            << "/a" << true;
        // The relative entry "radio" resolves against /list.m3u to /radio. The type text/plain
        // says nothing, so the .m3u extension must decide.
        QTest::newRow("m3u by extension") << "#EXTM3U\n#EXTINF:-1,Radio\nradio\n"
                                          << "text/plain"
                                          << "/list.m3u" << true;
        QTest::newRow("m3u relative") << "#EXTM3U\n/radio\n"
                                      << "audio/x-mpegurl"
                                      << "/list.m3u" << true;
        // A UTF-8 byte order mark and CRLF line ends must not stop the parser.
        QTest::newRow("m3u8") << "\xEF\xBB\xBF#EXTM3U\r\n/radio\r\n"
                              << "application/vnd.apple.mpegurl"
                              << "/x.m3u8" << true;
        QTest::newRow("asx") << "<ASX version=\"3.0\"><Entry><Ref HREF=\"/radio\"/></Entry></ASX>"
                             << "video/x-ms-asf"
                             << "/list.asx" << true;
        // No telling type and no extension: the body itself has to be recognised as PLS.
        QTest::newRow("sniffed pls") << "[playlist]\nFile1=/radio\n"
                                     << "text/plain"
                                     << "/listen" << true;
        // /inner.m3u is routed in the test body below and leads on to /radio.
        QTest::newRow("nested") << "[playlist]\nFile1=/inner.m3u\n"
                                << "audio/x-scpls"
                                << "/o.pls" << true;
        QTest::newRow("names itself") << "[playlist]\nFile1=/self.pls\n"
                                      << "audio/x-scpls"
                                      << "/self.pls" << false;
        QTest::newRow("empty") << "[playlist]\nNumberOfEntries=0\n"
                               << "audio/x-scpls"
                               << "/e.pls" << false;
        // No entry uses a scheme the engine opens, so nothing plays.
        QTest::newRow("only other schemes") << "#EXTM3U\nfile:///etc/passwd\nrtsp://x/y\n"
                                            << "audio/x-mpegurl"
                                            << "/f.m3u" << false;
    }
    void playlists() {
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(QString, path);
        QFETCH(bool, opens);
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        server_->setRoute("/inner.m3u",
                          StreamRoute::playlist("#EXTM3U\n/radio\n", "audio/x-mpegurl"));
        const std::string p = path.toStdString();
        server_->setRoute(p, StreamRoute::playlist(body.toStdString(), contentType.toStdString()));
        const auto t0 = std::chrono::steady_clock::now();
        const HSTREAM h =
            e().StreamCreateURL(server_->url(p).c_str(), 0, STREAM_STATUS, nullptr, nullptr);
        QCOMPARE(h != 0, opens);
        if (!opens) {
            QVERIFY(e().ErrorGetCode() != ERROR_OK);
            // Failing playlists must give up within 8 s, even the one that names itself.
            QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8));
        } else {
            QVERIFY(e().ChannelPlay(h, 0));
            QVERIFY(pollUntil([&] { return leftLevel(h) > 10000; }, 3000));
        }
    }

    void playlists_deeperThanThreeLevels_fail_andOffMeansNotFollowed() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        server_->setRoute("/d3.pls", StreamRoute::playlist("[playlist]\nFile1=/radio\n"));
        server_->setRoute("/d2.pls", StreamRoute::playlist("[playlist]\nFile1=/d3.pls\n"));
        server_->setRoute("/d1.pls", StreamRoute::playlist("[playlist]\nFile1=/d2.pls\n"));
        server_->setRoute("/d0.pls", StreamRoute::playlist("[playlist]\nFile1=/d1.pls\n"));
        // d1 → d2 → d3 → /radio opens; starting one level higher at d0 is refused with
        // ERROR_FILEFORM.
        QVERIFY(e().StreamCreateURL(server_->url("/d1.pls").c_str(), 0, 0, nullptr, nullptr));
        QCOMPARE(e().StreamCreateURL(server_->url("/d0.pls").c_str(), 0, 0, nullptr, nullptr), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEFORM);
        // With playlists off, even the one-level d3.pls is taken as a body that is no audio and
        // fails with ERROR_FILEFORM.
        e().SetConfig(CONFIG_NET_PLAYLIST, 0);
        QCOMPARE(e().StreamCreateURL(server_->url("/d3.pls").c_str(), 0, 0, nullptr, nullptr), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEFORM);
    }

    // ------------------------------------------------------------ redirects

    void redirects_fiveAreFollowed_sixAreNot() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        // r1 redirects to /radio and each rN to rN−1, so opening rN means N redirects: five are
        // followed, six give ERROR_FILEOPEN.
        for (int i = 1; i <= 6; ++i)
            server_->setRoute(
                "/r" + std::to_string(i),
                StreamRoute::redirect(i == 1 ? "/radio" : "/r" + std::to_string(i - 1)));
        QVERIFY(e().StreamCreateURL(server_->url("/r5").c_str(), 0, 0, nullptr, nullptr));
        QCOMPARE(e().StreamCreateURL(server_->url("/r6").c_str(), 0, 0, nullptr, nullptr), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEOPEN);
    }

    // ------------------------------------------------------------ bad servers

    void badServers_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("404") << int(StreamRoute::Kind::Body) << ERROR_FILEOPEN;
        QTest::newRow("no answer") << int(StreamRoute::Kind::Stall) << ERROR_TIMEOUT;
        QTest::newRow("endless header") << int(StreamRoute::Kind::EndlessHeader) << ERROR_FILEFORM;
        // -2 marks a case where any of three errors is accepted, as checked below.
        QTest::newRow("header line of megabytes") << int(StreamRoute::Kind::HugeHeaderLine) << -2;
        QTest::newRow("closes at once") << int(StreamRoute::Kind::CloseAtOnce) << ERROR_FILEOPEN;
    }
    void badServers() {
        QFETCH(int, kind);
        QFETCH(int, error);
        auto route = StreamRoute::fault(static_cast<StreamRoute::Kind>(kind));
        // The Body kind stands for a 404 answer here.
        if (route.kind == StreamRoute::Kind::Body)
            route = StreamRoute::error(404);
        server_->setRoute("/bad", route);
        const auto t0 = std::chrono::steady_clock::now();
        QCOMPARE(open("/bad"), 0u);
        const int code = e().ErrorGetCode();
        if (error == -2)
            QVERIFY(code == ERROR_FILEFORM || code == ERROR_FILEOPEN || code == ERROR_MEM);
        else
            QCOMPARE(code, error);
        // Connect time-out 3 s + read time-out 1.5 s bound every case.
        QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(6));
    }

    void refusedConnection_failsWithFileOpen() {
        StreamServer gone;
        QVERIFY(gone.start());
        const std::string url = gone.url("/radio");
        // Started and stopped, so its URL names a local port where nothing listens any more.
        gone.stop();
        QCOMPARE(e().StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEOPEN);
        // A scheme the engine does not speak fails with ERROR_FILEOPEN too.
        QCOMPARE(e().StreamCreateURL("ftp://127.0.0.1/x", 0, 0, nullptr, nullptr), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEOPEN);
        QCOMPARE(e().StreamCreateURL(nullptr, 0, 0, nullptr, nullptr), 0u);
    }

    // Random bytes, or a frame header followed by random bytes, under
    // each decoder's content type: never played as noise.
    void junkAudio_failsWithFileForm_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("framesFirst");
        QTest::newRow("MP3") << QByteArray("audio/mpeg") << false;
        QTest::newRow("AAC") << QByteArray("audio/aacp") << false;
        QTest::newRow("AAC, junk after a frame header") << QByteArray("audio/aacp") << true;
    }
    void junkAudio_failsWithFileForm() {
        QFETCH(QByteArray, contentType);
        QFETCH(bool, framesFirst);
        const std::string aac = AudioSamples::tone(SampleFormat::Aac);
        // AAC types get the AAC sample, everything else the MP3 one, so with framesFirst a real
        // header of that format comes first.
        auto route = StreamRoute::audio(contentType.startsWith("audio/aac") ? aac : mp3_);
        route.contentType = contentType.toStdString();
        route.junkAudio = true;
        // The first frame's header, then junk where its body would be.
        route.junkAfter = framesFirst ? 7 : 0;
        server_->setRoute("/junk", route);
        QCOMPARE(open("/junk"), 0u);
        QCOMPARE(e().ErrorGetCode(), ERROR_FILEFORM);
    }

    void lyingMetaint_data() {
        QTest::addColumn<QString>("header");
        // `sent` is the interval at which metadata blocks are really inserted: 0 sends none
        // whatever the header says. -1 sends junk blocks every 4000 bytes while the icy-metaint
        // header is empty.
        QTest::addColumn<int>("sent");
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("absurd") << "99999999999999" << 0;
        QTest::newRow("not a number") << "lots" << 0;
        QTest::newRow("says none, sends junk blocks") << "" << -1;
    }
    void lyingMetaint() {
        QFETCH(QString, header);
        QFETCH(int, sent);
        auto route = StreamRoute::audio(mp3_, true, sent == -1 ? 4000 : 0);
        route.metaintHeader = header.toStdString();
        route.junkMetadata = sent == -1;
        server_->setRoute("/radio", route);
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        QVERIFY(e().ChannelPlay(h, 0));
        // Whatever the header says, the audio must be read right: over a second plays and no title
        // appears.
        QVERIFY(pollUntil([&] { return e().nullOutput()->framesPlayed > 44100; }, 4000));
        QVERIFY(e().ChannelGetTags(h, TAG_META) == nullptr); // junk is no title
    }

    void dropMidStream_endsTheChannel() {
        auto route = StreamRoute::audio(mp3_);
        // The server closes the connection after 30000 bytes.
        route.dropAfter = 30000;
        server_->setRoute("/radio", route);
        CallbackLog log;
        const HSTREAM h = open("/radio", &log);
        QVERIFY(h);
        QVERIFY(e().ChannelPlay(h, 0));
        // The end of the download is reported once through the callback, after which FILEPOS_END
        // reads kBad.
        QVERIFY(pollUntil([&] { return log.endCalls == 1; }, 3000));
        QCOMPARE(e().StreamGetFilePosition(h, FILEPOS_END), kBad);
        QVERIFY(pollUntil([&] { return e().ChannelGetLevel(h) == 0xFFFFFFFFu; }, 5000));
        QVERIFY(e().StreamFree(h));
        // The handle is gone after the first StreamFree; a second one returns 0.
        QCOMPARE(e().StreamFree(h), 0);
    }

    // ------------------------------------------------------------ threads and teardown

    void free_duringAnOpening_returnsQuickly() {
        server_->setRoute("/stall", StreamRoute::fault(StreamRoute::Kind::Stall));
        // With a 15 s read time-out the opener would hang on the silent server; only Free can end
        // it early.
        e().SetConfig(CONFIG_NET_READTIMEOUT, 15000);
        // Starts at 1, so a 0 afterwards shows that open really returned failure.
        std::atomic<HSTREAM> result{1};
        std::atomic<int> code{0};
        std::thread opener([&] {
            result = open("/stall");
            code = e().ErrorGetCode();
        });
        QTest::qWait(300);
        const auto t0 = std::chrono::steady_clock::now();
        QVERIFY(e().Free());
        opener.join();
        // Free must cut the blocked opening short within 2 s. The opener then sees 0 and
        // ERROR_INIT, as after any Free.
        QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2));
        QCOMPARE(result.load(), 0u);
        QCOMPARE(code.load(), ERROR_INIT);
    }

    void freeingMidChunk_noCallbackFollowsOnceItBegan() {
        // Sixteen bytes of audio between metadata blocks: each chunk of the
        // download is split into many pieces, and freeing begins while one
        // piece is being handed on.
        server_->setRoute("/radio", StreamRoute::audio(mp3_, true, 16));
        struct Watch {
            std::atomic<int> pieces{0};
            std::atomic<bool> held{false};
            std::atomic<bool> freeing{false};
            std::atomic<int> late{0};
        };
        // On the heap: a callback after StreamFree returns reads freed
        // memory, which the sanitizer build reports.
        auto* watch = new Watch;
        const HSTREAM h = e().StreamCreateURL(
            server_->url("/radio").c_str(), 0, STREAM_STATUS,
            [](const void* buffer, DWORD length, void* user) {
                auto* w = static_cast<Watch*>(user);
                // Counted before the early return, so even a final call with no buffer after
                // freeing began counts as late.
                if (w->freeing)
                    ++w->late;
                // Only the 200th piece with data is held; every other call returns at once.
                if (!buffer || length == 0 || ++w->pieces != 200)
                    return;
                // Hold this piece until freeing has begun and has had
                // ample time to raise its stop flag.
                w->held = true;
                pollUntil([&] { return w->freeing.load(); }, 5000);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            },
            watch);
        QVERIFY(h);
        QVERIFY(pollUntil([&] { return watch->held.load(); }, 5000));
        // Set only while the 200th piece is held, so StreamFree starts in the middle of a
        // callback.
        watch->freeing = true;
        QVERIFY(e().StreamFree(h));
        // The held callback saw `freeing` as false on entry; any later call would have counted as
        // late.
        QCOMPARE(watch->late.load(), 0);
        delete watch;
        QTest::qWait(300); // room for a late callback to touch freed memory
    }

    void manyThreads_openPlayAndFreeAtOnce() {
        server_->setRoute("/radio", StreamRoute::audio(mp3_));
        server_->setRoute("/bad", StreamRoute::error(404));
        std::atomic<int> opened{0};
        std::vector<std::thread> threads;
        // Threads 1 and 3 open /radio and 0 and 2 get a 404. Four threads with five rounds each
        // give exactly 10 opens, while Stop and Start on the shared engine run in between.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    const HSTREAM h = open(t % 2 ? "/radio" : "/bad");
                    if (!h)
                        continue;
                    ++opened;
                    e().ChannelPlay(h, 0);
                    e().ChannelGetLevel(h);
                    e().StreamGetFilePosition(h, FILEPOS_CURRENT);
                    e().Stop();
                    e().Start();
                    e().StreamFree(h);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        // Every open of /radio must succeed despite the other threads' calls.
        QCOMPARE(opened.load(), 10);
    }

    void freeFromTheSyncCallback_doesNotDeadlock() {
        // The same pacing as in the titles test, so the change to "Next" is heard about 2.5 s
        // after it is set.
        server_->setRoute("/radio", paced(StreamRoute::audio(mp3_, true, 2000), 16000, 40000));
        const HSTREAM h = open("/radio");
        QVERIFY(h);
        struct Ctx {
            Engine* e;
            std::atomic<int> freed{0};
        } ctx{engine_.get()};
        QVERIFY(e().ChannelSetSync(
            h, SYNC_META, 0,
            [](HSYNC, DWORD ch, DWORD, void* u) {
                auto* c = static_cast<Ctx*>(u);
                // The channel frees itself from inside its own sync; a deadlock would leave
                // `freed` at 0 until the poll runs out.
                if (c->e->StreamFree(ch))
                    ++c->freed;
            },
            &ctx));
        QVERIFY(e().ChannelPlay(h, 0));
        server_->setTitle("Next");
        QVERIFY(pollUntil([&] { return ctx.freed == 1; }, 4000));
        // The freed handle is no longer valid, so ChannelPlay returns 0.
        QCOMPARE(e().ChannelPlay(h, 0), 0);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(EngineStreamsTest)
#include "tst_engine_streams.moc"
