// The application's hints and help: the hint window over the control under the pointer, and F1.
#include "hints.h"
#include "forms.h"
#include "controls_p.h"
#include "pointer.h"
#include "qtapp.h"
#include "graphics_p.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace qlx {

namespace {

struct THintState {
    QPointer<QLabel> Window;
    QPointer<QTimer> Pause, Hide;
    TControl* Control = nullptr; // whose hint is pending or shown; only ever compared with the mouse control
    String Text;
    QPointer<QObject> Watcher; // a child of Qt's application object; the timers are its children
};
// Never destroyed: the application object may go from a static destructor, after Qt's exit
// routines; by then its Qt parts are gone and only these weak references are left to read.
THintState& HintState()
{
    static auto* state = new THintState;
    return *state;
}

// The short hint: the part before "|"; the rest is the long hint of a status line.
String ShortHint(const String& hint)
{
    auto bar = hint.find('|');
    return bar == String::npos ? hint : hint.substr(0, bar);
}

// Presses and keys take the hint away; F1 asks for help on the control under the pointer.
class THintWatcher : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (Application)
                Application->CancelHint();
            break;
        case QEvent::ApplicationDeactivate:
            if (Application)
                Application->CancelHint();
            break;
        case QEvent::KeyPress: {
            // Key events reach the window and then the widget; the widget's delivery counts.
            if (!Application || !object->isWidgetType())
                break;
            Application->CancelHint();
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_F1 || key->isAutoRepeat() || ModalBoxShowing())
                break;
            TControl* target = Application->MouseControl();
            if (!target)
                target = ControlOfWidget(QApplication::focusWidget());
            bool handled = false;
            Guarded([&] { handled = Application->ShowHelpFor(target); });
            return handled;
        }
        default:
            break;
        }
        return false;
    }
};

void EnsureWatcher()
{
    if (HintState().Watcher || !QCoreApplication::instance())
        return;
    // Goes with the application object, which may be the program's and go before the process does.
    HintState().Watcher = new THintWatcher;
    HintState().Watcher->setParent(QCoreApplication::instance());
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { HintState().Watcher = nullptr; });
    QCoreApplication::instance()->installEventFilter(HintState().Watcher);
}

QTimer* SingleShot(QPointer<QTimer>& slot)
{
    if (!slot) {
        slot = new QTimer(HintState().Watcher);
        slot->setSingleShot(true);
    }
    slot->disconnect();
    return slot;
}

void ShowHintWindow()
{
    if (!Application || Application->MouseControl() != HintState().Control || !HintState().Control || ModalBoxShowing())
        return;
    QPoint pointer;
    if (!Pointer().Position(pointer))
        return;
    if (!HintState().Window) {
        HintState().Window = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        HintState().Window->setObjectName("HintWindow");
        HintState().Window->setAttribute(Qt::WA_ShowWithoutActivating);
        HintState().Window->setTextFormat(Qt::PlainText);
        // The system's hint colours: black on the pale yellow of info tips, with a thin frame.
        HintState().Window->setStyleSheet("QLabel { background-color: #FFFFE1; color: black; border: 1px solid black; padding: 1px 3px; }");
    }
    QLabel* w = HintState().Window;
    TFont font;
    font.SetName("Tahoma");
    font.SetHeight(-11);
    w->setFont(ToQFont(font));
    w->setText(ToQString(HintState().Text));
    w->adjustSize();
    // Below the pointer's hot spot, by about the height of the pointer, and on the screen.
    QPoint at = pointer + QPoint(0, 20);
    if (QScreen* screen = QGuiApplication::screenAt(pointer)) {
        QRect area = screen->geometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - w->width())));
        if (at.y() + w->height() > area.bottom())
            at.setY(pointer.y() - w->height() - 2);
    }
    w->move(at);
    // Where the window system places a hint relative to a window of the program's (Wayland),
    // that is the pointer's window; Qt would take the one with the focus, perhaps another form.
    if (!WindowSystemGivesPositions() && Pointer().Window()) {
        w->winId();
        w->windowHandle()->setTransientParent(Pointer().Window());
    }
    w->show();
    if (int hide = Application->HintHidePause(); hide > 0) {
        QTimer* t = SingleShot(HintState().Hide);
        QObject::connect(t, &QTimer::timeout, [] { Guarded([] { if (Application) Application->CancelHint(); }); });
        t->start(hide);
    }
}

} // namespace

void EnsureHintWatcher() { EnsureWatcher(); }

void FreeHintWindow()
{
    // Widgets go while Qt's application object is whole; the watcher goes with its timers.
    delete HintState().Window;
    delete HintState().Watcher;
    HintState().Control = nullptr;
    HintState().Text.clear();
}

void ForgetHintControl(const TControl* control)
{
    if (control && HintState().Control == control && Application)
        Application->CancelHint();
}

void TApplication::SetShowHint(bool value)
{
    FShowHint = value;
    if (!value)
        CancelHint();
}

void TApplication::CancelHint()
{
    if (HintState().Pause)
        HintState().Pause->stop();
    if (HintState().Hide)
        HintState().Hide->stop();
    if (HintState().Window)
        HintState().Window->hide();
    HintState().Control = nullptr;
    HintState().Text.clear();
}

bool TApplication::HintShowing() const { return HintState().Window && HintState().Window->isVisible() && HintState().Control; }
String TApplication::ShownHint() const { return HintShowing() ? HintState().Text : String(); }
TControl* TApplication::HintControl() const { return HintShowing() && HintState().Control == MouseControl() ? HintState().Control : nullptr; }

void TApplication::MouseControlChanged(TControl* control)
{
    EnsureWatcher();
    bool wasShowing = HintShowing();
    CancelHint();
    UpdatePointerShape();
    if (!control || !FShowHint || !control->ShowHint() || !HintState().Watcher)
        return;
    String text = ShortHint(control->Hint());
    if (text.empty())
        return;
    HintState().Control = control;
    HintState().Text = text;
    QTimer* t = SingleShot(HintState().Pause);
    QObject::connect(t, &QTimer::timeout, [] { Guarded(ShowHintWindow); });
    t->start(wasShowing ? FHintShortPause : FHintPause);
}

bool TApplication::HelpCommand(unsigned command, std::intptr_t data)
{
    bool callHelp = true;
    bool result = false;
    if (OnHelp)
        result = OnHelp(command, data, callHelp);
    // No help system stands behind the event here: what the handler answered is all there is.
    return result;
}

bool TApplication::HelpContext(int context) { return HelpCommand(HELP_CONTEXT, context); }

bool TApplication::HelpKeyword(const String& keyword)
{
    return HelpCommand(HELP_COMMAND, reinterpret_cast<std::intptr_t>(keyword.c_str()));
}

bool TApplication::ShowHelpFor(TControl* control)
{
    for (TControl* c = control; c; c = c->Parent()) {
        if (c->HelpType() == htKeyword && !c->HelpKeyword().empty()) {
            HelpKeyword(c->HelpKeyword());
            return true;
        }
        if (c->HelpType() == htContext && c->HelpContext() != 0) {
            HelpContext(c->HelpContext());
            return true;
        }
    }
    return false;
}

} // namespace qlx
