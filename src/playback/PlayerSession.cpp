/*
 * Keeps the player's shared state and announces each real change through a signal, so setting a
 * value the session already holds stays silent. Station fields go through one member-pointer
 * helper. The engine, the stream opener and the recorder are reached only through this session.
 * Shutdown closes the opener before freeing the engine, and reconnects and song changes decide
 * here whether a running recording continues or splits.
 */
#include "PlayerSession.h"

#include "playback/engine/Engine.h"
#include "recording/SongSplit.h"

namespace tolvane::playback {

// Both split timers start with interval 0; armSplit gives them their delays before the stop timer
// starts.
PlayerSession::PlayerSession(engine::Engine& engine, QObject* parent)
    : QObject(parent), engine_(engine), splitStop_(QStringLiteral("Timer4"), 0, this),
      splitRestart_(QStringLiteral("Timer6"), 0, this) {}

PlayerSession::~PlayerSession() = default;

// Shared by the four single-field station setters: the pointer-to-member picks the field, so the
// compare-then-emit rule lives in one place.
void PlayerSession::changeStation(QString CurrentStation::*field, const QString& value) {
    if (station_.*field == value)
        return;
    station_.*field = value;
    emit currentStationChanged();
}

// The whole station is always stored, but at most one signal is sent, even when several fields
// differ.
void PlayerSession::setCurrentStation(const CurrentStation& station) {
    // One announcement for the whole station.
    const bool changed = station_.streaming != station.streaming || station_.name != station.name ||
                         station_.website != station.website || station_.charset != station.charset;
    station_ = station;
    if (changed)
        emit currentStationChanged();
}

void PlayerSession::setStationUrl(const QString& url) {
    changeStation(&CurrentStation::streaming, url);
}

void PlayerSession::setStationName(const QString& name) {
    changeStation(&CurrentStation::name, name);
}

void PlayerSession::setStationWebsite(const QString& website) {
    changeStation(&CurrentStation::website, website);
}

void PlayerSession::setStationCharset(const QString& charset) {
    changeStation(&CurrentStation::charset, charset);
}

void PlayerSession::setSongTitle(const QString& title) {
    if (songTitle_ == title)
        return;
    songTitle_ = title;
    emit songTitleChanged(title);
}

void PlayerSession::setTestStreamUrl(const QString& url) {
    if (testStreamUrl_ == url)
        return;
    testStreamUrl_ = url;
    emit testStreamUrlChanged(url);
}

void PlayerSession::setPlaying(bool playing) {
    if (playing_ == playing)
        return;
    playing_ = playing;
    emit playingChanged(playing);
}

bool PlayerSession::setReconnecting(bool reconnecting) {
    // std::exchange yields the old value, so going from false to true returns true and setting
    // true again returns false.
    return std::exchange(reconnecting_, reconnecting) != reconnecting;
}

void PlayerSession::startOpener(QObject* window, WindowActions actions) {
    opener_ = std::make_unique<StreamOpener>(engine_, currentStream_, window, std::move(actions));
}

void PlayerSession::shutdown(int timeoutMs) {
    // Workers waiting on the window return at once; freeing the engine ends
    // the connections under way, so the workers inside it return too.
    if (opener_)
        opener_->close();
    // Must come after close(): the closed opener no longer frees streams, so the engine's release
    // cannot race a worker's StreamFree.
    engine_.Free();
    if (opener_)
        opener_->shutdown(timeoutMs);
}

void PlayerSession::keepSongForRecording(bool fromStart, bool stationFormat) {
    engine::DWORD kept = 0;
    if (fromStart)
        kept = stationFormat ? engine::SONG_BUFFER_OWN_FORMAT : 1;
    engine_.SetConfig(engine::CONFIG_SONG_BUFFER, kept);
}

void PlayerSession::setRecording(bool recording) {
    if (recording_ == recording)
        return;
    recording_ = recording;
    emit recordingChanged(recording);
}

recording::Recorder& PlayerSession::recorder() {
    // Created on first use, including from carryRecording or armSplit.
    if (!recorder_)
        recorder_ = std::make_unique<recording::Recorder>(engine_);
    return *recorder_;
}

void PlayerSession::setRecordingTitle(const QString& title) {
    if (recordingTitle_ == title)
        return;
    recordingTitle_ = title;
    emit recordingTitleChanged(title);
}

bool PlayerSession::carryRecording(std::uint32_t from, std::uint32_t to, qint64 silentMs) {
    if (!recording_ || recorder().stream() != from)
        return true;
    // A short gap is carried over: the file goes on with the station's
    // audio as it comes back.
    return silentMs <= reconnectGapLimitMs_ && recorder().moveTo(to);
}

void PlayerSession::armSplit(const QString& separate, const QString& interval,
                             const QString& interval2) {
    // Returns early unless splitArms allows it, and also when the recorder already cuts at songs.
    if (!recording::splitArms(recording_, separate) || recorder().cutsAtSongs())
        return;
    splitStop_.setInterval(recording::splitDelayMs(interval));
    splitRestart_.setInterval(recording::splitDelayMs(interval2));
    // Only the stop timer starts here; the restart timer just gets its interval.
    splitStop_.start();
}

void PlayerSession::dropSplit() {
    splitStop_.stop();
    splitRestart_.stop();
}

} // namespace tolvane::playback
