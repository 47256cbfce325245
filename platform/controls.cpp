#include "controls.h"
#include "nativehost.h"
#include "qtapp.h"
#include "qtbridge.h"

#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>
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

void TSizeConstraints::SetMinWidth(int v) { FMinWidth = std::max(0, v); Changed(); }
void TSizeConstraints::SetMinHeight(int v) { FMinHeight = std::max(0, v); Changed(); }
void TSizeConstraints::SetMaxWidth(int v) { FMaxWidth = std::max(0, v); Changed(); }
void TSizeConstraints::SetMaxHeight(int v) { FMaxHeight = std::max(0, v); Changed(); }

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
        {control_props::Left(), control_props::Top(), control_props::Width(), control_props::Height()}};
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
}

void TControl::SetBounds(int left, int top, int width, int height)
{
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
}

bool TControl::Showing() const
{
    for (const TControl* c = this; c; c = c->FParent)
        if (!c->FVisible)
            return false;
    return true;
}

void TControl::SetAutoSize(bool value) { FAutoSize = value; }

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
            SetMouseCapture(true);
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
        SetMouseCapture(false);
        FControlState &= ~unsigned(csClicked | csLButtonDown);
        EndDrag();
        return;
    }
    if (button == mbLeft) {
        bool clicked = FControlState & csClicked;
        FControlState &= ~unsigned(csClicked | csLButtonDown);
        SetMouseCapture(false);
        if (clicked && x >= 0 && y >= 0 && x < ClientWidth() && y < ClientHeight())
            Click();
    }
    MouseUp(button, shift, x, y);
}

void TControl::WMMouseMove(TMessage& m) { MouseMove(ShiftFromKeys(m.WParam), PointParamX(m.LParam), PointParamY(m.LParam)); }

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

void TControl::BeginAutoDrag()
{
    // No drop targets exist in this library; a drag starts and ends on the next release.
    FDragging = true;
    if (FOnStartDrag)
        FOnStartDrag(this);
}

void TControl::EndDrag()
{
    if (!FDragging)
        return;
    FDragging = false;
    if (FOnEndDrag)
        FOnEndDrag(this);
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
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        if (w->FImpl->Widget && FImpl->Widget) {
            w->FImpl->Widget->setParent(FImpl->Widget);
            w->FImpl->Widget->setGeometry(w->Left(), w->Top(), w->Width(), w->Height());
            w->FImpl->Widget->setVisible(w->Visible());
        }
    }
    control->Invalidate();
}

void TWinControl::RemoveControl(TControl* control)
{
    auto it = std::find(FControls.begin(), FControls.end(), control);
    if (it == FControls.end())
        return;
    control->Invalidate();
    FControls.erase(it);
    control->FParent = nullptr;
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
TPropInfo Left() { return Published("Left", &TControl::Left, &TControl::SetLeft); }
TPropInfo Top() { return Published("Top", &TControl::Top, &TControl::SetTop); }
TPropInfo Width() { return Published("Width", &TControl::Width, &TControl::SetWidth); }
TPropInfo Height() { return Published("Height", &TControl::Height, &TControl::SetHeight); }
TPropInfo Caption() { return Published("Caption", &TControl::Caption, &TControl::SetCaption); }
TPropInfo Color() { return PublishedColor("Color", &TControl::Color, &TControl::SetColor); }
TPropInfo Constraints() { return Published("Constraints", &TControl::Constraints); }
TPropInfo DragMode()
{
    return PublishedEnum<TControl, TDragMode>("DragMode", {{"dmManual", dmManual}, {"dmAutomatic", dmAutomatic}},
                                              &TControl::DragMode, &TControl::SetDragMode);
}
TPropInfo Enabled() { return Published("Enabled", &TControl::Enabled, &TControl::SetEnabled); }
TPropInfo Font() { return Published("Font", &TControl::Font); }
TPropInfo Hint() { return Published("Hint", &TControl::Hint, &TControl::SetHint); }
TPropInfo ParentColor() { return Published("ParentColor", &TControl::ParentColor, &TControl::SetParentColor); }
TPropInfo ParentFont() { return Published("ParentFont", &TControl::ParentFont, &TControl::SetParentFont); }
TPropInfo ParentShowHint() { return Published("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint); }
TPropInfo ShowHint() { return Published("ShowHint", &TControl::ShowHint, &TControl::SetShowHint); }
TPropInfo Visible() { return Published("Visible", &TControl::Visible, &TControl::SetVisible); }
TPropInfo OnClick() { return PublishedEvent("OnClick", &TControl::SetOnClick); }
TPropInfo OnDblClick() { return PublishedEvent("OnDblClick", &TControl::SetOnDblClick); }
TPropInfo OnStartDrag() { return PublishedEvent("OnStartDrag", &TControl::SetOnStartDrag); }
TPropInfo OnEndDrag() { return PublishedEvent("OnEndDrag", &TControl::SetOnEndDrag); }
TPropInfo TabOrder() { return Published("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder); }
TPropInfo TabStop() { return Published("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop); }
} // namespace control_props
