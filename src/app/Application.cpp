/*
 * Builds the program's windows around one playback engine and tears them down again. start() makes
 * the main window first, because its create step can fail, and because its first showing must run
 * before any other window exists. It then makes the secondary windows, centres most of them, hands
 * them all to the main window through setForms, and, if asked, puts the player on the session bus.
 * destroyWindows undoes this in reverse: the bus interface goes first, then the main window is
 * detached from the other windows and destroyed, and then each secondary window is deleted.
 * start() must succeed before exec() is called.
 */
#include "Application.h"

#include "Accessibility.h"
#include "Mpris.h"
#include "TForm1.h"
#include "catalog/TForm2.h"
#include "catalog/TForm3.h"
#include "common/LaunchTrace.h"
#include "directory/TForm11.h"
#include "online/TForm10.h"
#include "online/TForm6.h"
#include "online/TForm7.h"
#include "online/TForm9.h"
#include "settings/TSettings.h"
#include "update/TForm5.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace tolvane {

namespace {

// Places a window in the middle of the primary screen's usable area. With no primary screen the
// window stays where it is.
void centre(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A window given a size of its own keeps it: the lyrics window holds
        // nothing visible before its first showing, and would shrink to
        // nothing, which the display server then never shows.
        if (!w->testAttribute(Qt::WA_Resized))
            w->adjustSize();
        // Offsets by half the frame size. For example, with the area's centre at (960,540) and a
        // 400x300 frame, the window moves to (760,390).
        w->move(area.center() -
                QPoint(w->frameGeometry().width() / 2, w->frameGeometry().height() / 2));
    }
}

} // namespace

// The engine is built from options_.output after options_ has been moved in, so options_ must be
// declared before engine_ in the class.
Application::Application(Options options)
    : options_(std::move(options)), engine_(std::make_unique<engine::Engine>(options_.output)) {}

Application::~Application() {
    destroyWindows();
}

bool Application::start() {
    // Closing is ended by the main window's own close handling (TForm1::closeEvent), so hiding or
    // closing the last visible window must not quit by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    announceSecondaryWindowsAsDialogs();
    form1_ = std::make_unique<TForm1>(*engine_);
    // If the window's create step fails, the window is dropped at once, no other window is made,
    // and start reports false.
    if (!form1_->created()) {
        form1_.reset();
        return false;
    }
    traceStep("main window made, engine initialised");
    // The window's own connectivity check is replaced only when the options carry one.
    if (options_.isConnected)
        form1_->IsConnected = options_.isConnected;
    // The main window is visible from the start: its first showing runs
    // before any other window exists.
    if (options_.showMainWindow) {
        centre(form1_.get());
        form1_->show();
    } else
        form1_->FormShow();

    traceStep("first showing done");
    forms_.Form2 = new TForm2(form1_.get());
    forms_.Form3 = new TForm3;
    forms_.Settings = new TSettings;
    TForm1* main = form1_.get();
    // Form5 gets four callbacks instead of the window: the connectivity check, two commands, and
    // the closing state. Each callback holds the raw main-window pointer.
    forms_.Form5 = new TForm5(
        {[main] { return main->IsConnected(); }, [main] { main->invoke(Command::Button8); },
         [main] { main->invoke(Command::Button13); }, [main] { return main->closing(); }});
    forms_.Form6 = new TForm6;
    forms_.Form7 = new TForm7;
    forms_.Form9 = new TForm9([main] { return main->Image2->pixmap(); });
    forms_.Form10 = new TForm10;
    forms_.Form11 = new TForm11(main);
    for (QWidget* w :
         {static_cast<QWidget*>(forms_.Form2), forms_.Settings, static_cast<QWidget*>(forms_.Form5),
          static_cast<QWidget*>(forms_.Form6), static_cast<QWidget*>(forms_.Form9),
          static_cast<QWidget*>(forms_.Form10), static_cast<QWidget*>(forms_.Form11)})
        centre(w);
    // The main window sees the other windows only from this point on. Its menu entries check for
    // them being null until then.
    form1_->setForms(&forms_);
    traceStep("other windows made");
    // A failure to reach the bus is not an error: the interface is dropped and start still returns
    // true.
    if (options_.mediaPlayerInterface) {
        mpris_ = std::make_unique<Mpris>(*form1_);
        if (!mpris_->start())
            mpris_.reset();
    }
    return true;
}

int Application::exec() {
    // With zero delay, the trace step runs on the loop's first turn, which marks when the loop is
    // actually running.
    if (launchTraceOn())
        QTimer::singleShot(0, [] { traceStep("message loop running"); });
    return QApplication::exec();
}

void Application::destroyWindows() {
    mpris_.reset(); // off the bus before the window goes
    if (form1_) {
        // The main window is detached from the other windows before its destroy step runs, so that
        // step cannot reach them while they are deleted afterwards.
        form1_->setForms(nullptr);
        form1_.reset(); // runs the destroy step
    }
    delete forms_.Form2;
    delete forms_.Form3;
    delete forms_.Settings;
    delete forms_.Form5;
    delete forms_.Form6;
    delete forms_.Form7;
    delete forms_.Form9;
    delete forms_.Form10;
    delete forms_.Form11;
    // Nulls every pointer, so a second call (the destructor after an explicit call) deletes
    // nothing twice.
    forms_ = Forms{};
}

} // namespace tolvane
