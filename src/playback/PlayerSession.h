#pragma once
// The player's state in one place: the current station, the song title,
// the Add-station window's test URL, whether a station is opened or plays,
// reconnects or is recorded, the stream opener and the recorder, and the
// two timers of the automatic split. The windows show this state and change
// it through here; every change is announced by a signal, and setting a
// value the session already has announces nothing.
//
// User-interface thread only, but currentStream(), which the stream
// opener's workers write.

#include "common/Timer.h"
#include "playback/StreamOpener.h"
#include "recording/Recorder.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tolvane::engine {
class Engine;
}

namespace tolvane::playback {

// The station being played or about to be: its stream URL, name, website
// and the `charset` key of its catalog record (empty: the guess).
struct CurrentStation {
    QString streaming;
    QString name;
    QString website;
    QString charset;
};

class PlayerSession : public QObject {
    Q_OBJECT
public:
    explicit PlayerSession(engine::Engine& engine, QObject* parent = nullptr);
    ~PlayerSession() override;

    engine::Engine& engine() { return engine_; }

    // --- CurrentStation ---------------------------------------------------
    const CurrentStation& currentStation() const { return station_; }
    void setCurrentStation(const CurrentStation& station);
    void setStationUrl(const QString& url);
    void setStationName(const QString& name);
    void setStationWebsite(const QString& website);
    void setStationCharset(const QString& charset);

    // --- SongTitle and TestStreamUrl --------------------------------------
    QString SongTitle() const { return songTitle_; }
    // Only a different title is a song change (songTitleChanged).
    void setSongTitle(const QString& title);
    // The URL the Add-station window or the directory asks Run to open in
    // place of the current station's; empty otherwise.
    QString TestStreamUrl() const { return testStreamUrl_; }
    void setTestStreamUrl(const QString& url);
    // What a test of TestStreamUrl found about its bitrate, for the window
    // that asked for the test.
    void reportTestBitrate(const QString& bitrate) { emit testBitrateFound(bitrate); }

    // --- Playing and reconnecting -----------------------------------------
    // From the start of an opening until the stop command or a failed
    // opening.
    bool isPlaying() const { return playing_; }
    void setPlaying(bool playing);
    // While the stream opener reconnects a station that dropped.
    bool isReconnecting() const { return reconnecting_; }
    // Returns whether the state changed.
    bool setReconnecting(bool reconnecting);

    // --- The stream opener ------------------------------------------------
    // The engine handle of the stream opened last. Written by the opener's
    // workers.
    std::uint32_t currentStream() const { return currentStream_.load(); }
    // Makes the stream opener; its workers act through `actions`, posted
    // to `window` (on the user-interface thread).
    void startOpener(QObject* window, WindowActions actions);
    StreamOpener& streamOpener() { return *opener_; }
    // Closes the stream opener, frees the engine (the one place that does)
    // and then waits at most `timeoutMs` for the opener's workers.
    void shutdown(int timeoutMs);
    // What the engine keeps of the song heard, for a recording from its
    // start (in the station's own format: the station's own frames).
    void keepSongForRecording(bool fromStart, bool stationFormat);

    // --- Recording --------------------------------------------------------
    // Whether the record command records: set when a recording starts,
    // cleared when it stops or its encoder ended by itself.
    bool isRecording() const { return recording_; }
    void setRecording(bool recording);
    recording::Recorder& recorder();
    // The song title when the running recording started: its file's name.
    QString recordingTitle() const { return recordingTitle_; }
    void setRecordingTitle(const QString& title);
    // A reconnect put stream `to` in place of `from` after `silentMs` of
    // silence. True when nothing more is to be done: no recording of `from`
    // runs, or a gap up to reconnectGapLimitMs() was carried over in the same
    // file. False: the recording is to be filed and started anew.
    bool carryRecording(std::uint32_t from, std::uint32_t to, qint64 silentMs);
    // The longest gap a recording is carried across; tests shorten it.
    qint64 reconnectGapLimitMs() const { return reconnectGapLimitMs_; }
    void setReconnectGapLimitMs(qint64 ms) { reconnectGapLimitMs_ = ms; }

    // --- The automatic split ----------------------------------------------
    // Timer4 presses the record command to end the song's recording,
    // Timer6 presses it again to start the next song's.
    tolvane::Timer& splitStop() { return splitStop_; }
    tolvane::Timer& splitRestart() { return splitRestart_; }
    // At a song change: arms the split of a running recording with the
    // settings' delays in seconds (a delay that is no whole number throws
    // ConvertError). A recording cut at songs by the engine needs no delays.
    void armSplit(const QString& separate, const QString& interval, const QString& interval2);
    // Drops the split's pending presses.
    void dropSplit();

signals:
    void currentStationChanged();
    void songTitleChanged(const QString& title);
    void testStreamUrlChanged(const QString& url);
    void testBitrateFound(const QString& bitrate);
    void playingChanged(bool playing);
    void recordingChanged(bool recording);
    void recordingTitleChanged(const QString& title);

private:
    void changeStation(QString CurrentStation::*field, const QString& value);

    engine::Engine& engine_;
    CurrentStation station_;
    QString songTitle_;
    QString testStreamUrl_;
    QString recordingTitle_;
    bool playing_ = false;
    bool reconnecting_ = false;
    bool recording_ = false;
    qint64 reconnectGapLimitMs_ = 10000;
    std::atomic<std::uint32_t> currentStream_{0};
    std::unique_ptr<StreamOpener> opener_;
    std::unique_ptr<recording::Recorder> recorder_;
    tolvane::Timer splitStop_;
    tolvane::Timer splitRestart_;
};

} // namespace tolvane::playback
