/*
 * Puts the player on the session bus through two adaptors that are children of the Mpris object,
 * and every property read and method call of the adaptors is forwarded to it. Mpris reads its
 * answers from the main window and its PlayerSession at the moment each one is asked. It drives
 * the player by triggering the window's actions or buttons by object name. Changes in the session,
 * the song picture, the volume slider and the station list all restart a zero-interval single-shot
 * timer. A burst of changes therefore yields one refresh, which compares the properties with those
 * last sent and emits a single PropertiesChanged.
 */
#include "Mpris.h"

#include "StationListView.h"
#include "TForm1.h"
#include "catalog/Catalog.h"
#include "common/Errors.h"
#include "playback/NowPlaying.h"
#include "playback/PlayerSession.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSlider>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// The desktop entry the program installs (packaging/), without ".desktop".
const QString DesktopEntryName = QStringLiteral("org.tolvane.Tolvane");
// Track ids are this prefix plus the running track number, for example ".../track/3".
const QString TrackPathPrefix = QStringLiteral("/org/tolvane/Tolvane/track/");

// A session bus this process can reach without starting one: libdbus would
// otherwise launch a bus of its own for an X display ("autolaunch"), which
// outlives the player.
bool sessionBusPresent() {
    // An address in the environment counts as a bus without being checked.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // For example, with XDG_RUNTIME_DIR set to /run/user/1000, the socket looked for is
    // /run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

// org.mpris.MediaPlayer2: the player as an application.
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    // Parented to the Mpris object, so the adaptor is deleted with it. Its properties and public
    // slots become the interface's members.
    explicit MprisRoot(Mpris* player) : QDBusAbstractAdaptor(player), player_(player) {}
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    // With no track list offered, clients do not look for the TrackList interface.
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tolvane"); }
    QString desktopEntry() const { return DesktopEntryName; }
    // Serves both SupportedUriSchemes and SupportedMimeTypes, keeping both empty since OpenUri
    // does nothing.
    QStringList none() const { return {}; }

public slots:
    void Raise() { player_->raise(); }
    // The quit is delayed in Mpris::quit, so this call's reply is still sent.
    void Quit() { player_->quit(); }

private:
    Mpris* player_;
};

// org.mpris.MediaPlayer2.Player: playback of the current station.
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayer(Mpris* player) : QDBusAbstractAdaptor(player), player_(player) {}
    QString playbackStatus() const { return player_->playbackStatus(); }
    // Backs Rate, MinimumRate and MaximumRate alike, so clients see a fixed rate of 1.
    double rate() const { return 1.0; }
    void setRate(double) {} // a live stream plays at its own pace
    QVariantMap metadata() const { return player_->metadata(); }
    double volume() const { return player_->volume(); }
    void setVolume(double volume) { player_->setVolume(volume); }
    // In microseconds, as computed by Mpris::position.
    qlonglong position() const { return player_->position(); }
    bool canGoNext() const { return player_->canGoNext(); }
    bool canGoPrevious() const { return player_->canGoPrevious(); }
    bool canPlay() const { return player_->canPlay(); }
    // Backs CanPause and CanControl; no() backs CanSeek, which matches Seek and SetPosition doing
    // nothing.
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Play() { player_->play(); }
    void Pause() { player_->pause(); }
    void PlayPause() { player_->playPause(); }
    void Stop() { player_->stop(); }
    void Next() { player_->next(); }
    void Previous() { player_->previous(); }
    // A live stream has no position to go to.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    Mpris* player_;
};

Mpris::Mpris(TForm1& form, QObject* parent)
    : QObject(parent), form_(form), session_(form.session()) {
    // A single-shot timer with zero interval: each start() while a run is pending restarts it, so
    // all the changes of one turn of the event loop end in one refresh.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { runGuarded([this] { refresh(); }); });
}

Mpris::~Mpris() {
    // When start() took no name, there is nothing registered to undo.
    if (service_.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(ObjectPath));
    bus.unregisterService(service_);
}

bool Mpris::start() {
    if (!sessionBusPresent())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection can exist yet fail to connect; then nothing is registered.
    if (!bus.isConnected())
        return false;
    // Both adaptors are children of this object, and ExportAdaptors publishes them at ObjectPath.
    new MprisRoot(this);
    new MprisPlayer(this);
    if (!bus.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    // A second player keeps the first one's name free, as the media player
    // interface asks: it takes one with its process number.
    QString name = QString::fromLatin1(ServiceName);
    // For example, if the plain name is taken and the process number is 4242, the name tried is
    // "org.mpris.MediaPlayer2.tolvane.instance4242". If that fails as well, the object is
    // unregistered again and start fails.
    if (!bus.registerService(name)) {
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(QString::fromLatin1(ObjectPath));
            return false;
        }
    }
    service_ = name;

    // Every source below only schedules a refresh, so changes are gathered.
    auto changed = [this] { scheduleRefresh(); };
    connect(&session_, &playback::PlayerSession::playingChanged, this, changed);
    connect(&session_, &playback::PlayerSession::currentStationChanged, this, changed);
    connect(&session_, &playback::PlayerSession::songTitleChanged, this, changed);
    // The picture is copied before the refresh is scheduled, so the refresh sees the new
    // pictureUrl_.
    connect(&form_, &TForm1::songPictureChanged, this, [this] {
        takeSongPicture();
        scheduleRefresh();
    });
    connect(form_.TrackBar1, &QSlider::valueChanged, this, changed);
    StationListView* list = form_.ListView1;
    // Selection and row changes can alter CanGoNext, CanGoPrevious and CanPlay.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, changed);
    connect(list->model(), &QAbstractItemModel::modelReset, this, changed);
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(list->model(), &QAbstractItemModel::rowsRemoved, this, changed);
    // Changes are told from here on.
    sent_ = changingProperties();
    // Must follow the snapshot: metadata(), called inside changingProperties, may advance track_,
    // and this key has to include that new number or the first refresh would report a change that
    // did not happen.
    sentMetadataKey_ = QString::number(track_) + u'\n' + pictureUrl_;
    return true;
}

// --- Properties ------------------------------------------------------------------

QString Mpris::playbackStatus() const {
    // Only "Playing" and "Stopped" are reported, never "Paused", since pausing stops.
    return session_.isPlaying() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap Mpris::metadata() const {
    const QString station = session_.currentStation().name;
    const QString title = session_.SongTitle();
    // With neither a station nor a title, the metadata is empty.
    if (station.isEmpty() && title.isEmpty())
        return {};
    const QString key = station + u'\n' + title;
    // The track number advances whenever the station or the title changes. For example, station
    // "Radio" with title "X" gives the key "Radio\nX"; when the title becomes "Y", the number goes
    // from 1 to 2. The fields are mutable because this read updates them.
    if (key != trackKey_) {
        trackKey_ = key;
        ++track_;
    }
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(TrackPathPrefix + QString::number(track_))));
    // "Artist - Song" as the stations send it; a title without a dash is
    // the song's alone, and before any title the station names what plays.
    const playback::ArtistSong parts = playback::splitArtistSong(title);
    const QString artist = parts.artist.trimmed();
    const QString song = parts.song.trimmed();
    // For example, the title "Band - Tune" on station "Radio" gives xesam:title "Tune",
    // xesam:artist ["Band"] and xesam:album "Radio". With no title yet, the song part is empty and
    // the station name becomes the title.
    map.insert(QStringLiteral("xesam:title"), song.isEmpty() ? station : song);
    if (!artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{artist});
    if (!station.isEmpty())
        map.insert(QStringLiteral("xesam:album"), station);
    if (!pictureUrl_.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), pictureUrl_);
    return map;
}

double Mpris::volume() const {
    const QSlider* bar = form_.TrackBar1;
    // Maps the slider's range onto 0..1. For example, with a range of 0..100, the value 25 gives
    // 0.25.
    return double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
}

void Mpris::setVolume(double volume) {
    // NaN and infinite values are ignored, as are all requests while the window is closing.
    if (form_.closing() || !std::isfinite(volume))
        return;
    // Through the bar, as the user's drag: its change handling sets the
    // master volume.
    QSlider* bar = form_.TrackBar1;
    const double share = std::clamp(volume, 0.0, 1.0);
    // Values outside 0..1 are clamped first. For example, 0.333 on a 0..100 bar gives lround(33.3)
    // = 33. setValue emits valueChanged, which both runs the bar's handler and schedules a
    // refresh.
    bar->setValue(bar->minimum() + int(std::lround(share * (bar->maximum() - bar->minimum()))));
}

qlonglong Mpris::position() const {
    // The clock counts the time since the song began.
    const qlonglong seconds =
        (qlonglong{form_.ClockHours} * 60 + form_.ClockMinutes) * 60 + form_.ClockSeconds;
    return session_.isPlaying() ? seconds * 1000000 : 0;
}

bool Mpris::canGoNext() const {
    const StationListView* list = form_.ListView1;
    // Both checks need a working catalog and a neighbouring row from the catalog's step rules,
    // starting from the selected row (-1 when none is selected).
    return catalog::workingCatalogExists() &&
           catalog::nextStationRow(list->selectedRow(), list->rowCount()).has_value();
}

bool Mpris::canGoPrevious() const {
    const StationListView* list = form_.ListView1;
    return catalog::workingCatalogExists() &&
           catalog::previousStationRow(list->selectedRow(), list->rowCount()).has_value();
}

bool Mpris::canPlay() const {
    // "play" plays the selected row, or else the current station.
    return (form_.ListView1->selectedRow() >= 0 && catalog::workingCatalogExists()) ||
           !session_.currentStation().streaming.isEmpty();
}

// --- Methods --------------------------------------------------------------------

void Mpris::trigger(const char* name) {
    // No command runs while the window is closing.
    if (form_.closing())
        return;
    const QString objectName = QString::fromLatin1(name);
    // An action of that name is looked for first, then a button. If neither exists, nothing
    // happens.
    if (auto* action = form_.findChild<QAction*>(objectName))
        action->trigger();
    else if (auto* button = form_.findChild<QAbstractButton*>(objectName))
        button->click();
}

void Mpris::play() {
    // Play acts only when stopped and when something can be played, so a Play while playing does
    // nothing.
    if (!session_.isPlaying() && canPlay())
        trigger("Play1"); // the tray menu's "&Play", the "play" button's handler
}

void Mpris::pause() {
    // A live stream cannot wait: pausing stops it.
    stop();
}

void Mpris::playPause() {
    if (session_.isPlaying())
        pause();
    else
        play();
}

void Mpris::stop() {
    // Acts only while playing, so Pause or Stop when already stopped does nothing.
    if (session_.isPlaying())
        trigger("Stop1"); // the tray menu's "&Stop"
}

void Mpris::next() {
    // Reaches whatever action or button of the window carries this object name.
    trigger("next");
}

void Mpris::previous() {
    trigger("SpeedButton3");
}

void Mpris::raise() {
    // While the window is closing, a raise is ignored.
    if (!form_.closing())
        runGuarded([this] { form_.ShowFromTray(); });
}

void Mpris::quit() {
    // After the reply has gone: quitting ends the event loop.
    QTimer::singleShot(0, this, [this] { trigger("Exit1"); });
}

// --- Changes --------------------------------------------------------------------------

void Mpris::scheduleRefresh() {
    refreshTimer_.start();
}

QVariantMap Mpris::changingProperties() const {
    // Position is left out: it advances with the clock and is read when asked.
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
        {QStringLiteral("CanPlay"), canPlay()},
    };
}

void Mpris::refresh() {
    // Before start() has taken a name there is no bus object to speak for.
    if (service_.isEmpty())
        return;
    const QVariantMap now = changingProperties();
    // The metadata's track number and picture stand for all of it.
    const QString metadataKey = QString::number(track_) + u'\n' + pictureUrl_;
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const bool differs = it.key() == QLatin1String("Metadata")
                                 ? metadataKey != sentMetadataKey_
                                 : sent_.value(it.key()) != it.value();
        if (differs)
            changed.insert(it.key(), it.value());
    }
    // The baseline is updated even when nothing differs.
    sent_ = now;
    sentMetadataKey_ = metadataKey;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are the interface's name, the changed properties, and an empty list of
    // invalidated properties.
    signal << QString::fromLatin1(PlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void Mpris::takeSongPicture() {
    // The previous copy is deleted first, so at most one picture is kept. The stored URL is turned
    // back into a local path to find it.
    if (!pictureUrl_.isEmpty())
        QFile::remove(QUrl(pictureUrl_).toLocalFile());
    pictureUrl_.clear();
    const QString file = form_.songPictureFile();
    if (file.isEmpty())
        return;
    // The temporary directory is made on the first picture, and QTemporaryDir removes it with its
    // files when pictures_ goes.
    if (!pictures_)
        pictures_ = std::make_unique<QTemporaryDir>();
    if (!pictures_->isValid())
        return;
    // The counter gives each copy a new name: song-1.jpg, song-2.jpg, and so on. If the copy
    // fails, pictureUrl_ stays empty and no artUrl is sent.
    const QString copy = pictures_->filePath(QStringLiteral("song-%1.jpg").arg(++pictureCount_));
    if (QFile::copy(file, copy))
        pictureUrl_ = QUrl::fromLocalFile(copy).toString();
}

} // namespace tolvane

#include "Mpris.moc"
