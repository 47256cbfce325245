// Dragging and docking: a drag session from press to drop, floating windows of docked controls.
#include "dragging.h"
#include "controlsurface.h"
#include "graphics_p.h"
#include "pointer.h"
#include "qtapp.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QRubberBand>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <set>

namespace qlx {

namespace {
class TFloatingHost;
}

struct QLX_HIDDEN TDragSession {
    TControl* Source = nullptr;
    TDragObject* Object = nullptr;
    std::unique_ptr<TDragObject> Own; // ours, when the start handler supplied none
    TControl* Target = nullptr;       // under the pointer (drag) or the dock site (dock)
    bool Accepted = false, Docking = false;
    TPoint Grab;                       // the pointer's place in the source when the drag began
    TControl* Pending = nullptr;       // pressed, waiting for the pointer to move far enough
    TPoint PendingStart;
    int Threshold = 5;
    std::unique_ptr<QObject> KeyFilter;
    QPointer<QRubberBand> Outline;     // where a dock drag would put the control
    // Where the window system runs the drag itself (Wayland): the drag, what hears its events in
    // our windows, and whether it ended with a drop on one of them.
    QPointer<QDrag> WindowDrag;
    std::unique_ptr<QObject> WindowFilter;
    bool WindowDrop = false;

    TObject* SourceObject() const { return Own ? static_cast<TObject*>(Source) : Object; }
    static void Start(TControl* control);
    static void RunWindowDrag(TControl* control);
    static void MoveTo(TPoint screen);
    static void Finish(TControl* control, bool drop);
    static void Float(TControl* control, TPoint topLeft);
};

namespace {
// Never destroyed, as the controls it names may go while statics are torn down.
TDragSession& DragSession()
{
    static auto* session = new TDragSession;
    return *session;
}

class TDragKeyFilter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Escape is swallowed only while a drag runs, so the focused widget doesn't act on the key
        // that cancelled it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && DragSession().Source) {
            Guarded([] { CancelDrag(); });
            return true;
        }
        return false;
    }
};

// Floating windows of docked controls, alive until they are freed.
std::set<TWinControl*>& FloatingHosts() { static std::set<TWinControl*> s; return s; }

// A small window of its own for a control dragged off its dock site.
class TFloatingHost : public TWinControl {
public:
    // Membership in FloatingHosts is what marks a parent as a floating window; Float relies on it
    // for its cast.
    explicit TFloatingHost(TComponent* owner) : TWinControl(owner)
    {
        FloatingHosts().insert(this);
        FImpl->Widget = new TControlSurface(this, nullptr);
        FImpl->Widget->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        SetColor(clBtnFace);
    }
    ~TFloatingHost() override { FloatingHosts().erase(this); }
    // Sets the control's bounds and the window's separately. The window is kept at least one pixel
    // each way, even for a control of no size.
    void Place(int left, int top, int width, int height)
    {
        TControl::SetBounds(left, top, width, height);
        FImpl->Widget->move(left, top);
        FImpl->Widget->resize(std::max(1, width), std::max(1, height));
    }
};

// Frees a floating window once the event that emptied it has been handled.
void ReleaseFloatingHost(TWinControl* host)
{
    // The pointer is looked up in the set before it is used, since a drop handler may already have
    // freed the host. Null, other parents and hosts that still hold a control are left alone.
    if (!host || !FloatingHosts().count(host) || host->ControlCount() > 0)
        return;
    WidgetOf(host)->hide();
    QTimer::singleShot(0, [host] {
        // Checked again, as by now the host may have been freed or another control put into it.
        if (FloatingHosts().count(host) && host->ControlCount() == 0)
            delete host;
    });
}

// The topmost enabled control at the pointer: at its point of the screen where the window system
// gives global positions, else at its place in the window it is in.
TControl* ControlAtPointer(TPoint screen)
{
    if (WindowSystemGivesPositions())
        return ControlAtGlobal(QPoint(screen.X, screen.Y), false);
    return Pointer().Find(false);
}

// The window system's drag tells the window under the pointer where it is; the pointer tracking
// has noted the window and the place by the time this sees the event. Every one of them is
// taken, so that the drop comes here too, whatever lies under the pointer.
class TWindowDragFilter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // What comes after the drop (the window system's leave) is no move of the drag.
        bool after = DragSession().WindowDrop;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            e->setDropAction(Qt::MoveAction);
            e->accept();
            if (after)
                return true;
            if (event->type() == QEvent::Drop)
                DragSession().WindowDrop = true;
            QPoint at;
            if (DragSession().Source && Pointer().Position(at))
                Guarded([at] { TDragSession::MoveTo({at.x(), at.y()}); });
            return true;
        }
        case QEvent::DragLeave:
            if (!after && DragSession().Source && DragSession().Object)
                Guarded([] { TDragSession::MoveTo(DragSession().Object->DragPos()); });
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void ForgetPendingDrag(TControl* control)
{
    if (DragSession().Pending == control)
        DragSession().Pending = nullptr;
}

bool DragInvolves(const TControl* control) { return DragSession().Pending == control || DragSession().Source == control; }

bool DragMoved(TControl* control, TPoint screen)
{
    // Within the threshold the move stays the control's own. Beyond it the drag starts, and the
    // same move goes on to MoveTo, so the first target is found without waiting for another.
    if (DragSession().Pending == control && !control->Dragging()) {
        if (std::abs(screen.X - DragSession().PendingStart.X) <= DragSession().Threshold &&
            std::abs(screen.Y - DragSession().PendingStart.Y) <= DragSession().Threshold)
            return false;
        DragSession().Pending = nullptr;
        TDragSession::Start(control);
    }
    // Also catches a drag that its own start handler ended or whose control it freed.
    if (DragSession().Source != control)
        return false;
    TDragSession::MoveTo(screen);
    return true;
}

namespace {
void EndSessionQuietly()
{
    if (DragSession().Source && QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    DragSession().Source = nullptr;
    DragSession().Object = nullptr;
    DragSession().Own.reset();
    DragSession().Target = nullptr;
    DragSession().Accepted = false;
    delete DragSession().Outline;
    if (DragSession().KeyFilter) {
        QCoreApplication::instance()->removeEventFilter(DragSession().KeyFilter.get());
        DragSession().KeyFilter.reset();
    }
    DragSession().WindowFilter.reset();
    // Ended from inside the window system's drag (Escape, a handler that freed the source).
    if (DragSession().WindowDrag) {
        DragSession().WindowDrag = nullptr;
        QDrag::cancel();
    }
}
} // namespace

void TDragSession::Start(TControl* c)
{
    if (DragSession().Source)
        DragSession().Source->EndDrag(false);
    QPoint last = Pointer().LastInput();
    TPoint screen{last.x(), last.y()};
    TPoint local = c->ScreenToClient(screen);
    DragSession().Grab = {std::clamp(local.X, 0, std::max(0, c->Width() - 1)), std::clamp(local.Y, 0, std::max(0, c->Height() - 1))};
    DragSession().Source = c;
    DragSession().Docking = c->FDragKind == dkDock;
    c->FDragging = true;
    c->SetMouseCapture(true);
    TDragObject* object = nullptr;
    TComponentGuard guard(c);
    try {
        if (DragSession().Docking) {
            TDragDockObject* dock = nullptr;
            if (c->FOnStartDock)
                c->FOnStartDock(c, dock);
            object = dock;
        } else if (c->FOnStartDrag) {
            c->FOnStartDrag(c, object);
        }
    } catch (...) {
        c->FDragging = false;
        c->SetMouseCapture(false);
        DragSession().Source = nullptr;
        throw;
    }
    // The start handler freed the control, and with it the session.
    if (guard.Freed())
        return;
    if (!object) {
        DragSession().Own = DragSession().Docking ? std::make_unique<TDragDockObject>(c) : std::make_unique<TDragObject>(c);
        object = DragSession().Own.get();
    }
    DragSession().Object = object;
    object->FDragPos = screen;
    DragSession().KeyFilter = std::make_unique<TDragKeyFilter>();
    QCoreApplication::instance()->installEventFilter(DragSession().KeyFilter.get());
    QGuiApplication::setOverrideCursor(ToQCursor(DragSession().Docking ? c->FDragCursor : crNoDrop));
    if (!WindowSystemGivesPositions())
        RunWindowDrag(c);
}

// Where the window system keeps windows' places, only it knows which window a held pointer is
// over: the drag becomes its own, which tells each of our windows where the pointer is in it.
void TDragSession::RunWindowDrag(TControl* c)
{
    TDragSession& s = DragSession();
    s.WindowDrop = false;
    s.WindowFilter = std::make_unique<TWindowDragFilter>();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QWindow* window = w->windowHandle())
            window->installEventFilter(s.WindowFilter.get());
    // Not a child of any widget: the drag's handlers may free every window there is.
    auto* drag = new QDrag(QCoreApplication::instance());
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-qlx-control"), QByteArray());
    drag->setMimeData(data);
    s.WindowDrag = drag;
    TComponentGuard guard(c);
    {
        TPaintAfterInputPause loop;
        drag->exec(Qt::MoveAction);
    }
    s.WindowDrag = nullptr;
    drag->deleteLater();
    if (guard.Freed() || s.Source != c)
        return; // ended while it ran
    // A drop on one of our windows, or a release elsewhere: the drag ends as a release ends it.
    c->EndDrag(true);
}

void TDragSession::MoveTo(TPoint screen)
{
    TControl* source = DragSession().Source;
    DragSession().Object->FDragPos = screen;
    TControl* found = ControlAtPointer(screen);
    if (DragSession().Docking) {
        TWinControl* site = nullptr;
        for (TControl* c = found; c; c = c->Parent())
            if (auto* w = dynamic_cast<TWinControl*>(c); w && w->DockSite()) {
                TPoint local = w->ScreenToClient(screen);
                TComponentGuard siteGuard(w);
                if (w->DockOver(static_cast<TDragDockObject*>(DragSession().Object), local.X, local.Y) && !siteGuard.Freed())
                    site = w;
                break;
            }
        if (DragSession().Source != source)
            return; // the handler ended the drag, or freed what was dragged
        DragSession().Target = site;
        DragSession().Accepted = site != nullptr;
        DragSession().Object->FDragTarget = site;
        QGuiApplication::changeOverrideCursor(ToQCursor(source->FDragCursor));
        // The outline of the control where it would go, docked or floating; it must not stand
        // between the pointer and the window under it.
        if (!DragSession().Outline) {
            DragSession().Outline = new QRubberBand(QRubberBand::Rectangle);
            DragSession().Outline->setWindowFlags(DragSession().Outline->windowFlags() | Qt::WindowTransparentForInput);
            DragSession().Outline->setAttribute(Qt::WA_TransparentForMouseEvents);
            DragSession().Outline->setObjectName("DockOutline");
        }
        QRubberBand* outline = DragSession().Outline;
        QRect place(screen.X - DragSession().Grab.X, screen.Y - DragSession().Grab.Y, std::max(1, source->Width()),
                    std::max(1, source->Height()));
        if (!WindowSystemGivesPositions()) {
            // A window of its own cannot be put anywhere: the outline is drawn in the window the
            // pointer is in, and is not drawn where the pointer is in none of ours.
            QPoint seen;
            QWidget* window = Pointer().Position(seen) && Pointer().Window() ? WidgetOfWindow(Pointer().Window()) : nullptr;
            if (!window) {
                outline->hide();
                return;
            }
            if (outline->parentWidget() != window) {
                outline->setParent(window);
                outline->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            place.moveTopLeft(Pointer().WindowPosition() - QPoint(DragSession().Grab.X, DragSession().Grab.Y));
            outline->setGeometry(place);
            outline->show();
            outline->raise();
            return;
        }
        outline->setGeometry(place);
        outline->show();
        return;
    }
    TDragState state = dsDragMove;
    if (found != DragSession().Target) {
        if (TControl* old = DragSession().Target) {
            TPoint l = old->ScreenToClient(screen);
            DragSession().Target = nullptr;
            old->DragOver(DragSession().SourceObject(), l.X, l.Y, dsDragLeave);
            if (DragSession().Source != source)
                return; // the handler ended the drag
        }
        DragSession().Target = found;
        state = dsDragEnter;
    }
    bool accepted = false;
    if (found) {
        TPoint l = found->ScreenToClient(screen);
        TComponentGuard targetGuard(found);
        accepted = found->DragOver(DragSession().SourceObject(), l.X, l.Y, state);
        if (targetGuard.Freed()) {
            found = nullptr;
            accepted = false;
        }
    }
    if (DragSession().Source != source)
        return;
    DragSession().Accepted = accepted;
    DragSession().Object->FDragTarget = accepted ? found : nullptr;
    QGuiApplication::changeOverrideCursor(ToQCursor(accepted ? source->FDragCursor : crNoDrop));
}

void TDragSession::Float(TControl* c, TPoint topLeft)
{
    TWinControl* old = c->Parent();
    TFloatingHost* host = nullptr;
    // A control that already floats keeps its window, which is only moved.
    if (old && FloatingHosts().count(old))
        host = static_cast<TFloatingHost*>(old);
    else
        host = new TFloatingHost(c->Owner());
    WidgetOf(host)->setWindowTitle(ToQString(c->Name()));
    c->SetParent(host);
    // The control sits at the window's origin; the screen position goes to the host.
    c->SetBounds(0, 0, c->Width(), c->Height());
    host->Place(topLeft.X, topLeft.Y, c->Width(), c->Height());
    WidgetOf(host)->show();
}

void TDragSession::Finish(TControl* c, bool drop)
{
    TDragObject* object = DragSession().Object;
    // Taken out of the session so that our object outlives EndSessionQuietly and lasts until the
    // handlers below are done.
    std::unique_ptr<TDragObject> own = std::move(DragSession().Own);
    TControl* target = DragSession().Target;
    bool accepted = DragSession().Accepted, docking = DragSession().Docking;
    // Worked out here because SourceObject() no longer sees Own once it has been moved.
    TObject* sourceObject = own ? static_cast<TObject*>(c) : object;
    TPoint grab = DragSession().Grab;
    TPoint screen = object ? object->FDragPos : TPoint{};
    // The session is cleared before any drop or end handler runs, so an EndDrag from one of them
    // finds FDragging false and does nothing.
    EndSessionQuietly();
    c->FDragging = false;
    c->SetMouseCapture(false);
    // Ended from within its start handler, the drag has no object yet and nobody is told.
    if (!object)
        return;
    // The drop handlers may free the control, the target or their form: the control then hears
    // no end, and a freed target is reported as none.
    TComponentGuard guard(c);
    if (docking) {
        if (drop && target) {
            auto* site = static_cast<TWinControl*>(target);
            TPoint l = site->ScreenToClient(screen);
            object->FDropped = true;
            // Noted before DockDrop gives the control a new parent.
            TWinControl* old = c->Parent();
            TComponentGuard siteGuard(site);
            // Taking off the grab keeps the control under the pointer: a drop at 100, 60 in the
            // site with a grab of 20, 10 puts its corner at 80, 50.
            site->DockDrop(static_cast<TDragDockObject*>(object), l.X - grab.X, l.Y - grab.Y);
            ReleaseFloatingHost(old);
            if (!guard.Freed())
                c->DoEndDock(siteGuard.Freed() ? nullptr : site, l.X, l.Y);
        } else if (drop) {
            object->FDropped = true;
            Float(c, {screen.X - grab.X, screen.Y - grab.Y});
            c->DoEndDock(nullptr, screen.X, screen.Y);
        } else {
            object->FCancelled = true;
            c->DoEndDock(nullptr, 0, 0);
        }
        return;
    }
    if (drop && accepted && target) {
        TPoint l = target->ScreenToClient(screen);
        object->FDropped = true;
        TComponentGuard targetGuard(target);
        target->DragDrop(sourceObject, l.X, l.Y);
        if (!guard.Freed())
            c->DoEndDrag(targetGuard.Freed() ? nullptr : target, l.X, l.Y);
        return;
    }
    // Refused or cancelled: the target was last told the pointer is over it, so it gets its leave
    // before the source hears the end.
    if (target) {
        TPoint l = target->ScreenToClient(screen);
        target->DragOver(sourceObject, l.X, l.Y, dsDragLeave);
    }
    // A drop on a target that refuses is not a cancel, though the source is told of no target in
    // both cases.
    object->FCancelled = !drop;
    if (!guard.Freed())
        c->DoEndDrag(nullptr, 0, 0);
}

void ForgetDragControl(TControl* control)
{
    // Ends without events, as the control that would hear them is going away. If only the target
    // goes, the drag carries on without one.
    if (DragSession().Source == control)
        EndSessionQuietly();
    if (DragSession().Target == control)
        DragSession().Target = nullptr;
    ForgetPendingDrag(control);
}

// Null too while the start handler runs and in the drop and end handlers, as Finish has cleared
// the session by then.
TDragObject* DragObject() { return DragSession().Source ? DragSession().Object : nullptr; }

void TControl::ManualFloat(TPoint screenTopLeft) { TDragSession::Float(this, screenTopLeft); }

void TControl::ManualDock(TWinControl* site, int x, int y)
{
    if (!site)
        throw EInvalidOperation("Cannot dock " + Name() + " into nothing");
    // Starts at the site itself and goes up through its parents, since docking into any control
    // inside this one would make it its own ancestor.
    for (TControl* c = site; c; c = c->Parent())
        if (c == this)
            throw EInvalidOperation("Cannot dock " + Name() + " into itself");
    TWinControl* old = FParent;
    // Lives only for this call, so a handler must not keep it. DockOver isn't asked here, so the
    // site need not be marked as one.
    TDragDockObject object(this);
    site->DockDrop(&object, x, y);
    ReleaseFloatingHost(old);
}

// Looks at the direct parent only: a button on a floating panel is not itself floating.
bool TControl::Floating() const { return FParent && FloatingHosts().count(FParent) > 0; }

void CancelDrag()
{
    // Reaches a started drag only; a press still waiting in Pending stays.
    if (TControl* c = DragSession().Source)
        c->EndDrag(false);
}

void TControl::BeginDrag(bool immediate, int threshold)
{
    if (IsDesigning() || FDragging)
        return;
    if (immediate) {
        TDragSession::Start(this);
        return;
    }
    DragSession().Pending = this;
    DragSession().PendingStart = {Pointer().LastInput().x(), Pointer().LastInput().y()};
    // A negative threshold means the default of 5; with 0 the first pixel of movement begins the
    // drag.
    DragSession().Threshold = threshold < 0 ? 5 : threshold;
    // Keeps the moves coming to this control when the pointer leaves it before the threshold is
    // passed.
    SetMouseCapture(true);
}

void TControl::EndDrag(bool drop)
{
    ForgetPendingDrag(this);
    if (!FDragging)
        return;
    // The flag has outlived its session, so there is nothing to finish and no handler to call.
    if (DragSession().Source != this) {
        FDragging = false;
        return;
    }
    TDragSession::Finish(this, drop);
}

bool TWinControl::DockOver(TDragDockObject*, int, int) { return FDockSite; }

void TWinControl::DockDrop(TDragDockObject* source, int x, int y)
{
    TControl* c = source->Control();
    c->SetParent(this);
    c->SetBounds(x, y, c->Width(), c->Height());
    // Called once the control has its new parent and place, so the handler can still change them.
    if (FOnDockDrop)
        FOnDockDrop(this, source, x, y);
}

} // namespace qlx
