#include "controls.h"
#include "accessibility_p.h"
#include "formstream.h"
#include "menus.h"
#include "nativehost.h"
#include "qtapp.h"
#include "graphics_p.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QRubberBand>
#include <QTimer>

#include <algorithm>
#include <set>
#include <utility>

// ---- exception routing and capture -----------------------------------------------------------

namespace {
TControl* gCaptureControl = nullptr;
TControl* gMouseControl = nullptr;
// Never destroyed: widgets are still being unregistered while static objects go at exit.
struct TWidgetEntry {
    TWinControl* Control;
    QMetaObject::Connection Watch;
};
QHash<const QWidget*, TWidgetEntry>& WidgetMap() { static auto* m = new QHash<const QWidget*, TWidgetEntry>; return *m; }
} // namespace

TWinControl* ControlOfWidget(const QWidget* widget)
{
    auto it = WidgetMap().constFind(widget);
    return it == WidgetMap().constEnd() ? nullptr : it->Control;
}

void RegisterWidget(QWidget* widget, TWinControl* control)
{
    if (auto it = WidgetMap().find(widget); it != WidgetMap().end()) {
        QObject::disconnect(it->Watch);
        WidgetMap().erase(it);
    }
    if (!control)
        return;
    auto watch = QObject::connect(widget, &QObject::destroyed, [widget, control] {
        WidgetMap().remove(widget);
        if (control->Impl().Widget == widget)
            control->Impl().Widget = nullptr;
    });
    WidgetMap().insert(widget, {control, watch});
}

TControl*& MouseControlRef() { return gMouseControl; }
TControl* GetCaptureControl() { return gCaptureControl; }
void SetCaptureControl(TControl* control) { gCaptureControl = control; }

TControl* ControlAtGlobal(const QPoint& global, bool allowDisabled)
{
    QWidget* window = QApplication::topLevelAt(global);
    if (!window)
        return nullptr;
    QWidget* w = window->childAt(window->mapFromGlobal(global));
    if (!w)
        w = window;
    for (; w; w = w->parentWidget()) {
        TWinControl* control = ControlOfWidget(w);
        if (!control)
            continue;
        QPoint local = w->mapFromGlobal(global);
        if (TControl* child = control->ControlAtPos(local.x(), local.y(), allowDisabled);
            child && !dynamic_cast<TWinControl*>(child))
            return child;
        return control;
    }
    return nullptr;
}

void CancelMouseMode()
{
    // The holder hears of it through its window procedure, as of any other message.
    if (TControl* c = gCaptureControl) {
        c->Perform(WM_CANCELMODE);
        if (gCaptureControl == c)
            gCaptureControl = nullptr;
    }
}

TModalBoxScope::TModalBoxScope() { EnterModalBox(); }
TModalBoxScope::~TModalBoxScope() { LeaveModalBox(); }
bool ModalBoxShowing() { return ModalBoxDepth() > 0; }

// ---- repaints after input ----------------------------------------------------------------------

namespace {
QPoint gLastScreenPos; // where the last mouse event to one of our windows happened
} // namespace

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
    TControl* c = gMouseControl;
    if (!c)
        return;
    TWinControl* host = dynamic_cast<TWinControl*>(c);
    if (!host)
        host = c->Parent();
    if (!host || !dynamic_cast<TControlHost*>(host->Impl().Widget))
        return;
    TCursor shape = EffectiveCursor(c);
    if (shape == crDefault)
        host->Impl().Widget->unsetCursor();
    else
        host->Impl().Widget->setCursor(ToQCursor(shape));
}

// ---- dragging --------------------------------------------------------------------------------

namespace {
class TFloatingHost;
}

struct TDragSession {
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

    TObject* SourceObject() const { return Own ? static_cast<TObject*>(Source) : Object; }
    static void Start(TControl* control);
    static void MoveTo(TPoint screen);
    static void Finish(TControl* control, bool drop);
    static void Float(TControl* control, TPoint topLeft);
};

namespace {
TDragSession gDrag;

class TDragKeyFilter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && gDrag.Source) {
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
    explicit TFloatingHost(TComponent* owner) : TWinControl(owner)
    {
        FloatingHosts().insert(this);
        FImpl->Widget = new TControlHost(this, nullptr);
        FImpl->Widget->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        SetColor(clBtnFace);
    }
    ~TFloatingHost() override { FloatingHosts().erase(this); }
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
    if (!host || !FloatingHosts().count(host) || host->ControlCount() > 0)
        return;
    host->Impl().Widget->hide();
    QTimer::singleShot(0, [host] {
        if (FloatingHosts().count(host) && host->ControlCount() == 0)
            delete host;
    });
}

// The topmost enabled control at a point of the screen.
TControl* ControlAtScreen(TPoint screen) { return ControlAtGlobal(QPoint(screen.X, screen.Y), false); }

void ForgetPendingDrag(TControl* control)
{
    if (gDrag.Pending == control)
        gDrag.Pending = nullptr;
}

// A move of the capture holder: begins a pending drag once far enough, moves a drag in progress.
bool DragMoved(TControl* control, TPoint screen)
{
    if (gDrag.Pending == control && !control->Dragging()) {
        if (std::abs(screen.X - gDrag.PendingStart.X) <= gDrag.Threshold &&
            std::abs(screen.Y - gDrag.PendingStart.Y) <= gDrag.Threshold)
            return false;
        gDrag.Pending = nullptr;
        TDragSession::Start(control);
    }
    if (gDrag.Source != control)
        return false;
    TDragSession::MoveTo(screen);
    return true;
}

void EndSessionQuietly()
{
    if (gDrag.Source && QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    gDrag.Source = nullptr;
    gDrag.Object = nullptr;
    gDrag.Own.reset();
    gDrag.Target = nullptr;
    gDrag.Accepted = false;
    delete gDrag.Outline;
    if (gDrag.KeyFilter) {
        QCoreApplication::instance()->removeEventFilter(gDrag.KeyFilter.get());
        gDrag.KeyFilter.reset();
    }
}
} // namespace

void TDragSession::Start(TControl* c)
{
    if (gDrag.Source)
        gDrag.Source->EndDrag(false);
    TPoint screen{gLastScreenPos.x(), gLastScreenPos.y()};
    TPoint local = c->ScreenToClient(screen);
    gDrag.Grab = {std::clamp(local.X, 0, std::max(0, c->Width() - 1)), std::clamp(local.Y, 0, std::max(0, c->Height() - 1))};
    gDrag.Source = c;
    gDrag.Docking = c->FDragKind == dkDock;
    c->FDragging = true;
    c->SetMouseCapture(true);
    TDragObject* object = nullptr;
    try {
        if (gDrag.Docking) {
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
        gDrag.Source = nullptr;
        throw;
    }
    if (!object) {
        gDrag.Own = gDrag.Docking ? std::make_unique<TDragDockObject>(c) : std::make_unique<TDragObject>(c);
        object = gDrag.Own.get();
    }
    gDrag.Object = object;
    object->FDragPos = screen;
    gDrag.KeyFilter = std::make_unique<TDragKeyFilter>();
    QCoreApplication::instance()->installEventFilter(gDrag.KeyFilter.get());
    QGuiApplication::setOverrideCursor(ToQCursor(gDrag.Docking ? c->FDragCursor : crNoDrop));
}

void TDragSession::MoveTo(TPoint screen)
{
    TControl* source = gDrag.Source;
    gDrag.Object->FDragPos = screen;
    TControl* found = ControlAtScreen(screen);
    if (gDrag.Docking) {
        TWinControl* site = nullptr;
        for (TControl* c = found; c; c = c->Parent())
            if (auto* w = dynamic_cast<TWinControl*>(c); w && w->DockSite()) {
                TPoint local = w->ScreenToClient(screen);
                if (w->DockOver(static_cast<TDragDockObject*>(gDrag.Object), local.X, local.Y))
                    site = w;
                break;
            }
        gDrag.Target = site;
        gDrag.Accepted = site != nullptr;
        gDrag.Object->FDragTarget = site;
        QGuiApplication::changeOverrideCursor(ToQCursor(source->FDragCursor));
        // The outline of the control where it would go, docked or floating; it must not stand
        // between the pointer and the window under it.
        if (!gDrag.Outline) {
            gDrag.Outline = new QRubberBand(QRubberBand::Rectangle);
            gDrag.Outline->setWindowFlags(gDrag.Outline->windowFlags() | Qt::WindowTransparentForInput);
            gDrag.Outline->setAttribute(Qt::WA_TransparentForMouseEvents);
            gDrag.Outline->setObjectName("DockOutline");
        }
        gDrag.Outline->setGeometry(screen.X - gDrag.Grab.X, screen.Y - gDrag.Grab.Y, std::max(1, source->Width()),
                                   std::max(1, source->Height()));
        gDrag.Outline->show();
        return;
    }
    TDragState state = dsDragMove;
    if (found != gDrag.Target) {
        if (TControl* old = gDrag.Target) {
            TPoint l = old->ScreenToClient(screen);
            gDrag.Target = nullptr;
            old->DragOver(gDrag.SourceObject(), l.X, l.Y, dsDragLeave);
            if (gDrag.Source != source)
                return; // the handler ended the drag
        }
        gDrag.Target = found;
        state = dsDragEnter;
    }
    bool accepted = false;
    if (found) {
        TPoint l = found->ScreenToClient(screen);
        accepted = found->DragOver(gDrag.SourceObject(), l.X, l.Y, state);
    }
    if (gDrag.Source != source)
        return;
    gDrag.Accepted = accepted;
    gDrag.Object->FDragTarget = accepted ? found : nullptr;
    QGuiApplication::changeOverrideCursor(ToQCursor(accepted ? source->FDragCursor : crNoDrop));
}

void TDragSession::Float(TControl* c, TPoint topLeft)
{
    TWinControl* old = c->Parent();
    TFloatingHost* host = nullptr;
    if (old && FloatingHosts().count(old))
        host = static_cast<TFloatingHost*>(old);
    else
        host = new TFloatingHost(c->Owner());
    host->Impl().Widget->setWindowTitle(ToQString(c->Name()));
    c->SetParent(host);
    c->SetBounds(0, 0, c->Width(), c->Height());
    host->Place(topLeft.X, topLeft.Y, c->Width(), c->Height());
    host->Impl().Widget->show();
}

void TDragSession::Finish(TControl* c, bool drop)
{
    TDragObject* object = gDrag.Object;
    std::unique_ptr<TDragObject> own = std::move(gDrag.Own);
    TControl* target = gDrag.Target;
    bool accepted = gDrag.Accepted, docking = gDrag.Docking;
    TObject* sourceObject = own ? static_cast<TObject*>(c) : object;
    TPoint grab = gDrag.Grab;
    TPoint screen = object ? object->FDragPos : TPoint{};
    EndSessionQuietly();
    c->FDragging = false;
    c->SetMouseCapture(false);
    if (!object)
        return;
    if (docking) {
        if (drop && target) {
            auto* site = static_cast<TWinControl*>(target);
            TPoint l = site->ScreenToClient(screen);
            object->FDropped = true;
            TWinControl* old = c->Parent();
            site->DockDrop(static_cast<TDragDockObject*>(object), l.X - grab.X, l.Y - grab.Y);
            ReleaseFloatingHost(old);
            c->DoEndDock(site, l.X, l.Y);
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
        target->DragDrop(sourceObject, l.X, l.Y);
        c->DoEndDrag(target, l.X, l.Y);
        return;
    }
    if (target) {
        TPoint l = target->ScreenToClient(screen);
        target->DragOver(sourceObject, l.X, l.Y, dsDragLeave);
    }
    object->FCancelled = !drop;
    c->DoEndDrag(nullptr, 0, 0);
}

TDragObject* DragObject() { return gDrag.Source ? gDrag.Object : nullptr; }

void TControl::ManualFloat(TPoint screenTopLeft) { TDragSession::Float(this, screenTopLeft); }

void TControl::ManualDock(TWinControl* site, int x, int y)
{
    if (!site)
        throw EInvalidOperation("Cannot dock " + Name() + " into nothing");
    for (TControl* c = site; c; c = c->Parent())
        if (c == this)
            throw EInvalidOperation("Cannot dock " + Name() + " into itself");
    TWinControl* old = FParent;
    TDragDockObject object(this);
    site->DockDrop(&object, x, y);
    ReleaseFloatingHost(old);
}

bool TControl::Floating() const { return FParent && FloatingHosts().count(FParent) > 0; }

void CancelDrag()
{
    if (TControl* c = gDrag.Source)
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
    gDrag.Pending = this;
    gDrag.PendingStart = {gLastScreenPos.x(), gLastScreenPos.y()};
    gDrag.Threshold = threshold < 0 ? 5 : threshold;
    SetMouseCapture(true);
}

void TControl::EndDrag(bool drop)
{
    ForgetPendingDrag(this);
    if (!FDragging)
        return;
    if (gDrag.Source != this) {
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
    if (FOnDockDrop)
        FOnDockDrop(this, source, x, y);
}


namespace {
int gPaintAfterDepth = 0;
bool gPainting = false;
std::vector<TControlHost*>& PendingHosts() { static auto* v = new std::vector<TControlHost*>; return *v; }
} // namespace

TPaintAfterInput::TPaintAfterInput() { ++gPaintAfterDepth; }

TPaintAfterInput::~TPaintAfterInput()
{
    if (--gPaintAfterDepth == 0)
        FlushControlPaints();
}

TPaintAfterInputPause::TPaintAfterInputPause() : FDepth(gPaintAfterDepth)
{
    FlushControlPaints();
    gPaintAfterDepth = 0;
}

TPaintAfterInputPause::~TPaintAfterInputPause() { gPaintAfterDepth = FDepth; }

void FlushControlPaints()
{
    auto& hosts = PendingHosts();
    // Painting may ask for more (a glyph whose flag the first draw changes); that waits for the loop.
    int depth = std::exchange(gPaintAfterDepth, 0);
    while (!hosts.empty()) {
        TControlHost* host = hosts.back();
        hosts.pop_back();
        host->FlushPending();
    }
    gPaintAfterDepth = depth;
}

void TControlHost::AddPending(const QRect& rect)
{
    if (gPaintAfterDepth == 0) {
        update(rect);
        return;
    }
    if (FPending.isEmpty())
        PendingHosts().push_back(this);
    FPending += rect;
}

void TControlHost::FlushPending()
{
    QRegion area = std::exchange(FPending, QRegion());
    // A paint cannot start inside another, nor on a window that isn't shown: Qt's loop takes it then.
    if (gPainting || !isVisible() || !updatesEnabled())
        update(area);
    else
        repaint(area);
}

std::intptr_t KeysOf(const QMouseEvent* event)
{
    std::intptr_t keys = 0;
    auto buttons = event->buttons();
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (event->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

// ---- geometry limits -------------------------------------------------------------------------

void CheckControlSize(const char* name, int value)
{
    if (value > MaxControlSize)
        throw ERangeError(String(name) + " " + std::to_string(value) + " is out of range (at most " +
                          std::to_string(MaxControlSize) + " pixels)");
}

void CheckControlPosition(const char* name, int value)
{
    if (value < -MaxControlPosition || value > MaxControlPosition)
        throw ERangeError(String(name) + " " + std::to_string(value) + " is out of range (-" +
                          std::to_string(MaxControlPosition) + ".." + std::to_string(MaxControlPosition) + ")");
}

// ---- TSizeConstraints ------------------------------------------------------------------------

TClass TSizeConstraints::StaticClass()
{
    static const TClassInfo info{"TSizeConstraints", TPersistent::StaticClass(), {},
        {Published("MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight),
         Published("MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth),
         Published("MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight),
         Published("MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth)}};
    return &info;
}
TClass TSizeConstraints::ClassType() const { return StaticClass(); }

void TSizeConstraints::SetMinWidth(int v) { CheckControlSize("MinWidth", v); FMinWidth = std::max(0, v); Changed(); }
void TSizeConstraints::SetMinHeight(int v) { CheckControlSize("MinHeight", v); FMinHeight = std::max(0, v); Changed(); }
void TSizeConstraints::SetMaxWidth(int v) { CheckControlSize("MaxWidth", v); FMaxWidth = std::max(0, v); Changed(); }
void TSizeConstraints::SetMaxHeight(int v) { CheckControlSize("MaxHeight", v); FMaxHeight = std::max(0, v); Changed(); }

void TSizeConstraints::Apply(int& width, int& height) const
{
    if (FMaxWidth > 0 && width > FMaxWidth) width = FMaxWidth;
    if (FMinWidth > 0 && width < FMinWidth) width = FMinWidth;
    if (FMaxHeight > 0 && height > FMaxHeight) height = FMaxHeight;
    if (FMinHeight > 0 && height < FMinHeight) height = FMinHeight;
}

void TSizeConstraints::Assign(const TPersistent* source)
{
    auto* c = dynamic_cast<const TSizeConstraints*>(source);
    if (!c)
        return TPersistent::Assign(source);
    FMinWidth = c->FMinWidth;
    FMinHeight = c->FMinHeight;
    FMaxWidth = c->FMaxWidth;
    FMaxHeight = c->FMaxHeight;
    Changed();
}

void TSizeConstraints::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---- TControl --------------------------------------------------------------------------------

TClass TControl::StaticClass()
{
    static const TClassInfo info{"TControl", TComponent::StaticClass(), {},
        {control_props::Left(), control_props::Top(), control_props::Width(), control_props::Height(),
         control_props::Cursor(), control_props::Hint(), control_props::HelpType(), control_props::HelpKeyword(),
         control_props::HelpContext()}};
    return &info;
}
TClass TControl::ClassType() const { return StaticClass(); }

TControl::TControl(TComponent* owner)
    : TComponent(owner), FConstraints(std::make_unique<TSizeConstraints>()), FFont(std::make_unique<TFont>())
{
    FConstraints->OnChange = [this](TObject*) { SetBounds(FLeft, FTop, FWidth, FHeight); };
    FFont->OnChange = [this](TObject*) {
        if (!FTakingParentFont)
            FParentFont = false;
        FontChanged();
    };
}

TControl::~TControl()
{
    ForgetAccessible(this);
    if (gDrag.Source == this)
        EndSessionQuietly();
    if (gDrag.Target == this)
        gDrag.Target = nullptr;
    ForgetPendingDrag(this);
    if (gCaptureControl == this)
        gCaptureControl = nullptr;
    if (gMouseControl == this)
        gMouseControl = nullptr;
    if (FParent)
        FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == FParent)
        return;
    if (parent == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (FParent)
        FParent->RemoveControl(this);
    if (parent)
        parent->InsertControl(this);
}

void TControl::SetParentComponent(TComponent* parent)
{
    if (auto* w = dynamic_cast<TWinControl*>(parent))
        SetParent(w);
    else if (parent)
        // A label or an image button has no surface of its own to put a control on; the control
        // would vanish without a word.
        throw EInvalidOperation("Control " + (Name().empty() ? String(ClassName()) : Name()) + " cannot be placed in " +
                                (parent->Name().empty() ? String(parent->ClassName()) : parent->Name()) + ": a " +
                                parent->ClassName() + " cannot hold controls");
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    CheckControlPosition("Left", left);
    CheckControlPosition("Top", top);
    CheckControlSize("Width", width);
    CheckControlSize("Height", height);
    FConstraints->Apply(width, height);
    width = std::max(0, width);
    height = std::max(0, height);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    InvalidateRect(FLeft, FTop, FWidth, FHeight);
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (FParent && (!FParent->FAligning || FParent->FAlignDisabled))
        RememberAnchorPlace();
    BoundsChanged();
    InvalidateRect(FLeft, FTop, FWidth, FHeight);
}

void TControl::InvalidateRect(int left, int top, int width, int height)
{
    if (FParent && FVisible && width > 0 && height > 0)
        FParent->InvalidateChildRect(left, top, width, height);
}

bool TControl::ContainsPoint(int x, int y) const
{
    return x >= FLeft && y >= FTop && x < FLeft + FWidth && y < FTop + FHeight;
}

void TControl::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    Perform(CM_ENABLEDCHANGED);
    Invalidate();
    AccessibleChanged(TAccessibleChange::Enabled);
}

void TControl::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    if (!value)
        Invalidate();
    FVisible = value;
    Perform(CM_VISIBLECHANGED, value);
    if (value)
        Invalidate();
    AccessibleChanged(TAccessibleChange::Visible);
}

bool TControl::Showing() const
{
    for (const TControl* c = this; c; c = c->FParent)
        if (!c->FVisible)
            return false;
    return true;
}

void TControl::SetAutoSize(bool value) { FAutoSize = value; }

// ---- hints, pointer shape, help --------------------------------------------------------------

void TControl::SetShowHint(bool value)
{
    FShowHint = value;
    FParentShowHint = false;
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (auto* c : w->FControls)
            c->UpdateShowHintFromParent();
}

void TControl::SetParentShowHint(bool value)
{
    FParentShowHint = value;
    UpdateShowHintFromParent();
}

void TControl::UpdateShowHintFromParent()
{
    if (!FParentShowHint || !FParent)
        return;
    FShowHint = FParent->FShowHint;
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (auto* c : w->FControls)
            c->UpdateShowHintFromParent();
}

const TEnumNames<TCursor>& CursorNames()
{
    static const TEnumNames<TCursor> names = {
        {"crDefault", crDefault}, {"crNone", crNone}, {"crArrow", crArrow}, {"crCross", crCross},
        {"crIBeam", crIBeam}, {"crSizeNESW", crSizeNESW}, {"crSizeNS", crSizeNS}, {"crSizeNWSE", crSizeNWSE},
        {"crSizeWE", crSizeWE}, {"crUpArrow", crUpArrow}, {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
        {"crNoDrop", crNoDrop}, {"crHSplit", crHSplit}, {"crVSplit", crVSplit}, {"crMultiDrag", crMultiDrag},
        {"crSQLWait", crSQLWait}, {"crNo", crNo}, {"crAppStart", crAppStart}, {"crHelp", crHelp},
        {"crHandPoint", crHandPoint}, {"crSizeAll", crSizeAll}, {"crSize", crSize}};
    return names;
}

namespace {
void CheckCursor(TCursor value)
{
    if (value < -32768 || value > 32767)
        throw EInvalidOperation("Cursor " + std::to_string(value) + " is out of range (-32768..32767)");
}
} // namespace

TCursor EffectiveCursor(const TControl* control)
{
    for (const TControl* c = control; c; c = c->Parent())
        if (c->Cursor() != crDefault)
            return c->Cursor();
    return crDefault;
}

void TControl::SetCursor(TCursor value)
{
    CheckCursor(value);
    FCursor = value;
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->FImpl->Widget && !dynamic_cast<TControlHost*>(w->FImpl->Widget)) {
        // A text box shows its shape over the text, which is a viewport of its own in a memo;
        // its default there is the text beam, as the system's edit boxes have it.
        QWidget* target = w->FImpl->Widget;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
            target = area->viewport();
        bool text = qobject_cast<QLineEdit*>(w->FImpl->Widget) || qobject_cast<QPlainTextEdit*>(w->FImpl->Widget);
        if (value != crDefault)
            target->setCursor(ToQCursor(value));
        else if (text)
            target->setCursor(Qt::IBeamCursor);
        else
            target->unsetCursor();
    }
    UpdatePointerShape();
}

void TControl::SetDragCursor(TCursor value)
{
    CheckCursor(value);
    FDragCursor = value;
}

void TControl::SetHelpKeyword(const String& value)
{
    FHelpKeyword = value;
    // A description states HelpType itself; only code changes it along with the keyword.
    if (!IsLoading())
        FHelpType = htKeyword;
}

void TControl::SetHelpContext(int value)
{
    FHelpContext = value;
    if (!IsLoading())
        FHelpType = htContext;
}

void TControl::SetPopupMenu(TPopupMenu* value)
{
    if (FPopupMenu == value)
        return;
    if (FPopupMenu)
        RemoveFreeNotification(FPopupMenu);
    FPopupMenu = value;
    if (value)
        FreeNotification(value);
}

void TControl::Notification(TComponent* component, bool inserting)
{
    TComponent::Notification(component, inserting);
    if (!inserting && component == FPopupMenu)
        FPopupMenu = nullptr;
}

TPoint TControl::ClientToScreen(TPoint p) const
{
    if (auto* w = dynamic_cast<const TWinControl*>(this); w && w->FImpl->Widget) {
        QPoint g = w->FImpl->Widget->mapToGlobal(QPoint(p.X, p.Y));
        return {g.x(), g.y()};
    }
    if (FParent)
        return FParent->ClientToScreen({p.X + FLeft, p.Y + FTop});
    return {p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ScreenToClient(TPoint p) const
{
    TPoint origin = ClientToScreen({0, 0});
    return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::DoContextPopup(TPoint mousePos, bool& handled)
{
    if (FOnContextPopup)
        FOnContextPopup(this, mousePos, handled);
}

void TControl::ContextPopup(TPoint mousePos)
{
    if (IsDesigning())
        return;
    bool handled = false;
    DoContextPopup(mousePos, handled);
    if (handled)
        return;
    if (FPopupMenu && FPopupMenu->AutoPopup()) {
        FPopupMenu->SetPopupComponent(this);
        TPoint screen = ClientToScreen(mousePos);
        FPopupMenu->Popup(screen.X, screen.Y);
        return;
    }
    // Without a menu of its own the request goes on to the parent, as the window system does.
    if (FParent)
        FParent->ContextPopup({mousePos.X + FLeft, mousePos.Y + FTop});
}

// ---- alignment and anchors -------------------------------------------------------------------

void TControl::SetAlign(TAlign value)
{
    if (value == FAlign)
        return;
    FAlign = value;
    if (FParent)
        FParent->AlignControls();
}

void TControl::SetAnchors(TAnchors value)
{
    FAnchors = value & (akLeft | akTop | akRight | akBottom);
    RememberAnchorPlace();
}

void TControl::RememberAnchorPlace()
{
    if (!FParent)
        return;
    FAnchorPlace = {FLeft, FTop, FParent->ClientWidth() - (FLeft + FWidth), FParent->ClientHeight() - (FTop + FHeight),
                    FWidth, FHeight, true};
}

void TWinControl::BoundsChanged() { AlignControls(); }

void TWinControl::Loaded()
{
    TControl::Loaded();
    AlignControls();
}

void TWinControl::EnableAlign()
{
    if (FAlignDisabled == 0 || --FAlignDisabled > 0)
        return;
    for (auto* c : FControls)
        c->RememberAnchorPlace();
    AlignControls();
}

namespace {
// Where an anchored control goes along one axis: near edge, far edge, both (it stretches) or
// neither (it keeps its place in proportion to the middle).
void AnchorAxis(bool nearEdge, bool farEdge, int placeNear, int placeFar, int size, int parentSize, int& pos, int& length)
{
    int oldParent = placeNear + size + placeFar;
    length = size;
    if (nearEdge && farEdge) {
        pos = placeNear;
        length = std::max(0, parentSize - placeNear - placeFar);
    } else if (farEdge) {
        pos = parentSize - placeFar - size;
    } else if (nearEdge) {
        pos = placeNear;
    } else {
        pos = placeNear + (parentSize - oldParent) / 2;
    }
}
} // namespace

void TWinControl::AlignControls()
{
    if (FAligning || FAlignDisabled || IsLoading())
        return;
    FAligning = true;
    try {
        int width = ClientWidth(), height = ClientHeight();
        for (auto* c : FControls) {
            if (c->FAlign != alNone || !c->FAnchorPlace.Known || c->FAnchors == (akLeft | akTop))
                continue;
            auto& p = c->FAnchorPlace;
            int left, top, w, h;
            AnchorAxis(c->FAnchors & akLeft, c->FAnchors & akRight, p.Left, p.Right, p.Width, width, left, w);
            AnchorAxis(c->FAnchors & akTop, c->FAnchors & akBottom, p.Top, p.Bottom, p.Height, height, top, h);
            c->SetBounds(left, top, w, h);
        }
        int l = 0, t = 0, r = width, b = height;
        for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
            std::vector<TControl*> list;
            for (auto* c : FControls)
                if (c->FAlign == kind && (c->Visible() || IsDesigning()))
                    list.push_back(c);
            // Those nearer their edge go first, equals in creation order.
            std::stable_sort(list.begin(), list.end(), [kind](TControl* x, TControl* y) {
                switch (kind) {
                case alTop: return x->Top() < y->Top();
                case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
                case alLeft: return x->Left() < y->Left();
                case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
                default: return false;
                }
            });
            for (auto* c : list) {
                switch (kind) {
                case alTop: c->SetBounds(l, t, r - l, c->Height()); t += c->Height(); break;
                case alBottom: c->SetBounds(l, b - c->Height(), r - l, c->Height()); b -= c->Height(); break;
                case alLeft: c->SetBounds(l, t, c->Width(), b - t); l += c->Width(); break;
                case alRight: c->SetBounds(r - c->Width(), t, c->Width(), b - t); r -= c->Width(); break;
                default: c->SetBounds(l, t, std::max(0, r - l), std::max(0, b - t)); break;
                }
                t = std::min(t, b);
                l = std::min(l, r);
            }
        }
    } catch (...) {
        FAligning = false;
        throw;
    }
    FAligning = false;
}

void TControl::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    FParentColor = false;
    Invalidate();
}

void TControl::SetParentColor(bool value)
{
    FParentColor = value;
    if (value && FParent)
        ParentColorChanged();
}

void TControl::ParentColorChanged()
{
    if (FParentColor && FParent) {
        FColor = FParent->Color();
        Invalidate();
    }
}

void TControl::SetParentFont(bool value)
{
    FParentFont = value;
    if (value && FParent)
        ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (!FParentFont || !FParent)
        return;
    FTakingParentFont = true;
    try {
        FFont->Assign(FParent->Font());
    } catch (...) {
        FTakingParentFont = false;
        throw;
    }
    FTakingParentFont = false;
}

void TControl::FontChanged() { Invalidate(); }

void TControl::SetCaption(const String& value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    Invalidate();
    AccessibleChanged(TAccessibleChange::Name);
}

void TControl::SetHint(const String& value)
{
    if (value == FHint)
        return;
    FHint = value;
    AccessibleChanged(TAccessibleChange::Name);
    AccessibleChanged(TAccessibleChange::Description);
}

void TControl::Invalidate() { InvalidateRect(FLeft, FTop, FWidth, FHeight); }
void TControl::Repaint() { Invalidate(); }

bool TControl::MouseCapture() const { return gCaptureControl == this; }

void TControl::SetMouseCapture(bool value)
{
    if (value)
        gCaptureControl = this;
    else if (gCaptureControl == this)
        gCaptureControl = nullptr;
}

std::intptr_t TControl::Perform(unsigned msg, std::intptr_t wParam, std::intptr_t lParam)
{
    TMessage m{msg, wParam, lParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& message) { Dispatch(message); }

TShiftState TControl::ShiftFromKeys(std::intptr_t keys)
{
    TShiftState s = 0;
    if (keys & MK_SHIFT) s |= ssShift;
    if (keys & MK_CONTROL) s |= ssCtrl;
    if (keys & MK_LBUTTON) s |= ssLeft;
    if (keys & MK_RBUTTON) s |= ssRight;
    if (keys & MK_MBUTTON) s |= ssMiddle;
    // Mouse messages carry no Alt key; it is read from the keyboard state, as of the last input.
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier) s |= ssAlt;
    return s;
}

void TControl::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_LBUTTONDOWN: return WMMouseDown(m, mbLeft, 0);
    case WM_LBUTTONDBLCLK: return WMMouseDown(m, mbLeft, ssDouble);
    case WM_RBUTTONDOWN: return WMMouseDown(m, mbRight, 0);
    case WM_RBUTTONDBLCLK: return WMMouseDown(m, mbRight, ssDouble);
    case WM_MBUTTONDOWN: return WMMouseDown(m, mbMiddle, 0);
    case WM_MBUTTONDBLCLK: return WMMouseDown(m, mbMiddle, ssDouble);
    case WM_LBUTTONUP: return WMMouseUp(m, mbLeft);
    case WM_RBUTTONUP: return WMMouseUp(m, mbRight);
    case WM_MBUTTONUP: return WMMouseUp(m, mbMiddle);
    case WM_MOUSEMOVE: return WMMouseMove(m);
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE: return CMMouseEnterLeave(m);
    case WM_CANCELMODE:
        if (MouseCapture()) {
            SetMouseCapture(false);
            if (FDragging)
                EndDrag();
            else if (FControlState & csLButtonDown)
                Perform(WM_LBUTTONUP, 0, MakePointParam(-1, -1)); // a release outside: no click
        }
        return;
    default: return;
    }
}

void TControl::WMMouseDown(TMessage& m, TMouseButton button, TShiftState extra)
{
    int x = PointParamX(m.LParam), y = PointParamY(m.LParam);
    TShiftState shift = ShiftFromKeys(m.WParam) | extra;
    bool dbl = extra & ssDouble;
    if (button == mbLeft) {
        if (FDragMode == dmAutomatic && !IsDesigning()) {
            BeginAutoDrag();
            return;
        }
        FControlState |= csLButtonDown;
        if (FControlStyle & csCaptureMouse)
            SetMouseCapture(true);
        if (dbl) {
            if (FControlStyle & csClickEvents)
                DblClick();
        } else if (FControlStyle & csClickEvents) {
            FControlState |= csClicked;
        }
    }
    MouseDown(button, shift, x, y);
}

void TControl::WMMouseUp(TMessage& m, TMouseButton button)
{
    int x = PointParamX(m.LParam), y = PointParamY(m.LParam);
    TShiftState shift = ShiftFromKeys(m.WParam);
    if (button == mbLeft && FDragging) {
        FControlState &= ~unsigned(csClicked | csLButtonDown);
        EndDrag(true);
        return;
    }
    if (button == mbLeft)
        ForgetPendingDrag(this);
    if (button == mbLeft) {
        bool clicked = FControlState & csClicked;
        FControlState &= ~unsigned(csClicked | csLButtonDown);
        SetMouseCapture(false);
        if (clicked && x >= 0 && y >= 0 && x < ClientWidth() && y < ClientHeight())
            Click();
    }
    MouseUp(button, shift, x, y);
    // The window system asks for the context menu once the right button is up.
    if (button == mbRight)
        ContextPopup({x, y});
}

void TControl::WMMouseMove(TMessage& m)
{
    int x = PointParamX(m.LParam), y = PointParamY(m.LParam);
    if ((gDrag.Pending == this || gDrag.Source == this) && DragMoved(this, ClientToScreen({x, y})))
        return;
    MouseMove(ShiftFromKeys(m.WParam), x, y);
}

void TControl::CMMouseEnterLeave(TMessage& m)
{
    // Parents hear of their children's entering and leaving, with the child as LParam.
    if (FParent)
        FParent->Perform(m.Msg, 0, m.LParam ? m.LParam : std::intptr_t(this));
}

void TControl::Click()
{
    if (FOnClick)
        FOnClick(this);
}

void TControl::DblClick()
{
    if (FOnDblClick)
        FOnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (FOnMouseDown)
        FOnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (FOnMouseUp)
        FOnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (FOnMouseMove)
        FOnMouseMove(this, shift, x, y);
}

void TControl::BeginAutoDrag() { BeginDrag(true); }

void TControl::DoEndDrag(TObject* target, int x, int y)
{
    if (FOnEndDrag)
        FOnEndDrag(this, target, x, y);
}

void TControl::DoEndDock(TObject* target, int x, int y)
{
    if (FOnEndDock)
        FOnEndDock(this, target, x, y);
}

bool TControl::DragOver(TObject* source, int x, int y, TDragState state)
{
    bool accept = bool(FOnDragOver);
    if (accept)
        FOnDragOver(this, source, x, y, state, accept);
    return accept;
}

void TControl::DragDrop(TObject* source, int x, int y)
{
    if (FOnDragDrop)
        FOnDragDrop(this, source, x, y);
}

// ---- TWinControl -----------------------------------------------------------------------------

TClass TWinControl::StaticClass()
{
    static const TClassInfo info{"TWinControl", TControl::StaticClass()};
    return &info;
}
TClass TWinControl::ClassType() const { return StaticClass(); }

TWinControl::TWinControl(TComponent* owner) : TControl(owner), FImpl(std::make_unique<TWinControlImpl>())
{
    EnsureQtApplication();
}

TWinControl::~TWinControl()
{
    // Children go first, while this control is still whole.
    DestroyComponents();
    while (!FControls.empty())
        FControls.back()->SetParent(nullptr);
    if (FImpl->Widget) {
        RegisterWidget(FImpl->Widget, nullptr);
        delete FImpl->Widget;
        FImpl->Widget = nullptr;
    }
}

void TWinControl::CreateWnd()
{
    QWidget* parentWidget = Parent() && Parent()->FImpl->Widget ? Parent()->FImpl->Widget : nullptr;
    FImpl->Widget = new TControlHost(this, parentWidget);
}

bool TWinControl::HandleAllocated() const { return FImpl->Widget != nullptr; }

void TWinControl::InsertControl(TControl* control)
{
    FControls.push_back(control);
    control->FParent = this;
    control->ParentFontChanged();
    control->ParentColorChanged();
    control->UpdateShowHintFromParent();
    control->RememberAnchorPlace();
    if (control->FAlign != alNone)
        AlignControls();
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        if (w->FImpl->Widget && FImpl->Widget) {
            w->FImpl->Widget->setParent(FImpl->Widget);
            w->FImpl->Widget->setGeometry(w->Left(), w->Top(), w->Width(), w->Height());
            w->FImpl->Widget->setVisible(w->Visible());
        }
    }
    control->Invalidate();
    control->AccessibleChanged(TAccessibleChange::Inserted);
}

void TWinControl::RemoveControl(TControl* control)
{
    ForgetAccessible(control);
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it == FControls.end())
        return;
    control->Invalidate();
    FControls.erase(it);
    control->FParent = nullptr;
    control->FAnchorPlace.Known = false;
    if (control->FAlign != alNone && !(ComponentState() & csDestroying))
        AlignControls();
    if (auto* w = dynamic_cast<TWinControl*>(control); w && w->FImpl->Widget)
        w->FImpl->Widget->setParent(nullptr);
}

TControl* TWinControl::ControlAtPos(int x, int y, bool allowDisabled) const
{
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (c->Visible() && (allowDisabled || c->Enabled()) && c->ContainsPoint(x, y))
            return c;
    }
    return nullptr;
}

void TWinControl::SetTabOrder(int value) { FTabOrder = value; FTabStop = true; }
void TWinControl::SetTabStop(bool value) { FTabStop = value; }

bool TWinControl::Focused() const { return FImpl->Widget && FImpl->Widget->hasFocus(); }

bool TWinControl::CanFocus() const
{
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return FImpl->Widget != nullptr;
}

void TWinControl::SetFocus()
{
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    FImpl->Widget->setFocus(Qt::OtherFocusReason);
}

void TWinControl::SetBounds(int left, int top, int width, int height)
{
    TControl::SetBounds(left, top, width, height);
    if (FImpl->Widget && Parent())
        FImpl->Widget->setGeometry(Left(), Top(), Width(), Height());
}

void TWinControl::SetEnabled(bool value)
{
    TControl::SetEnabled(value);
    if (FImpl->Widget)
        FImpl->Widget->setEnabled(value);
}

void TWinControl::SetVisible(bool value)
{
    TControl::SetVisible(value);
    if (FImpl->Widget && Parent())
        FImpl->Widget->setVisible(value);
}

void TWinControl::SetParent(TWinControl* parent) { TControl::SetParent(parent); }

void TWinControl::SetName(const String& value)
{
    TControl::SetName(value);
    AccessibleChanged(TAccessibleChange::Name);
}

void TWinControl::Invalidate()
{
    if (FImpl->Widget)
        FImpl->Widget->update();
}

void TWinControl::Repaint()
{
    if (FImpl->Widget)
        FImpl->Widget->repaint();
}

void TWinControl::InvalidateChildRect(int left, int top, int width, int height)
{
    if (FImpl->Host)
        FImpl->Host->AddPending(QRect(left, top, width, height));
    else if (FImpl->Widget)
        FImpl->Widget->update(QRect(left, top, width, height));
}

void TWinControl::FontChanged()
{
    if (FImpl->Widget)
        FImpl->Widget->setFont(ToQFont(*Font()));
    for (auto* c : FControls)
        c->ParentFontChanged();
    Invalidate();
}

void TWinControl::SetColor(TColor value)
{
    TControl::SetColor(value);
    for (auto* c : FControls)
        c->ParentColorChanged();
    Invalidate();
}

void TWinControl::ParentColorChanged()
{
    TControl::ParentColorChanged();
    for (auto* c : FControls)
        c->ParentColorChanged();
}

// ---- TGraphicControl -------------------------------------------------------------------------

TClass TGraphicControl::StaticClass()
{
    static const TClassInfo info{"TGraphicControl", TControl::StaticClass()};
    return &info;
}
TClass TGraphicControl::ClassType() const { return StaticClass(); }

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), FCanvas(std::make_unique<TCanvas>())
{
    FGraphic = this;
}
TGraphicControl::~TGraphicControl() = default;

// ---- the host widget -------------------------------------------------------------------------

TControlHost::TControlHost(TWinControl* control, QWidget* parent) : QWidget(parent), FControl(control)
{
    RegisterWidget(this, control);
    control->Impl().Host = this;
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TControlHost::~TControlHost()
{
    if (FControl->Impl().Host == this)
        FControl->Impl().Host = nullptr;
    auto& hosts = PendingHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

void TControlHost::PaintControls(TWinControl* control, QPainter& painter, const QRegion& area)
{
    bool outer = !std::exchange(gPainting, true);
    QColor background = ToQColor(control->Color());
    for (const QRect& r : area)
        painter.fillRect(r, background);
    // A move invalidates two areas; the controls between them are not part of the region.
    QRect reach = area.boundingRect();
    // The canvas sets the pen, brush, font and mode it draws with, so only the clip and the
    // origin need putting back.
    const QTransform base = painter.worldTransform();
    bool clipped = false;
    for (int i = 0; i < control->ControlCount(); ++i) {
        TControl* c = control->Controls(i);
        TGraphicControl* g = c->FGraphic;
        if (!g || !g->Visible() || g->Width() <= 0 || g->Height() <= 0)
            continue;
        QRect bounds(g->Left(), g->Top(), g->Width(), g->Height());
        if (!area.intersects(bounds))
            continue;
        painter.setWorldTransform(base);
        painter.setClipRect(bounds.intersected(reach));
        painter.setWorldTransform(QTransform::fromTranslate(bounds.left(), bounds.top()) * base);
        clipped = true;
        TCanvasBinding binding(*g->Canvas(), painter);
        Guarded([&] { g->Paint(); });
    }
    if (clipped) {
        painter.setWorldTransform(base);
        painter.setClipping(false);
    }
    if (outer)
        gPainting = false;
}

void TControlHost::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    PaintControls(FControl, painter, event->region());
}

void TControlHost::RouteMouse(unsigned msg, QMouseEvent* event)
{
    gLastScreenPos = event->globalPosition().toPoint();
    Guarded([&] {
        // What the message invalidates is painted once it has been handled, or as it unwinds.
        TPaintAfterInput paintAfter;
        QPoint p = event->position().toPoint();
        // The holder of the capture gets everything, be it a child or the window's control itself.
        TControl* target = GetCaptureControl();
        if (!target || (target != FControl && target->Parent() != FControl)) {
            target = FControl->ControlAtPos(p.x(), p.y());
            if (target && dynamic_cast<TWinControl*>(target))
                target = nullptr; // a windowed child receives its own events
        }
        if (!target)
            target = FControl;
        int x = p.x(), y = p.y();
        if (target != FControl) {
            x -= target->Left();
            y -= target->Top();
        }
        bool isDouble = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
        if (isDouble && !(target->ControlStyle() & csDoubleClicks))
            msg -= 2; // the double-click message follows the press message by two
        target->Perform(msg, KeysOf(event), MakePointParam(x, y));
    });
}

namespace {
unsigned ButtonMessage(Qt::MouseButton b, unsigned left, unsigned right, unsigned middle)
{
    switch (b) {
    case Qt::LeftButton: return left;
    case Qt::RightButton: return right;
    case Qt::MiddleButton: return middle;
    default: return 0;
    }
}
} // namespace

void TControlHost::mousePressEvent(QMouseEvent* e)
{
    if (unsigned m = ButtonMessage(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN))
        RouteMouse(m, e);
}

void TControlHost::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (unsigned m = ButtonMessage(e->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK))
        RouteMouse(m, e);
}

void TControlHost::mouseReleaseEvent(QMouseEvent* e)
{
    if (unsigned m = ButtonMessage(e->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP))
        RouteMouse(m, e);
}

void TControlHost::mouseMoveEvent(QMouseEvent* e) { RouteMouse(WM_MOUSEMOVE, e); }

// ---- published entries of TControl -----------------------------------------------------------

namespace control_props {
// A control's place and size are always stored, as a form designer writes them.
TPropInfo Left() { return AlwaysStored(Published("Left", &TControl::Left, &TControl::SetLeft)); }
TPropInfo Top() { return AlwaysStored(Published("Top", &TControl::Top, &TControl::SetTop)); }
TPropInfo Width() { return AlwaysStored(Published("Width", &TControl::Width, &TControl::SetWidth)); }
TPropInfo Height() { return AlwaysStored(Published("Height", &TControl::Height, &TControl::SetHeight)); }
TPropInfo Caption() { return Published("Caption", &TControl::Caption, &TControl::SetCaption); }
// A colour, font or hint setting taken from the parent is the parent's to store.
TPropInfo Color()
{
    return StoredWhen<TControl>(PublishedColor("Color", &TControl::Color, &TControl::SetColor),
                                [](const TControl* c) { return !c->ParentColor(); });
}
TPropInfo Constraints() { return Published("Constraints", &TControl::Constraints); }
TPropInfo DragMode()
{
    return PublishedEnum<TControl, TDragMode>("DragMode", {{"dmManual", dmManual}, {"dmAutomatic", dmAutomatic}},
                                              &TControl::DragMode, &TControl::SetDragMode);
}
TPropInfo Enabled() { return Published("Enabled", &TControl::Enabled, &TControl::SetEnabled); }
TPropInfo Font()
{
    return StoredWhen<TControl>(Published("Font", &TControl::Font), [](const TControl* c) { return !c->ParentFont(); });
}
TPropInfo Hint() { return Published("Hint", &TControl::Hint, &TControl::SetHint); }
TPropInfo ParentColor() { return Published("ParentColor", &TControl::ParentColor, &TControl::SetParentColor); }
TPropInfo ParentFont() { return Published("ParentFont", &TControl::ParentFont, &TControl::SetParentFont); }
TPropInfo ParentShowHint() { return Published("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint); }
TPropInfo ShowHint()
{
    return StoredWhen<TControl>(Published("ShowHint", &TControl::ShowHint, &TControl::SetShowHint),
                                [](const TControl* c) { return !c->ParentShowHint(); });
}
TPropInfo Visible() { return Published("Visible", &TControl::Visible, &TControl::SetVisible); }
TPropInfo OnClick() { return PublishedEvent("OnClick", &TControl::OnClick, &TControl::SetOnClick); }
TPropInfo OnDblClick() { return PublishedEvent("OnDblClick", &TControl::OnDblClick, &TControl::SetOnDblClick); }
TPropInfo OnStartDrag() { return PublishedEvent("OnStartDrag", &TControl::OnStartDrag, &TControl::SetOnStartDrag); }
TPropInfo OnEndDrag() { return PublishedEvent("OnEndDrag", &TControl::OnEndDrag, &TControl::SetOnEndDrag); }
TPropInfo Tag() { return Published("Tag", &TComponent::Tag, &TComponent::SetTag); }

namespace {
// A cursor is stored by its name, or as a number when it has none.
TPropInfo CursorProperty(String name, TCursor (TControl::*get)() const, void (TControl::*set)(TCursor))
{
    return {name, TPropKind::Enum,
            [get](const TPersistent* o) {
                TCursor value = (static_cast<const TControl*>(o)->*get)();
                for (auto& [n, c] : CursorNames())
                    if (c == value)
                        return TPropValue(String(n));
                return TPropValue(std::int64_t(value));
            },
            [get, set, name](TPersistent* o, const TFormValue& v, TReader&) {
                auto* control = static_cast<TControl*>(o);
                if (v.Type == TValueType::vaIdent) {
                    for (auto& [n, c] : CursorNames())
                        if (v.Text == n)
                            return (control->*set)(c);
                    published_detail::InvalidValue(name);
                }
                auto n = published_detail::IntegerOf(v, name);
                if (n < -32768 || n > 32767)
                    published_detail::InvalidValue(name);
                (control->*set)(TCursor(n));
            }};
}
} // namespace

TPropInfo Cursor() { return CursorProperty("Cursor", &TControl::Cursor, &TControl::SetCursor); }
TPropInfo DragCursor() { return CursorProperty("DragCursor", &TControl::DragCursor, &TControl::SetDragCursor); }
TPropInfo HelpType()
{
    return PublishedEnum<TControl, THelpType>("HelpType", {{"htKeyword", htKeyword}, {"htContext", htContext}},
                                              &TControl::HelpType, &TControl::SetHelpType);
}
TPropInfo HelpKeyword() { return Published("HelpKeyword", &TControl::HelpKeyword, &TControl::SetHelpKeyword); }
TPropInfo HelpContext() { return Published("HelpContext", &TControl::HelpContext, &TControl::SetHelpContext); }
TPropInfo Align()
{
    return PublishedEnum<TControl, TAlign>("Align", {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom},
                                                     {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient},
                                                     {"alCustom", alCustom}},
                                           &TControl::Align, &TControl::SetAlign);
}
TPropInfo Anchors()
{
    return PublishedSet<TControl, TAnchors>("Anchors", {"akLeft", "akTop", "akRight", "akBottom"}, &TControl::Anchors,
                                            &TControl::SetAnchors);
}
TPropInfo DragKind()
{
    return PublishedEnum<TControl, TDragKind>("DragKind", {{"dkDrag", dkDrag}, {"dkDock", dkDock}}, &TControl::DragKind,
                                              &TControl::SetDragKind);
}
TPropInfo PopupMenu() { return PublishedRef("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu); }
TPropInfo OnContextPopup() { return PublishedEvent("OnContextPopup", &TControl::OnContextPopup, &TControl::SetOnContextPopup); }
TPropInfo OnDragDrop() { return PublishedEvent("OnDragDrop", &TControl::OnDragDrop, &TControl::SetOnDragDrop); }
TPropInfo OnDragOver() { return PublishedEvent("OnDragOver", &TControl::OnDragOver, &TControl::SetOnDragOver); }
TPropInfo OnEndDock() { return PublishedEvent("OnEndDock", &TControl::OnEndDock, &TControl::SetOnEndDock); }
TPropInfo OnMouseDown() { return PublishedEvent("OnMouseDown", &TControl::OnMouseDown, &TControl::SetOnMouseDown); }
TPropInfo OnMouseMove() { return PublishedEvent("OnMouseMove", &TControl::OnMouseMove, &TControl::SetOnMouseMove); }
TPropInfo OnMouseUp() { return PublishedEvent("OnMouseUp", &TControl::OnMouseUp, &TControl::SetOnMouseUp); }
TPropInfo OnStartDock() { return PublishedEvent("OnStartDock", &TControl::OnStartDock, &TControl::SetOnStartDock); }
TPropInfo DockSite() { return Published("DockSite", &TWinControl::DockSite, &TWinControl::SetDockSite); }
TPropInfo TabOrder() { return Published("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder); }
TPropInfo TabStop() { return Published("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop); }
} // namespace control_props
