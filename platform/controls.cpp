/*
 * Gives controls their shared behaviour: geometry, visibility, focus, inherited colours, fonts and
 * hints, context menus and input. Input comes in as messages through Perform, WndProc and
 * Dispatch, which picks a WM method; that calls an overridable method such as MouseDown, which
 * runs the event handler. TWinControl adds a Qt widget and the child list, whose order, stored
 * child positions and cell index must stay in agreement. TGraphicControl has no widget and takes
 * focus through its parent's surface. A handler may free the control, so the mouse and menu paths
 * hold a TComponentGuard while they still have work to do.
 */
#include "controls.h"
#include "accessibility_p.h"
#include "controls_p.h"
#include "controlsurface.h"
#include "dragging.h"
#include "graphics_p.h"
#include "hints.h"
#include "menus.h"
#include "pointer.h"
#include "qtapp.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QHash>

#include <algorithm>
#include <utility>

namespace qlx {

// ---- the widgets behind windowed controls ----------------------------------------------------

namespace {
// Never destroyed: widgets are still being unregistered while static objects go at exit.
struct TWidgetEntry {
    TWinControl* Control;
    // Kept so that registering the widget anew can cut the old connection; otherwise the old
    // callback would later remove the new entry.
    QMetaObject::Connection Watch;
};
QHash<const QWidget*, TWidgetEntry>& WidgetMap() { static auto* m = new QHash<const QWidget*, TWidgetEntry>; return *m; }
} // namespace

// Matches the very widget that was registered and does not climb to its parents; an unknown widget
// gives null.
TWinControl* ControlOfWidget(const QWidget* widget)
{
    auto it = WidgetMap().constFind(widget);
    return it == WidgetMap().constEnd() ? nullptr : it->Control;
}

// A widget has at most one entry, so registering it again replaces the old one. A null control
// just unregisters.
void RegisterWidget(QWidget* widget, TWinControl* control)
{
    if (auto it = WidgetMap().find(widget); it != WidgetMap().end()) {
        QObject::disconnect(it->Watch);
        WidgetMap().erase(it);
    }
    if (!control)
        return;
    // Qt may delete a widget by itself, for instance along with its parent widget. Clearing the
    // pointer then keeps the control from deleting it a second time. The callback holds a bare
    // control pointer, so a control must unregister its widget before it goes, as ~TWinControl
    // does.
    auto watch = QObject::connect(widget, &QObject::destroyed, [widget, control] {
        WidgetMap().remove(widget);
        if (ImplOf(control).Widget == widget)
            ImplOf(control).Widget = nullptr;
    });
    WidgetMap().insert(widget, {control, watch});
}


// Entering and leaving are tied to a scope, so the depth is restored when an exception leaves the
// box too, and boxes may nest.
TModalBoxScope::TModalBoxScope() { EnterModalBox(); }
TModalBoxScope::~TModalBoxScope() { LeaveModalBox(); }
bool ModalBoxShowing() { return ModalBoxDepth() > 0; }

// ---- geometry limits -------------------------------------------------------------------------

void CheckControlSize(const char* name, int value)
{
    // Negative sizes pass here; the callers turn them into 0.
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
        PublishedTable<TPropInfo>({Published("MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight),
         Published("MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth),
         Published("MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight),
         Published("MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth)})};
    return &info;
}
TClass TSizeConstraints::ClassType() const { return StaticClass(); }

// Zero means no limit, and negative values are stored as zero. The range check comes first, so a
// refused value leaves the old limit in place.
void TSizeConstraints::SetMinWidth(int v) { CheckControlSize("MinWidth", v); FMinWidth = std::max(0, v); Changed(); }
void TSizeConstraints::SetMinHeight(int v) { CheckControlSize("MinHeight", v); FMinHeight = std::max(0, v); Changed(); }
void TSizeConstraints::SetMaxWidth(int v) { CheckControlSize("MaxWidth", v); FMaxWidth = std::max(0, v); Changed(); }
void TSizeConstraints::SetMaxHeight(int v) { CheckControlSize("MaxHeight", v); FMaxHeight = std::max(0, v); Changed(); }

void TSizeConstraints::Apply(int& width, int& height) const
{
    // The minimum is applied after the maximum and so wins when they contradict each other: with a
    // maximum of 50 and a minimum of 80, a width of 100 becomes 50 and then 80.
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
    // The fields are copied directly rather than through the setters, so the owner hears of one
    // change and is not resized against a mixture of old and new limits.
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
        PublishedTable<TPropInfo>({control_props::Left(), control_props::Top(), control_props::Width(), control_props::Height(),
         control_props::Cursor(), control_props::Hint(), control_props::HelpType(), control_props::HelpKeyword(),
         control_props::HelpContext()})};
    return &info;
}
TClass TControl::ClassType() const { return StaticClass(); }

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TSizeConstraints* TControl::Constraints() const
{
    if (!FConstraints) {
        auto made = std::make_unique<TSizeConstraints>();
        auto* self = const_cast<TControl*>(this);
        // A new limit takes effect at once by setting the current bounds again: a control 40 wide
        // grows to 60 when MinWidth becomes 60. The bare pointer holds because the control owns
        // the constraints.
        made->OnChange = [self](TObject*) { self->SetBounds(self->FLeft, self->FTop, self->FWidth, self->FHeight); };
        FConstraints = std::move(made);
    }
    return FConstraints.get();
}

TFont* TControl::Font() const
{
    if (!FFont) {
        // Made as it would have been kept all along: the parent's, while it follows the parent.
        auto made = std::make_unique<TFont>();
        // Copied before OnChange is attached; otherwise taking the parent's font would itself
        // count as a change and end the following. The parent's font may be made by this same
        // call, and so on up the chain.
        if (FParentFont && FParent)
            made->Assign(FParent->Font());
        auto* self = const_cast<TControl*>(this);
        made->OnChange = [self](TObject*) {
            // A change from outside makes the font the control's own. FTakingParentFont marks the
            // copying done in ParentFontChanged, which must not.
            if (!self->FTakingParentFont)
                self->FParentFont = false;
            self->FontChanged();
        };
        FFont = std::move(made);
    }
    return FFont.get();
}

TControl::~TControl()
{
    // Other modules hold bare pointers to controls for accessibility, dragging, hints and the
    // pointer; they must drop this one before its memory goes.
    ForgetAccessible(this);
    ForgetDragControl(this);
    ForgetHintControl(this);
    Pointer().Forget(this);
    if (FParent)
        FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == FParent)
        return;
    if (parent == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    // Leaving the old parent comes first, since InsertControl overwrites FParent and the stored
    // position, which RemoveControl needs to find the child. A null parent leaves the control
    // detached.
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
    // The checks run before the first assignment, so a refused value leaves the bounds as they
    // were. They look at the requested size, before the constraints adjust it.
    CheckControlPosition("Left", left);
    CheckControlPosition("Top", top);
    CheckControlSize("Width", width);
    CheckControlSize("Height", height);
    if (FConstraints)
        FConstraints->Apply(width, height);
    width = std::max(0, width);
    height = std::max(0, height);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    // The old area is marked for repainting while the fields still hold it; the new one follows at
    // the end. Without the first, a moved control would leave its image behind.
    InvalidateRect(FLeft, FTop, FWidth, FHeight);
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    // The index reads the bounds from the control, so it is told after they are stored.
    if (FParent)
        FParent->FImpl->Index.Moved(this);
    // A place given while the parent is aligning its children does not replace the remembered
    // anchor place, unless aligning is disabled.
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
    // The right and bottom edges lie outside: Left 10 with Width 5 covers 10 to 14. Neighbours
    // that touch thus never share a point.
    return x >= FLeft && y >= FTop && x < FLeft + FWidth && y < FTop + FHeight;
}

void TControl::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    // A control that cannot act cannot keep the keyboard, nor take it back when its window is
    // active again.
    if (!value)
        FocusGoesOn();
    Perform(CM_ENABLEDCHANGED);
    Invalidate();
    AccessibleChanged(TAccessibleChange::Enabled);
}

void TControl::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    // InvalidateRect ignores a hidden control, so hiding marks the area before the flag changes
    // and showing marks it afterwards.
    if (!value)
        Invalidate();
    FVisible = value;
    if (!value)
        FocusGoesOn();
    Perform(CM_VISIBLECHANGED, value);
    if (value)
        Invalidate();
    AccessibleChanged(TAccessibleChange::Visible);
}

void TControl::SetTabOrder(int value)
{
    if (value < -1 || value > MaxTabOrder)
        throw ERangeError("TabOrder " + std::to_string(value) + " is out of range (-1.." + std::to_string(MaxTabOrder) + ")");
    FTabOrder = value;
}

void TControl::SetTabStop(bool value)
{
    FTabStop = value;
    // Qt's own chain, which a host's widgets Tab through, must pass a text box without a stop.
    auto* w = dynamic_cast<TWinControl*>(this);
    QWidget* widget = w ? w->FImpl->Widget : nullptr;
    // Clearing just the TabFocus bit keeps the box reachable by a click. A widget without click
    // focus, such as one set to NoFocus for designing, is left alone.
    if (widget && !w->FImpl->Surface && (widget->focusPolicy() & Qt::ClickFocus))
        widget->setFocusPolicy(value ? Qt::FocusPolicy(widget->focusPolicy() | Qt::TabFocus)
                                     : Qt::FocusPolicy(widget->focusPolicy() & ~Qt::TabFocus));
}

void TControl::SetFocus()
{
    // This is the answer for controls that take no focus; TWinControl and TGraphicControl have
    // versions of their own.
    throw EInvalidOperation("Cannot focus " + (Name().empty() ? String(ClassName()) : Name()) + ": it takes no focus");
}

void TControl::FocusGoesOn()
{
    if (FParent && ImplOf(FParent).Surface && ImplOf(FParent).Surface->HoldsFocusOf(this))
        ImplOf(FParent).Surface->FocusGoesOnFrom(this);
}

bool TControl::Showing() const
{
    // The control itself and its whole parent chain must be visible: a visible label on a hidden
    // panel is not showing.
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
    // An explicit value ends the following of the parent. The children are then asked to update,
    // and those with a setting of their own stop the change from going deeper.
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
    // The nearest control with a shape of its own decides: a label with crDefault on a panel with
    // crHandPoint shows crHandPoint.
    for (const TControl* c = control; c; c = c->Parent())
        if (c->Cursor() != crDefault)
            return c->Cursor();
    return crDefault;
}

void TControl::SetCursor(TCursor value)
{
    CheckCursor(value);
    FCursor = value;
    // This part is for controls backed by a plain Qt widget, which shows its own cursor. A control
    // drawn on a TControlSurface is left to UpdatePointerShape below.
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->FImpl->Widget && !dynamic_cast<TControlSurface*>(w->FImpl->Widget)) {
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

const String& TControl::EmptyText()
{
    // Being static, the string outlives the call, so a reference to it stays valid.
    static const String empty;
    return empty;
}

void TControl::SetHelpKeyword(const String& value)
{
    // Hint and HelpKeyword share this block, made when one of them is first set, so a control with
    // neither carries just a pointer.
    if (!FTexts)
        FTexts = std::make_unique<TRareTexts>();
    FTexts->HelpKeyword = value;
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
    // The request to hear of the old menu's end is withdrawn before the pointer changes, so one
    // notification matches the one menu held.
    if (FPopupMenu)
        RemoveFreeNotification(FPopupMenu);
    FPopupMenu = value;
    if (value)
        FreeNotification(value);
}

void TControl::Notification(TComponent* component, bool inserting)
{
    TComponent::Notification(component, inserting);
    // The menu is going away; without this the control would open a freed menu at the next right
    // click.
    if (!inserting && component == FPopupMenu)
        FPopupMenu = nullptr;
}

TPoint TControl::ClientToScreen(TPoint p) const
{
    // With a widget Qt does the mapping. Otherwise the point is moved into the parent's
    // coordinates and passed up: (3, 4) in a label at (10, 20) becomes (13, 24). At the top,
    // without a widget, Left and Top count as screen coordinates.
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
    // Mapping the origin is enough because ClientToScreen is taken to be a plain shift, without
    // scaling.
    TPoint origin = ClientToScreen({0, 0});
    return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::DoContextPopup(TPoint mousePos, bool& handled)
{
    if (FOnContextPopup)
        FOnContextPopup(this, mousePos, handled);
}

void TControl::ContextPopup(TPoint mousePos) { ContextPopupAt(mousePos, mousePos, false); }

// The handler is told (-1, -1), as no mouse position is involved, while the menu opens at the
// middle: (100, 25) in a control of 200 by 50.
void TControl::KeyboardContextPopup() { ContextPopupAt({-1, -1}, {FWidth / 2, FHeight / 2}, true); }

// mousePos is what the handler is told and menuAt is where the menu opens; both are in this
// control's coordinates, so they are converted separately on the way up.
void TControl::ContextPopupAt(TPoint mousePos, TPoint menuAt, bool fromKeyboard)
{
    if (IsDesigning())
        return;
    bool handled = false;
    TComponentGuard guard(this);
    DoContextPopup(mousePos, handled);
    if (handled || guard.Freed())
        return;
    // A menu with AutoPopup off counts as none here, and the request goes on to the parent.
    if (FPopupMenu && FPopupMenu->AutoPopup()) {
        FPopupMenu->SetPopupComponent(this);
        TPoint screen = ClientToScreen(menuAt);
        FPopupMenu->Popup(screen.X, screen.Y);
        return;
    }
    // Without a menu of its own the request goes on to the parent, as the window system does;
    // one from the keyboard stays one.
    if (FParent)
        FParent->ContextPopupAt(fromKeyboard ? mousePos : TPoint{mousePos.X + FLeft, mousePos.Y + FTop},
                                {menuAt.X + FLeft, menuAt.Y + FTop}, fromKeyboard);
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
        // Written to the field directly, because SetColor would clear FParentColor and end the
        // following.
        FColor = FParent->Color();
        Invalidate();
    }
}

void TControl::SetParentFont(bool value)
{
    // A font that stops following its parent keeps what it had from it.
    if (!value)
        Font();
    // Changed only after Font() has run, since that copies the parent's font only while the flag
    // is still true.
    FParentFont = value;
    if (value && FParent)
        ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (!FParentFont || !FParent)
        return;
    // A font not made yet takes the parent's when it is; what depends on it hears of the change.
    if (!FFont) {
        FontChanged();
        return;
    }
    // Assign sets off the font's OnChange, which without this flag would take the copy for the
    // control's own choice and clear FParentFont. The flag must fall again on an exception as
    // well, or later real changes would be missed.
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
    if (value == Hint())
        return;
    if (!FTexts)
        FTexts = std::make_unique<TRareTexts>();
    FTexts->Hint = value;
    AccessibleChanged(TAccessibleChange::Name);
    AccessibleChanged(TAccessibleChange::Description);
}

void TControl::Invalidate() { InvalidateRect(FLeft, FTop, FWidth, FHeight); }
void TControl::Repaint() { Invalidate(); }

// The message is handled before this returns, without a queue. Result starts at 0, which is also
// the answer for a message nobody handles.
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
    // A designed control is inert: no press, click, key or hover reaches it (the designer
    // takes them), so nothing toggles and no handler runs.
    if (IsDesigning() && ((m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK) || m.Msg == WM_KEYDOWN ||
                          m.Msg == WM_KEYUP || m.Msg == CM_MOUSEENTER || m.Msg == CM_MOUSELEAVE))
        return;
    switch (m.Msg) {
    case WM_LBUTTONDOWN: return WMMouseDown(m, mbLeft, 0);
    // A double click comes in place of the second press, so it runs the same path with ssDouble
    // added.
    case WM_LBUTTONDBLCLK: return WMMouseDown(m, mbLeft, ssDouble);
    case WM_RBUTTONDOWN: return WMMouseDown(m, mbRight, 0);
    case WM_RBUTTONDBLCLK: return WMMouseDown(m, mbRight, ssDouble);
    case WM_MBUTTONDOWN: return WMMouseDown(m, mbMiddle, 0);
    case WM_MBUTTONDBLCLK: return WMMouseDown(m, mbMiddle, ssDouble);
    case WM_LBUTTONUP: return WMMouseUp(m, mbLeft);
    case WM_RBUTTONUP: return WMMouseUp(m, mbRight);
    case WM_MBUTTONUP: return WMMouseUp(m, mbMiddle);
    case WM_MOUSEMOVE: return WMMouseMove(m);
    case WM_KEYDOWN:
    case WM_KEYUP: return WMKey(m);
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE: return CMMouseEnterLeave(m);
    case WM_CANCELMODE:
        if (MouseCapture()) {
            SetMouseCapture(false);
            // The drag is tested first, because a WM_LBUTTONUP during a drag would go to
            // EndDrag(true) in WMMouseUp.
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
        // The press belongs to the drag: no button flag is set and MouseDown is not called.
        if (FDragMode == dmAutomatic && !IsDesigning()) {
            BeginAutoDrag();
            return;
        }
        // This flag notes any left press that gets here, while csClicked below notes one that may
        // become a click. A double press does not set csClicked, so a double click gives Click,
        // then DblClick, and no second Click on the last release.
        FControlState |= csLButtonDown;
        if (FControlStyle & csCaptureMouse)
            SetMouseCapture(true);
        if (dbl) {
            // A handler may free the control (or its form, or its host): then nothing follows.
            TComponentGuard guard(this);
            if (FControlStyle & csClickEvents)
                DblClick();
            if (guard.Freed())
                return;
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
        // The flags are cleared before the drag ends, since its handlers may free the control; the
        // release then yields neither Click nor MouseUp.
        FControlState &= ~unsigned(csClicked | csLButtonDown);
        EndDrag(true);
        return;
    }
    // A press released without having become a drag must not start one with a later move.
    if (button == mbLeft)
        ForgetPendingDrag(this);
    TComponentGuard guard(this);
    if (button == mbLeft) {
        // The state is copied and cleared before Click runs, so a handler that opens a dialog or
        // sends further messages finds the press already over.
        bool clicked = FControlState & csClicked;
        FControlState &= ~unsigned(csClicked | csLButtonDown);
        SetMouseCapture(false);
        // Releasing outside cancels the click: with a client width of 75, x = 74 clicks and x = 75
        // does not. Click comes before MouseUp, which follows in both cases.
        if (clicked && x >= 0 && y >= 0 && x < ClientWidth() && y < ClientHeight())
            Click();
        if (guard.Freed())
            return;
    }
    MouseUp(button, shift, x, y);
    // The window system asks for the context menu once the right button is up; a text box's own
    // widget asks Qt for its menu itself.
    if (button != mbRight || guard.Freed())
        return;
    auto* w = dynamic_cast<TWinControl*>(this);
    // Controls without a widget of their own, and those drawn on a surface, ask for the menu here;
    // doing so for a text box as well would ask twice.
    if (!w || !w->FImpl->Widget || w->FImpl->Surface)
        ContextPopup({x, y});
}

void TControl::WMMouseMove(TMessage& m)
{
    int x = PointParamX(m.LParam), y = PointParamY(m.LParam);
    if (DragInvolves(this)) {
        // Starting the drag runs its start handler, which may free the control.
        TComponentGuard guard(this);
        // A move used by the drag does not reach MouseMove.
        if (DragMoved(this, ClientToScreen({x, y})) || guard.Freed())
            return;
    }
    MouseMove(ShiftFromKeys(m.WParam), x, y);
}

void TControl::WMKey(TMessage& m)
{
    unsigned key = unsigned(m.WParam);
    // Keys carry no shift state; it is read from the keyboard, as of this very key.
    Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    TShiftState shift = 0;
    if (mods & Qt::ShiftModifier) shift |= ssShift;
    if (mods & Qt::ControlModifier) shift |= ssCtrl;
    if (mods & Qt::AltModifier) shift |= ssAlt;
    if (m.Msg == WM_KEYDOWN)
        KeyDown(key, shift);
    else
        KeyUp(key, shift);
    // KeyDown and KeyUp take the key by reference, and setting it to 0 means it was used up; the
    // sender then gets 1 as the result.
    m.Result = key == 0;
}

void TControl::KeyDown(unsigned&, TShiftState) {}
void TControl::KeyUp(unsigned&, TShiftState) {}

// The first sender puts itself into LParam and the parents pass it on unchanged, so a form still
// learns of the label itself and not of the panel between them.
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
    // Without a handler nothing is accepted. With one, accept starts as true, so the handler needs
    // to act only to refuse.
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
    // Qt requires an application object before the first widget is made, so it is ensured here,
    // ahead of CreateWnd.
    EnsureQtApplication();
    SetFocusable(true);
}

TWinControl::~TWinControl()
{
    // Children go first, while this control is still whole.
    DestroyComponents();
    // Children owned by someone else outlive this control and are just detached. Each pass
    // shortens the list by its last entry, so nothing has to be renumbered.
    while (!FControls.empty())
        FControls.back()->SetParent(nullptr);
    if (FImpl->Widget) {
        // Unregistering first cuts the destroyed callback, which would otherwise run during the
        // delete below.
        RegisterWidget(FImpl->Widget, nullptr);
        // Read now, because the widget is gone by the time the answer is used.
        bool window = FImpl->Widget->isWindow();
        delete FImpl->Widget;
        FImpl->Widget = nullptr;
        if (window)
            ShutdownAfterQtUse();
    }
}

void TWinControl::CreateWnd()
{
    // Without a parent widget the surface starts as a window of its own; InsertControl moves it
    // into the parent later.
    QWidget* parentWidget = Parent() && Parent()->FImpl->Widget ? Parent()->FImpl->Widget : nullptr;
    FImpl->Widget = new TControlSurface(this, parentWidget);
}

bool TWinControl::HandleAllocated() const { return FImpl->Widget != nullptr; }

void TWinControl::DesigningChanged()
{
    QWidget* w = FImpl->Widget;
    if (!w)
        return;
    const bool designing = IsDesigning();
    // Mouse events pass through to the widget beneath, so the designer gets them.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, designing);
    if (designing) {
        // Saved before NoFocus overwrites it, so leaving design mode can give the widget its
        // former policy back.
        FImpl->FocusPolicyBeforeDesign = int(w->focusPolicy());
        w->setFocusPolicy(Qt::NoFocus);
        w->clearFocus();
    } else {
        w->setFocusPolicy(Qt::FocusPolicy(FImpl->FocusPolicyBeforeDesign));
    }
}

std::size_t ChildOrder(const TControl* control) { return control->FParentIndex; }

TControlIndex* ChildIndex(const TWinControl* control)
{
    TControlIndex& index = ImplOf(control).Index;
    // With 31 children there is no grid, the result is null and the caller walks the list; the
    // 32nd makes the next query build one. Once built, it stays in use even if the number falls
    // again.
    if (!index.Built() && std::size_t(control->ControlCount()) >= TControlIndex::MinChildren)
        index.Build(control);
    return index.Built() ? &index : nullptr;
}

void TWinControl::InsertControl(TControl* control)
{
    // The stored position must equal the place in FControls; RemoveControl, SetControlIndex and
    // the hit test rely on it. Read before the append, the size is that place.
    control->FParentIndex = FControls.size();
    FControls.push_back(control);
    control->FParent = this;
    FImpl->Index.Add(control);
    // These calls read the settings through FParent, so they come after it is set.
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
            // Qt hides a widget when its parent changes, so visibility has to be set again after
            // setParent.
            w->FImpl->Widget->setVisible(w->Visible());
        }
    }
    control->Invalidate();
    control->AccessibleChanged(TAccessibleChange::Inserted);
}

void TWinControl::RemoveControl(TControl* control)
{
    ForgetAccessible(control);
    // The stored position is checked against the list before use, so a second removal, or one
    // asked of the wrong parent, changes nothing.
    if (control->FParent != this || control->FParentIndex >= FControls.size() ||
        FControls[control->FParentIndex] != control)
        return;
    // The repaint request travels through FParent, so it must come before the link is cut.
    control->Invalidate();
    if (FImpl->Surface)
        FImpl->Surface->ForgetFocus(control);
    // The stored place saves the search; only the children after it move up.
    std::size_t at = control->FParentIndex;
    // Tested again because the calls just above may have changed the list.
    if (at >= FControls.size() || FControls[at] != control)
        return;
    FControls.erase(FControls.begin() + std::ptrdiff_t(at));
    for (std::size_t i = at; i < FControls.size(); ++i)
        FControls[i]->FParentIndex = i;
    FImpl->Index.Remove(control);
    control->FParent = nullptr;
    // The remembered place was measured in the old parent and means nothing in the next one.
    control->FAnchorPlace.Known = false;
    if (control->FAlign != alNone && !(ComponentState() & csDestroying))
        AlignControls();
    // Detaching keeps Qt from deleting the widget together with the old parent's. When called from
    // ~TControl the cast gives null, as the windowed part is already gone, and its widget with it.
    if (auto* w = dynamic_cast<TWinControl*>(control); w && w->FImpl->Widget)
        w->FImpl->Widget->setParent(nullptr);
}

void TWinControl::SetControlIndex(TControl* control, int index)
{
    const std::size_t from = control->FParentIndex;
    if (control->FParent != this || from >= FControls.size() || FControls[from] != control || FControls.empty())
        return;
    // Out-of-range values are clamped: with 5 children, 9 becomes 4 and -1 becomes 0.
    const std::size_t to = std::size_t(std::clamp(index, 0, int(FControls.size()) - 1));
    if (from == to)
        return;
    FControls.erase(FControls.begin() + std::ptrdiff_t(from));
    FControls.insert(FControls.begin() + std::ptrdiff_t(to), control);
    // Only positions between the two places have shifted: a move from 1 to 3 renumbers 1, 2 and 3.
    for (std::size_t i = std::min(from, to); i <= std::max(from, to); ++i)
        FControls[i]->FParentIndex = i;
    // Windowed children stack in the same order.
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->FImpl->Widget)
            w->FImpl->Widget->raise();
    control->Invalidate();
}

TControl* TWinControl::ControlAtPos(int x, int y, bool allowDisabled) const
{
    // Both ways must give the same answer. The index returns candidates in no order, so the
    // highest stored position wins; the walk below goes backwards, so its first hit is that same
    // child. A child passed over as disabled lets one beneath it be found.
    if (TControlIndex* index = ChildIndex(this)) {
        // The topmost is the latest among those at the point.
        TControl* found = nullptr;
        for (TControl* c : index->At(x, y))
            if ((!found || c->FParentIndex > found->FParentIndex) && c->Visible() &&
                (allowDisabled || c->Enabled()) && c->ContainsPoint(x, y))
                found = c;
        return found;
    }
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (c->Visible() && (allowDisabled || c->Enabled()) && c->ContainsPoint(x, y))
            return c;
    }
    return nullptr;
}


bool TWinControl::Focused() const { return FImpl->Widget && FImpl->Widget->hasFocus(); }

bool TWinControl::CanFocus() const
{
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    // A control whose widget has not been made cannot take focus even when it is visible and
    // enabled.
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
    // The geometry comes from the fields and not from the arguments, because constraints and
    // clamping may have changed the size. A widget without a parent control is not moved here.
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
    // As with the bounds, a control without a parent only notes the value, and its window is not
    // shown or hidden here.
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
    // update queues a paint event, so several requests may end in one painting; Repaint below
    // paints before it returns.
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
    // The rectangle is in this control's client coordinates. A surface collects it itself, while
    // another widget hands it to Qt.
    if (FImpl->Surface)
        FImpl->Surface->AddPending(QRect(left, top, width, height));
    else if (FImpl->Widget)
        FImpl->Widget->update(QRect(left, top, width, height));
}

void TWinControl::FontChanged()
{
    if (FImpl->Widget)
        FImpl->Widget->setFont(ToQFont(*Font()));
    // The children decide for themselves: those with ParentFont off ignore the call, and windowed
    // ones pass it further down.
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
    // Grandchildren are reached through their own parent, which has taken its new colour by then.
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

TCanvas* TGraphicControl::Canvas() const
{
    if (!FCanvas)
        FCanvas = std::make_unique<TCanvas>();
    return FCanvas.get();
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner)
{
    FGraphic = this;
}
TGraphicControl::~TGraphicControl() = default;

bool TGraphicControl::Focused() const
{
    TControlSurface* surface = Parent() ? ImplOf(Parent()).Surface : nullptr;
    // Without a widget, focus takes two things: the surface names this control as its focused one,
    // and the surface itself has Qt's focus.
    return surface && surface->FocusedWindowless() == this && surface->hasFocus();
}

bool TGraphicControl::CanFocus() const
{
    // Unlike a windowed control, this one depends on the parent's surface, so a parent without one
    // rules focus out, as does design mode.
    if (!FFocusable || !Parent() || !ImplOf(Parent()).Surface || IsDesigning())
        return false;
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

void TGraphicControl::SetFocus()
{
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus " + (Name().empty() ? String(ClassName()) : Name()) +
                                ": it is disabled, hidden, not on a form or takes no focus");
    // CanFocus has already shown that the parent and its surface exist, so neither is tested
    // again.
    ImplOf(Parent()).Surface->FocusWindowless(this, false);
}

} // namespace qlx
