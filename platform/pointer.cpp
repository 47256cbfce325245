// The pointer: capture, the control under it, where it was seen, and enter and leave.
#include "pointer.h"
#include "controls_p.h"
#include "controlsurface.h"
#include "forms.h"
#include "qtapp.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include <optional>

namespace qlx {

TPointer& Pointer()
{
    // Never destroyed: controls still go (and ask it to forget them) while statics are torn down.
    static auto* pointer = new TPointer;
    return *pointer;
}

// ---- capture ---------------------------------------------------------------------------------

void TPointer::ReleaseCapture(TControl* control)
{
    if (FCapture == control)
        FCapture = nullptr;
}

void TPointer::CancelMode()
{
    // The holder hears of it through its window procedure, as of any other message.
    if (TControl* c = FCapture) {
        c->Perform(WM_CANCELMODE);
        ReleaseCapture(c);
    }
}

bool TControl::MouseCapture() const { return Pointer().Capture() == this; }

void TControl::SetMouseCapture(bool value)
{
    if (value)
        Pointer().SetCapture(this);
    else
        Pointer().ReleaseCapture(this);
}

TControl* GetCaptureControl() { return Pointer().Capture(); }

bool PointerIsOver(const TControl* control)
{
    const TPointer& p = Pointer();
    return control && p.Control() == control && (!p.Capture() || p.Capture() == control);
}
void CancelMouseMode() { Pointer().CancelMode(); }

void TPointer::Forget(TControl* control)
{
    ReleaseCapture(control);
    if (FControl == control)
        FControl = nullptr;
}

// ---- where the pointer is --------------------------------------------------------------------

// Remembers where the pointer was last seen. Mouse events carry it on every platform, to the
// window and to the widget alike. An enter event counts only as the window system tells the
// window: widgets also get enter events that Qt makes up from QCursor::pos(), which the
// offscreen platform does not keep up to date.
class TPointerReports : public QObject {
public:
    ~TPointerReports() override { Pointer().Left(); }

protected:
    // A hint window or a popup menu that goes away leaves the pointer where it was, over a form.
    static bool Transient(QObject* object)
    {
        Qt::WindowType type = Qt::Widget;
        if (object->isWidgetType())
            type = static_cast<QWidget*>(object)->windowType();
        else if (object->isWindowType())
            type = static_cast<QWindow*>(object)->type();
        return type == Qt::ToolTip || type == Qt::Popup;
    }

    static QWindow* WindowOf(QObject* object)
    {
        if (object->isWindowType())
            return static_cast<QWindow*>(object);
        return static_cast<QWidget*>(object)->window()->windowHandle();
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        bool fromPlatform = object->isWindowType();
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (fromPlatform || object->isWidgetType()) {
                auto* e = static_cast<QMouseEvent*>(event);
                QPoint global = e->globalPosition().toPoint();
                QWindow* window = WindowOf(object);
                Pointer().Seen(global, window, fromPlatform ? e->position().toPoint()
                                                            : window ? window->mapFromGlobal(global) : QPoint());
            }
            break;
        // A drag that the window system runs (Wayland's) reaches the window the pointer is in.
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (fromPlatform) {
                auto* window = static_cast<QWindow*>(object);
                QPoint local = static_cast<QDropEvent*>(event)->position().toPoint();
                Pointer().Seen(window->mapToGlobal(local), window, local);
            }
            break;
        case QEvent::DragLeave:
            if (fromPlatform)
                Pointer().Left();
            break;
        case QEvent::Enter:
            if (fromPlatform) {
                auto* e = static_cast<QEnterEvent*>(event);
                Pointer().Seen(e->globalPosition().toPoint(), static_cast<QWindow*>(object), e->position().toPoint());
            }
            break;
        case QEvent::Leave:
            // Off the window, and so off our controls; but not while a button is held (the
            // window still gets the moves) nor when a modal box merely blocks the window.
            if ((fromPlatform || (object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())) &&
                QGuiApplication::mouseButtons() == Qt::NoButton && ModalBoxDepth() == 0 && !Transient(object))
                Pointer().Left();
            break;
        default:
            break;
        }
        return false;
    }
};

void TPointer::InstallOn(QCoreApplication* app)
{
    // Lives as long as the application object it filters for.
    auto* reports = new TPointerReports;
    reports->setParent(app);
    app->installEventFilter(reports);
    // A new application object starts with the pointer unseen.
    Pointer().FKnown = false;
}

void TPointer::Seen(const QPoint& global, QWindow* window, const QPoint& local)
{
    FPosition = global;
    FWindow = window;
    FWindowPos = local;
    FKnown = true;
}

bool TPointer::Position(QPoint& global) const
{
    if (!FKnown)
        return false;
    global = FPosition;
    return true;
}

// The control at a point of a top-level widget's own coordinates.
TControl* ControlInWindow(QWidget* window, const QPoint& local, bool allowDisabled)
{
    QWidget* w = window->childAt(local);
    if (!w)
        w = window;
    for (; w; w = w->parentWidget()) {
        TWinControl* control = ControlOfWidget(w);
        if (!control)
            continue;
        QPoint at = w->mapFrom(window, local);
        if (TControl* child = control->ControlAtPos(at.x(), at.y(), allowDisabled);
            child && !dynamic_cast<TWinControl*>(child))
            return child;
        return control;
    }
    return nullptr;
}

TControl* ControlAtGlobal(const QPoint& global, bool allowDisabled)
{
    QWidget* window = QApplication::topLevelAt(global);
    return window ? ControlInWindow(window, window->mapFromGlobal(global), allowDisabled) : nullptr;
}

QWidget* WidgetOfWindow(QWindow* window)
{
    // Looked up by the window's id first, which saves building the list of every top level.
    if (QWidget* w = window->handle() ? QWidget::find(window->winId()) : nullptr; w && w->isWindow() && w->windowHandle() == window)
        return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

TControl* TPointer::Find(bool allowDisabled) const
{
    if (!FKnown)
        return nullptr;
    // While a button is held the pressed window gets every move, also over another window that
    // lies on it: where the window system gives global positions, the topmost window at the
    // point decides, as it always has there.
    bool global = WindowSystemGivesPositions();
    if (global && QGuiApplication::mouseButtons() != Qt::NoButton)
        return ControlAtGlobal(FPosition, allowDisabled);
    // Else in the window the pointer was reported to, where it is inside it; elsewhere (a button
    // is held and the pointer is off the window) only a global position can say.
    if (QWidget* window = FWindow ? WidgetOfWindow(FWindow) : nullptr;
        window && window->isVisible() && window->rect().contains(FWindowPos))
        return ControlInWindow(window, FWindowPos, allowDisabled);
    return global ? ControlAtGlobal(FPosition, allowDisabled) : nullptr;
}

// ---- enter and leave -------------------------------------------------------------------------

void TPointer::Track()
{
    if (ModalBoxShowing())
        return;
    Guarded([this] {
        TPaintAfterInput paintAfter;
        TControl* found = Find();
        if (found && found->IsDesigning())
            found = nullptr;
        if (found == FControl)
            return;
        // While a control holds the capture, only it hears of the pointer coming; but a control
        // that heard the pointer come hears it go, or it would keep its hover look for good (a
        // move and a press on another control can arrive together, before any idle time).
        if (FControl && (!FCapture || FControl == FCapture || FControlHeardEnter)) {
            // What hears of the leave may free the control found next; it is then not there.
            std::optional<TComponentGuard> guard;
            if (found)
                guard.emplace(found);
            FControl->Perform(CM_MOUSELEAVE);
            if (guard && guard->Freed())
                found = nullptr;
        }
        FControl = found;
        FControlHeardEnter = FControl && (!FCapture || FControl == FCapture);
        if (FControlHeardEnter)
            FControl->Perform(CM_MOUSEENTER);
        if (Application)
            Application->MouseControlChanged(FControl);
    });
}

// ---- pointer shapes --------------------------------------------------------------------------

QCursor ToQCursor(TCursor cursor)
{
    switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor; // crArrow, crDefault, and numbers of no shape we know
    }
}

void UpdatePointerShape()
{
    // The window shows the shape of the windowless control under the pointer, or its own.
    TControl* c = Pointer().Control();
    if (!c)
        return;
    TWinControl* host = c->Graphic() ? c->Parent() : dynamic_cast<TWinControl*>(c);
    if (!host)
        host = c->Parent();
    QWidget* widget = host ? WidgetOf(host) : nullptr;
    if (!widget || ImplOf(host).Surface != widget)
        return;
    TCursor shape = EffectiveCursor(c);
    // Unsetting what is already unset is the common case (no control has a shape of its own),
    // and costs Qt a cursor-change event each time.
    static QPointer<QWidget> unsetOn;
    if (shape == crDefault) {
        if (unsetOn == widget && !widget->testAttribute(Qt::WA_SetCursor))
            return;
        widget->unsetCursor();
        unsetOn = widget->testAttribute(Qt::WA_SetCursor) ? nullptr : widget;
    } else {
        unsetOn = nullptr;
        widget->setCursor(ToQCursor(shape));
    }
}

} // namespace qlx
