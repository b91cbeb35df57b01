/*
 * Implements the main window: it builds the controls, timers, commands, menus and tray icon, and
 * routes every user event to the window's handlers through runGuarded. The constructor builds
 * these in a fixed order and then runs FormCreate, whose result is kept in created_; the
 * destructor runs FormDestroy only if creation succeeded and the destroy step has not already run.
 * Commands come from one static table as QActions on sPanel6, and are found by name or by Command
 * value by the menus, Application and Mpris. The other windows arrive later through setForms, so
 * the menu entries that show them check for null. A filter lets the window's shortcuts win over
 * focused controls.
 */
#include "TForm1.h"

#include "Accessibility.h"
#include "Forms.h"
#include "StationListView.h"
#include "common/Errors.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "online/Pictures.h"
#include "online/TForm10.h"
#include "online/TForm6.h"
#include "online/TForm7.h"
#include "online/TForm9.h"
#include "online/WebService.h"
#include "playback/SleepTimer.h"
#include "playback/engine/Engine.h"
#include "recording/Recorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// The window's menu shortcuts win over whatever control has the focus: a
// line edit, list or combo box would otherwise keep keys such as Ctrl+E or
// Ctrl+D (end of line, delete) for itself. Installed on the application so
// that every control of the window, present or added later, is covered.
class ShortcutKeeper : public QObject {
public:
    // Parented to the window, so the filter goes with it. Installed on qApp, it sees the events of
    // every object.
    explicit ShortcutKeeper(QMainWindow* window) : QObject(window), window_(window) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only shortcut overrides sent to widgets are of interest.
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        // Widgets of other top-level windows are left alone.
        if (static_cast<QWidget*>(watched)->window() != window_)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        // Only enabled actions added to the window itself count. For example, Ctrl+E in a line
        // edit matches the Exit1 action.
        for (const QAction* a : window_->actions()) {
            if (a->isEnabled() && a->shortcuts().contains(pressed)) {
                // Left unaccepted, the key goes on to the window's shortcut.
                event->ignore();
                // Returning true keeps the override from the widget, so it cannot accept the key
                // for itself.
                return true;
            }
        }
        return false;
    }

private:
    QMainWindow* window_;
};

} // namespace

TForm1::TForm1(engine::Engine& engine, QWidget* parent)
    : QMainWindow(parent), engine_(engine),
      session_(std::make_unique<playback::PlayerSession>(engine)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane"));
    // Fixed single border with system menu and minimize box, no maximize box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Each step uses what the ones before it made: commands attach to sPanel6 from the layout, and
    // connectControls wires up controls and popup menus that already exist.
    buildLayout();
    buildTimers();
    buildCommands();
    buildMenus();
    new ShortcutKeeper(this);
    connectControls();
    mirrorSession();
    startPlayback();
    // Not resizable: the window keeps the size of its panels and menu.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // These are defaults; Application may replace IsConnected after construction.
    IsConnected = [] { return ::tolvane::IsConnected(); };
    SystemTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Application drops the window when this returns false.
    created_ = FormCreate();
}

TForm1::~TForm1() {
    // Application resets the window, so this destructor is where FormDestroy normally runs.
    if (created_ && !destroyed_)
        FormDestroy();
}

void TForm1::buildTimers() {
    // Each row holds the slot to fill, an object name (null for a timer the session owns), an
    // interval in ms, and the tick handler.
    struct Row {
        tolvane::Timer** slot;
        const char* name;
        int interval;
        void (TForm1::*tick)();
    };
    const Row rows[] = {
        {&Timer1, "Timer1", 1500, &TForm1::Timer1Timer},
        {&Timer2, "Timer2", 100, &TForm1::Timer2Timer},
        {&Timer3, "Timer3", 1000, &TForm1::Timer3Timer},
        {&Timer4, nullptr, 0, &TForm1::Timer4Timer},
        {&Timer5, "Timer5", 1500, &TForm1::Timer5Timer},
        {&Timer6, nullptr, 0, &TForm1::Timer6Timer},
        {&Timer7, "Timer7", 8000, &TForm1::Timer7Timer},
        {&Timer8, "Timer8", 20, &TForm1::Timer8Timer},
    };
    // The split's two timers are the session's.
    Timer4 = &session_->splitStop();
    Timer6 = &session_->splitRestart();
    for (const Row& r : rows) {
        auto* t =
            r.name ? new tolvane::Timer(QString::fromLatin1(r.name), r.interval, this) : *r.slot;
        const auto tick = r.tick;
        // The handler is copied into the lambda; [&] is enough because runGuarded calls it at
        // once.
        t->OnTimer = [this, tick] { runGuarded([&] { (this->*tick)(); }); };
        *r.slot = t;
    }
}

const std::vector<CommandEntry>& TForm1::commandTable() {
    // Built once from the command list macro. For example, a row for Button8 calls Button8Click.
    // command(Command) indexes this table by the enum's value, so the enum and the list must give
    // the commands in the same order.
    static const std::vector<CommandEntry> table = {
#define TOLVANE_COMMAND_ROW(name, caption)                                                         \
    {Command::name, #name, caption, [](TForm1& f) { f.name##Click(); }},
        TOLVANE_MAIN_COMMANDS(TOLVANE_COMMAND_ROW)
#undef TOLVANE_COMMAND_ROW
    };
    return table;
}

void TForm1::buildCommands() {
    for (const CommandEntry& c : commandTable()) {
        // These actions belong to sPanel6, not to the window, so ShortcutKeeper never counts them.
        auto* a = new QAction(QString::fromLatin1(c.caption), sPanel6);
        a->setObjectName(QString::fromLatin1(c.name));
        const auto handler = c.handler;
        connect(a, &QAction::triggered, this,
                [this, handler] { runGuarded([&] { handler(*this); }); });
        sPanel6->addAction(a);
    }
}

QAction* TForm1::command(const QString& name) const {
    // The first action with the name wins; an unknown name gives null.
    for (QAction* a : sPanel6->actions()) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

QAction* TForm1::command(Command id) const {
    const auto& table = commandTable();
    const auto row = static_cast<std::size_t>(id);
    // An id past the table's end gives null.
    return row < table.size() ? command(QString::fromLatin1(table[row].name)) : nullptr;
}

void TForm1::invoke(Command id) {
    // Nothing happens for a command that is not found.
    if (QAction* a = command(id))
        a->trigger();
}

QPoint TForm1::popupPoint(const QRect& g) {
    // A point near the button's centre, in the central widget's coordinates. For example, a button
    // at (100,200) sized 80x30 gives (100,265).
    return {g.left() + g.width() / 2 - 40, g.top() + g.height() / 2 + 50};
}

void TForm1::buildMenus() {
    auto entry = [this](QMenu* menu, const char* name, const QString& text, const QString& keys,
                        const std::function<void()>& action) {
        // Each entry becomes an action owned by the window; keys are parsed from their text form,
        // such as "Ctrl+K".
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty())
            a->setShortcut(QKeySequence(keys));
        connect(a, &QAction::triggered, this, [action] { runGuarded(action); });
        if (menu)
            menu->addAction(a);
        addAction(a); // the window's shortcuts (see ShortcutKeeper)
        return a;
    };
    auto showWindow = [](QWidget* w) {
        // A null window is tolerated, since the other windows arrive only after construction.
        if (w) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    };

    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Menu"));
    menu->setObjectName(QStringLiteral("Menu1"));
    entry(menu, "Addradiostation1", QStringLiteral("&Add radio station"), QStringLiteral("Ins"),
          [this] {
              invoke(Command::Button6);
              stopClick();
          });
    entry(menu, "Findstationsonline1", QStringLiteral("Find stations online..."),
          QStringLiteral("Ctrl+K"), [this] { invoke(Command::FindStations); });
    entry(menu, "Removeradiostation1", QStringLiteral("&Remove radio station"),
          QStringLiteral("Ctrl+D"), [this] { invoke(Command::Button7); });
    entry(menu, "ReloadPlaylist1", QStringLiteral("&Reload Playlist"), QStringLiteral("Ctrl+R"),
          [this] { invoke(Command::Button8); });
    entry(menu, "Lyrics1", QStringLiteral("Lyrics"), QStringLiteral("Ctrl+I"),
          [this, showWindow] { showWindow(forms_ ? forms_->Form6 : nullptr); });
    entry(menu, "Minimizetosystemtray1", QStringLiteral("Minimize to system tray"),
          QStringLiteral("Ctrl+M"), [this] { MinimizeToTray(); });
    entry(menu, "ShareonFacebookandTwitter1", QStringLiteral("Share on Facebook and Twitter"),
          QString(), [this] { ShareonFacebookandtwitter1Click(); });
    menu->addSeparator();
    // close() runs closeEvent, which ends the message loop.
    entry(menu, "Exit1", QStringLiteral("&Exit"), QStringLiteral("Ctrl+E"), [this] { close(); });

    QMenu* option = menuBar()->addMenu(QStringLiteral("&Option"));
    option->setObjectName(QStringLiteral("Option1"));
    entry(option, "Settings1", QStringLiteral("&Settings"), QStringLiteral("Ctrl+S"),
          [this, showWindow] { showWindow(forms_ ? forms_->Settings : nullptr); });
    entry(option, "ColorThemes1", QStringLiteral("Skins"), QStringLiteral("Ctrl+Alt+S"),
          [this] { ColorThemes1Click(); });
    buildSleepMenu(option);

    QMenu* favorites = menuBar()->addMenu(QStringLiteral("&Favorites"));
    favorites->setObjectName(QStringLiteral("Favorites1"));
    entry(favorites, "Addtofavorites1", QStringLiteral("&Add to favorites"),
          QStringLiteral("Ctrl+F"), [this] { invoke(Command::Button4); });
    entry(favorites, "Removefromfavorites2", QStringLiteral("&Remove from favorites"),
          QStringLiteral("Ctrl+Alt+R"), [this] { invoke(Command::Button5); });
    entry(favorites, "LoadPlaylist1", QStringLiteral("&Load Playlist"), QStringLiteral("F12"),
          [this] { invoke(Command::Button9); });

    QMenu* info = menuBar()->addMenu(QStringLiteral("&Info"));
    info->setObjectName(QStringLiteral("Info1"));
    entry(info, "About1", QStringLiteral("&About"), QString(),
          [this, showWindow] { showWindow(forms_ ? forms_->Form9 : nullptr); });
    entry(info, "Help1", QStringLiteral("&Help"), QString(),
          [this, showWindow] { showWindow(forms_ ? forms_->Form10 : nullptr); });

    // A menu-bar item without entries: choosing it acts at once.
    QAction* tray = entry(nullptr, "SystemTray1", QStringLiteral("SystemTray"), QString(),
                          [this] { MinimizeToTray(); });
    // Added straight to the menu bar, so choosing it runs MinimizeToTray.
    menuBar()->addAction(tray);

    // Popup menus under the list buttons.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // Does the same as the menu's "Add radio station".
    entry(PopupMenu, "sdfsdfsdf1", QStringLiteral("Add Radio Station"), QString(), [this] {
        invoke(Command::Button6);
        stopClick();
    });
    entry(PopupMenu, "Findstationsonline2", QStringLiteral("Find stations online..."), QString(),
          [this] { invoke(Command::FindStations); });
    entry(PopupMenu, "emoveradio1", QStringLiteral("Remove Radio"), QString(),
          [this] { invoke(Command::Button7); });
    entry(PopupMenu, "Settings2", QStringLiteral("Settings"), QString(),
          [this, showWindow] { showWindow(forms_ ? forms_->Settings : nullptr); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    entry(PopupMenu1, "Addtofavorites2", QStringLiteral("Add to favorites"), QString(),
          [this] { invoke(Command::Button4); });
    entry(PopupMenu1, "Removefromfavorites1", QStringLiteral("Remove from favorites"), QString(),
          [this] { invoke(Command::Button5); });
    entry(PopupMenu1, "LoadFavorites1", QStringLiteral("Load Favorites"), QString(),
          [this] { invoke(Command::Button9); });

    // The notification-area icon's menu.
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    // Mpris triggers "Play1", "Stop1" and "Exit1" by these object names, so renaming them breaks
    // it.
    entry(PopupMenu3, "Play1", QStringLiteral("&Play"), QString(), [this] { playClick(); });
    entry(PopupMenu3, "Stop1", QStringLiteral("&Stop"), QString(), [this] { stopClick(); });
    entry(PopupMenu3, "Exit2", QStringLiteral("&Exit"), QString(), [this] { close(); });

    // The notification-area icon stays from start to end, shown or hidden.
    QIcon icon(ProgramPicture(QStringLiteral("Images/tolvane-64.png")));
    setWindowIcon(icon);
    CoolTrayIcon1 = new QSystemTrayIcon(icon, this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->setContextMenu(PopupMenu3);
    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A single or double click shows the window; the context menu comes from
                // setContextMenu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    ShowFromTray();
            });
    CoolTrayIcon1->show();
}

void TForm1::connectControls() {
    // Wraps a handler so that it runs through runGuarded.
    auto guarded = [](const std::function<void()>& f) { return [f] { runGuarded(f); }; };
    connect(SpeedButton3, &QToolButton::clicked, this, guarded([this] { PreviousStation(); }));
    connect(play, &QToolButton::clicked, this, guarded([this] { playClick(); }));
    connect(stop, &QToolButton::clicked, this, guarded([this] { stopClick(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, guarded([this] { sButton3Click(); }));
    connect(next, &QToolButton::clicked, this, guarded([this] { NextStation(); }));
    connect(mute, &QToolButton::clicked, this, guarded([this] { muteClick(); }));
    // valueChanged fires for setValue calls from code as well, such as Mpris::setVolume, so
    // TrackBar1Change runs then too.
    connect(TrackBar1, &QSlider::valueChanged, this, guarded([this] { TrackBar1Change(); }));

    // A change of either filter box, picked or typed, lists the catalog anew.
    connect(ComboBox1, &QComboBox::editTextChanged, this,
            guarded([this] { invoke(Command::Button3); }));
    connect(ComboBox2, &QComboBox::editTextChanged, this,
            guarded([this] { invoke(Command::Button3); }));

    // Mouse presses on the list's empty space are the window's own (see
    // eventFilter), so a double click there acts on the row still selected.
    ListView1->viewport()->installEventFilter(this);
    ListView1->installEventFilter(this);
    Edit2->installEventFilter(this);
    connect(searchbutton, &QPushButton::clicked, this, guarded([this] { FindStation(); }));

    connect(sButton14, &QPushButton::clicked, this, [this] {
        // The point is mapped from the central widget to the window and then to screen
        // coordinates.
        PopupMenu->popup(
            mapToGlobal(centralWidget()->mapTo(this, popupPoint(sButton14->geometry()))));
    });
    connect(sButton12, &QPushButton::clicked, this, [this] {
        PopupMenu1->popup(
            mapToGlobal(centralWidget()->mapTo(this, popupPoint(sButton12->geometry()))));
    });

    Label4->installEventFilter(this);
    // The clickable pictures and labels take the keyboard focus too, and
    // Enter or Space acts like a click.
    for (QLabel* l : {Image3, Label6, Label7, Image4, Image5, sWebLabel1}) {
        l->installEventFilter(this);
        // Image3 always takes the focus; any other label takes it only if it shows text or a
        // picture.
        l->setFocusPolicy(l->text().isEmpty() && l->pixmap().isNull() && l != Image3
                              ? Qt::NoFocus // the banner's words, until an ad has some
                              : Qt::TabFocus);
    }

    connect(sComboBox1, &QComboBox::editTextChanged, this, guarded([this] { sComboBox1Change(); }));
    connect(sBitBtn1, &QPushButton::clicked, this, guarded([this] { sBitBtn1Click(); }));
}

void TForm1::mirrorSession() {
    playback::PlayerSession* session = session_.get();
    // Each field shows its value; a text typed into it goes to the session,
    // which announces only a value it did not have.
    const auto bind = [this](QLineEdit* field, auto set) {
        // Generic over the session's setter, which is passed as a member pointer.
        connect(field, &QLineEdit::textChanged, this,
                [this, set](const QString& text) { (session_.get()->*set)(text); });
    };
    const auto show = [](QLineEdit* field, const QString& text) {
        // setText fires textChanged too, so equal text is not written back.
        if (field->text() != text)
            field->setText(text);
    };
    bind(Edit1, &playback::PlayerSession::setStationUrl);
    bind(Edit3, &playback::PlayerSession::setStationName);
    bind(Edit4, &playback::PlayerSession::setStationWebsite);
    bind(Edit5, &playback::PlayerSession::setSongTitle);
    bind(Edit6, &playback::PlayerSession::setRecordingTitle);
    bind(Edit8, &playback::PlayerSession::setTestStreamUrl);
    connect(session, &playback::PlayerSession::currentStationChanged, this, [this, session, show] {
        const playback::CurrentStation& station = session->currentStation();
        show(Edit1, station.streaming);
        show(Edit3, station.name);
        show(Edit4, station.website);
    });
    connect(session, &playback::PlayerSession::recordingTitleChanged, this,
            [this, show](const QString& title) { show(Edit6, title); });
    connect(session, &playback::PlayerSession::testStreamUrlChanged, this,
            [this, show](const QString& url) { show(Edit8, url); });
    // The song change: the title is shown, then every step of it runs.
    connect(session, &playback::PlayerSession::songTitleChanged, this,
            [this, show](const QString& title) {
                show(Edit5, title);
                // Edit5Change runs after the field shows the new title.
                runGuarded([this] { Edit5Change(); });
            });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // FormClose runs once, however many close events arrive; closing_ is also what Mpris checks
    // through closing().
    if (!closing_) {
        closing_ = true;
        runGuarded([this] { FormClose(); });
    }
    event->accept();
    // Ends the message loop without asking the other windows to close: one
    // of them (the update window during its pass) may refuse, which would
    // leave the player running with no main window. exit() would also end
    // every loop started later, so it is used only inside a running loop.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        QApplication::quit();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring from the minimized state is not a showing of the window.
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

bool TForm1::clickLabel(QObject* watched) {
    // Each clickable picture or label is paired with its click handler; sWebLabel1 is handled
    // separately below.
    const std::pair<QLabel*, void (TForm1::*)()> clicks[] = {
        {Image3, &TForm1::Image3Click}, {Label6, &TForm1::Label6Click},
        {Label7, &TForm1::Label7Click}, {Image4, &TForm1::Image4Click},
        {Image5, &TForm1::Image5Click},
    };
    for (const auto& [label, handler] : clicks) {
        if (watched == label) {
            runGuarded([this, h = handler] { (this->*h)(); });
            return true;
        }
    }
    if (watched == sWebLabel1) {
        // A click on sWebLabel1 hides the share panel.
        share->hide();
        return true;
    }
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Enter or Return in the list runs the Run command.
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            runGuarded([this] { invoke(Command::Run); });
            return true;
        }
        return false;
    }
    if (watched == ListView1->viewport()) {
        const QEvent::Type type = event->type();
        // Any double click in the viewport, over a row or empty space, acts on the selected row.
        if (type == QEvent::MouseButtonDblClick) {
            runGuarded([this] { sListView1DblClick(); });
            return true;
        }
        // A click below the rows would clear the selection; it keeps it.
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
            !ListView1->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
            ListView1->setFocus(Qt::MouseFocusReason);
            return true;
        }
        return false;
    }
    if (watched == Edit2 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With an empty search text, the key is still consumed but nothing is searched.
            if (!Edit2->text().isEmpty())
                runGuarded([this] { FindStation(); });
            return true;
        }
        return false;
    }
    // Label4 acts only on a left release, with no keyboard action.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label4) {
            runGuarded([this] { Label4Click(); });
            return true;
        }
        if (clickLabel(watched))
            return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // For the clickable labels, Enter, Return and Space act like a click.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
            clickLabel(watched))
            return true;
    }
    // Other events go on to the base class.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tolvane
