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

namespace {

struct THintState {
    QPointer<QLabel> Window;
    QPointer<QTimer> Pause, Hide;
    TControl* Control = nullptr; // whose hint is pending or shown; only ever compared with the mouse control
    String Text;
    QPointer<QObject> Watcher; // a child of Qt's application object; the timers are its children
};
THintState gHint;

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
    if (gHint.Watcher || !QCoreApplication::instance())
        return;
    // Goes with the application object, which may be the program's and go before the process does.
    gHint.Watcher = new THintWatcher;
    gHint.Watcher->setParent(QCoreApplication::instance());
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { gHint.Watcher = nullptr; });
    QCoreApplication::instance()->installEventFilter(gHint.Watcher);
}

QTimer* SingleShot(QPointer<QTimer>& slot)
{
    if (!slot) {
        slot = new QTimer(gHint.Watcher);
        slot->setSingleShot(true);
    }
    slot->disconnect();
    return slot;
}

void ShowHintWindow()
{
    if (!Application || Application->MouseControl() != gHint.Control || !gHint.Control || ModalBoxShowing())
        return;
    QPoint pointer;
    if (!Pointer().Position(pointer))
        return;
    if (!gHint.Window) {
        gHint.Window = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        gHint.Window->setObjectName("HintWindow");
        gHint.Window->setAttribute(Qt::WA_ShowWithoutActivating);
        gHint.Window->setTextFormat(Qt::PlainText);
        // The system's hint colours: black on the pale yellow of info tips, with a thin frame.
        gHint.Window->setStyleSheet("QLabel { background-color: #FFFFE1; color: black; border: 1px solid black; padding: 1px 3px; }");
    }
    QLabel* w = gHint.Window;
    TFont font;
    font.SetName("Tahoma");
    font.SetHeight(-11);
    w->setFont(ToQFont(font));
    w->setText(ToQString(gHint.Text));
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
    w->show();
    if (int hide = Application->HintHidePause(); hide > 0) {
        QTimer* t = SingleShot(gHint.Hide);
        QObject::connect(t, &QTimer::timeout, [] { Guarded([] { if (Application) Application->CancelHint(); }); });
        t->start(hide);
    }
}

} // namespace

void EnsureHintWatcher() { EnsureWatcher(); }

void FreeHintWindow()
{
    // Widgets go while Qt's application object is whole; the watcher goes with its timers.
    delete gHint.Window;
    delete gHint.Watcher;
    gHint.Control = nullptr;
    gHint.Text.clear();
}

void TApplication::SetShowHint(bool value)
{
    FShowHint = value;
    if (!value)
        CancelHint();
}

void TApplication::CancelHint()
{
    if (gHint.Pause)
        gHint.Pause->stop();
    if (gHint.Hide)
        gHint.Hide->stop();
    if (gHint.Window)
        gHint.Window->hide();
    gHint.Control = nullptr;
    gHint.Text.clear();
}

bool TApplication::HintShowing() const { return gHint.Window && gHint.Window->isVisible() && gHint.Control; }
String TApplication::ShownHint() const { return HintShowing() ? gHint.Text : String(); }
TControl* TApplication::HintControl() const { return HintShowing() && gHint.Control == MouseControl() ? gHint.Control : nullptr; }

void TApplication::MouseControlChanged(TControl* control)
{
    EnsureWatcher();
    bool wasShowing = HintShowing();
    CancelHint();
    UpdatePointerShape();
    if (!control || !FShowHint || !control->ShowHint() || !gHint.Watcher)
        return;
    String text = ShortHint(control->Hint());
    if (text.empty())
        return;
    gHint.Control = control;
    gHint.Text = text;
    QTimer* t = SingleShot(gHint.Pause);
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
