#include "QLXImageButton.h"
#include "designer.h"

#include <algorithm>
#include <typeinfo>

namespace qlx {

TClass TQLXImageButton::StaticClass()
{
    using T = TQLXImageButton;
    static const TClassInfo info{"TQLXImageButton", TGraphicControl::StaticClass(), Creator<T>(),
        // The five Booleans declare no default, so a description always carries them.
        PublishedTable<TPropInfo>({AlwaysStored(Published("CheckBoxButton", &T::CheckBoxButton, &T::SetCheckBox)),
         AlwaysStored(Published("Checked", &T::Checked, &T::SetCheck)),
         AlwaysStored(Published("AutoSize", &T::AutoSize, &T::SetAutoSize)),
         AlwaysStored(Published("Center", &T::Center, &T::SetCenter)),
         AlwaysStored(Published("Transparent", &T::Transparent, &T::SetTransparent)),
         Published("Glyph", &T::Glyph, &T::SetGlyph),
         Published("GlyphDisable", &T::GlyphDisable, &T::SetGlyphDisable),
         Published("GlyphDown", &T::GlyphDown, &T::SetGlyphDown),
         Published("GlyphOver", &T::GlyphOver, &T::SetGlyphOver),
         control_props::Align(),
         control_props::Anchors(),
         control_props::Constraints(),
         control_props::DragCursor(),
         control_props::DragKind(),
         control_props::DragMode(),
         control_props::Enabled(),
         control_props::Hint(),
         control_props::ParentShowHint(),
         control_props::PopupMenu(),
         control_props::ShowHint(),
         control_props::Visible(),
         control_props::OnClick(),
         control_props::OnContextPopup(),
         control_props::OnDblClick(),
         control_props::OnDragDrop(),
         control_props::OnDragOver(),
         control_props::OnEndDock(),
         control_props::OnEndDrag(),
         control_props::OnMouseDown(),
         control_props::OnMouseMove(),
         control_props::OnMouseUp(),
         control_props::OnStartDock(),
         control_props::OnStartDrag(),
         // The keyboard's, after everything the control had before them.
         Published("TabOrder", &T::TabOrder, &T::SetTabOrder),
         Published("TabStop", &T::TabStop, &T::SetTabStop),
         Published("Default", &T::Default, &T::SetDefault),
         Published("Cancel", &T::Cancel, &T::SetCancel)})};
    return &info;
}
TClass TQLXImageButton::ClassType() const { return StaticClass(); }

// A description may name the control without the form declaring a field of it.
extern const bool gImageButtonRegistered = registry_detail::RegisterLibraryClasses({TQLXImageButton::StaticClass()});

TQLXImageButton::TQLXImageButton(TComponent* owner) : TGraphicControl(owner)
{
    FAutoSize = true;
    FTransparent = false;
    FDrawType = dtUp;
    FGlyph = new TBitmap;
    FGlyphDisable = new TBitmap;
    FGlyphDown = new TBitmap;
    FGlyphOver = new TBitmap;
    FGlyph->OnChange = [this](TObject* sender) { GlyphChanged(sender); };
    SetFocusable(true);
}

TQLXImageButton::~TQLXImageButton()
{
    delete FGlyph;
    delete FGlyphDisable;
    delete FGlyphDown;
    delete FGlyphOver;
}

// ---- properties ------------------------------------------------------------------------------

void TQLXImageButton::SetCheckBox(bool value)
{
    FCheckBoxButton = value;
    Invalidate();
}

void TQLXImageButton::SetCheck(bool value)
{
    bool changed = value != FChecked;
    FChecked = value;
    Invalidate();
    if (changed)
        AccessibleChanged(TAccessibleChange::Checked);
}

void TQLXImageButton::SetCenter(bool value)
{
    FCenter = value;
    Invalidate();
}

void TQLXImageButton::SetTransparent(bool value)
{
    FTransparent = value;
    Invalidate();
}

void TQLXImageButton::SetAutoSize(bool value)
{
    FAutoSize = value;
    if (value)
        AdjustFormSize();
}

namespace {
// A bitmap larger than the largest control is cut, as the control's clip cuts it.
int AutoSizeOf(int bitmapSize) { return std::min(bitmapSize, MaxControlSize); }
} // namespace

void TQLXImageButton::AdjustFormSize()
{
    if (FGlyph->Width() > 0 && FGlyph->Height() > 0) {
        SetClientWidth(AutoSizeOf(FGlyph->Width()));
        SetClientHeight(AutoSizeOf(FGlyph->Height()));
    }
    Invalidate();
}

// Copies the source into an owned bitmap, which then takes the control's Transparent.
void TQLXImageButton::AssignGlyph(TBitmap* glyph, const TBitmap* source)
{
    glyph->Assign(source);
    glyph->SetTransparent(FTransparent);
}

void TQLXImageButton::SetGlyph(const TBitmap* value)
{
    AssignGlyph(FGlyph, value);
    if (FAutoSize)
        AdjustFormSize();
}

void TQLXImageButton::SetGlyphDisable(const TBitmap* value) { AssignGlyph(FGlyphDisable, value); }
void TQLXImageButton::SetGlyphDown(const TBitmap* value) { AssignGlyph(FGlyphDown, value); }
void TQLXImageButton::SetGlyphOver(const TBitmap* value) { AssignGlyph(FGlyphOver, value); }

// A control with no area is never drawn, so the first draw would never size it: one that sizes
// itself takes the glyph's size as soon as the glyph has an image, however the image came (read
// from a description without a stored size, or loaded in code). A stored size stays.
void TQLXImageButton::GlyphChanged(TObject*)
{
    if (FAutoSize && (Width() <= 0 || Height() <= 0) && !FGlyph->Empty())
        AdjustFormSize();
    else
        Invalidate();
}

void TQLXImageButton::Loaded()
{
    TGraphicControl::Loaded();
    Invalidate();
}

// ---- painting --------------------------------------------------------------------------------

TGlyphRole SelectGlyph(bool designing, bool enabled, bool checkBox, bool checked, TDrawType state,
                       bool glyphOverEmpty, bool glyphDisableEmpty)
{
    if (designing)
        return checkBox && checked ? TGlyphRole::GlyphDown : TGlyphRole::Glyph;
    if (!enabled)
        return glyphDisableEmpty ? TGlyphRole::Glyph : TGlyphRole::GlyphDisable;
    if (checkBox)
        return checked ? TGlyphRole::GlyphDown : TGlyphRole::Glyph;
    switch (state) {
    case dtDown: return TGlyphRole::GlyphDown;
    case dtOver: return glyphOverEmpty ? TGlyphRole::Glyph : TGlyphRole::GlyphOver;
    default: return TGlyphRole::Glyph;
    }
}

TGlyphOrigin GlyphOrigin(bool center, int controlWidth, int controlHeight, int bitmapWidth, int bitmapHeight)
{
    if (!center)
        return {0, 0};
    // Integer division truncates toward zero, which is the rounding the layout relies on.
    return {(controlWidth - bitmapWidth) / 2, (controlHeight - bitmapHeight) / 2};
}

void TQLXImageButton::Paint()
{
    bool designing = IsDesigning();
    if (designing) {
        TPen* pen = Canvas()->Pen();
        pen->SetStyle(psDash);
        pen->SetMode(pmMask);
        pen->SetWidth(1);
        Canvas()->Rectangle(0, 0, Width(), Height());
    }
    switch (SelectGlyph(designing, Enabled(), FCheckBoxButton, FChecked, FDrawType, FGlyphOver->Empty(),
                        FGlyphDisable->Empty())) {
    case TGlyphRole::Glyph: DrawGlyph(FGlyph); break;
    case TGlyphRole::GlyphDown: DrawGlyph(FGlyphDown); break;
    case TGlyphRole::GlyphOver: DrawGlyph(FGlyphOver); break;
    case TGlyphRole::GlyphDisable: DrawGlyph(FGlyphDisable); break;
    }
    if (FShowFocus && !designing)
        Canvas()->DrawFocusRect(1, 1, Width() - 1, Height() - 1);
}

TBitmap* TQLXImageButton::ShownGlyph() const
{
    switch (SelectGlyph(false, Enabled(), FCheckBoxButton, FChecked, FDrawType, FGlyphOver->Empty(), FGlyphDisable->Empty())) {
    case TGlyphRole::Glyph: return FGlyph;
    case TGlyphRole::GlyphDown: return FGlyphDown;
    case TGlyphRole::GlyphOver: return FGlyphOver;
    case TGlyphRole::GlyphDisable: return FGlyphDisable;
    }
    return nullptr;
}

bool TQLXImageButton::PaintCoversBounds() const
{
    // The design-time frame is drawn against the background; a see-through glyph, one with an
    // alpha channel, a sharper variant, a resize or a glyph smaller than the control leaves
    // some of it showing.
    if (IsDesigning() || FTransparent)
        return false;
    const TBitmap* bitmap = ShownGlyph();
    if (!bitmap || bitmap->Empty() || bitmap->HasAlpha() || bitmap->VariantCount() > 0)
        return false;
    if (FAutoSize && (AutoSizeOf(bitmap->Width()) != Width() || AutoSizeOf(bitmap->Height()) != Height()))
        return false;
    TGlyphOrigin at = GlyphOrigin(FCenter, Width(), Height(), bitmap->Width(), bitmap->Height());
    return at.X <= 0 && at.Y <= 0 && at.X + bitmap->Width() >= Width() && at.Y + bitmap->Height() >= Height();
}

const TBitmap* TQLXImageButton::PaintIsOnlyBitmap(int& x, int& y) const
{
    // A class of its own may paint more; a focus rectangle goes over the glyph; Paint would clear
    // the bitmap's own Transparent flag, a change its owner hears of.
    if (typeid(*this) != typeid(TQLXImageButton) || FShowFocus || !PaintCoversBounds())
        return nullptr;
    const TBitmap* bitmap = ShownGlyph();
    if (bitmap->Transparent())
        return nullptr;
    TGlyphOrigin at = GlyphOrigin(FCenter, Width(), Height(), bitmap->Width(), bitmap->Height());
    x = at.X;
    y = at.Y;
    return bitmap;
}

void TQLXImageButton::DrawGlyph(TBitmap* bitmap)
{
    if (!bitmap)
        return;
    if (!bitmap->Empty() && FAutoSize &&
        (AutoSizeOf(bitmap->Width()) != Width() || AutoSizeOf(bitmap->Height()) != Height())) {
        SetWidth(AutoSizeOf(bitmap->Width()));
        SetHeight(AutoSizeOf(bitmap->Height()));
    }
    bitmap->SetTransparent(FTransparent);
    TGlyphOrigin at = GlyphOrigin(FCenter, Width(), Height(), bitmap->Width(), bitmap->Height());
    Canvas()->Draw(at.X, at.Y, bitmap);
}

// ---- pointer and clicks ----------------------------------------------------------------------

void TQLXImageButton::ChangeDrawType(TDrawType target)
{
    if (Enabled() && FDrawType != target) {
        bool pressedChanges = FDrawType == dtDown || target == dtDown;
        FDrawType = target;
        Invalidate();
        if (pressedChanges)
            AccessibleChanged(TAccessibleChange::Pressed);
    }
}

void TQLXImageButton::Dispatch(TMessage& message)
{
    switch (message.Msg) {
    case CM_MOUSEENTER: return CmMouseEnter(message);
    case CM_MOUSELEAVE: return CmMouseLeave(message);
    case CM_ENABLEDCHANGED: return CmEnabledChanged(message);
    case CM_DIALOGKEY: return CmDialogKey(message);
    case WM_SETFOCUS: return WmSetFocus(message);
    case WM_KILLFOCUS: return WmKillFocus(message);
    default: return TGraphicControl::Dispatch(message);
    }
}

void TQLXImageButton::CmMouseEnter(TMessage&) { ChangeDrawType(dtOver); }
void TQLXImageButton::CmMouseLeave(TMessage&) { ChangeDrawType(dtUp); }

// OnMouseDown and OnMouseUp may free the button, its form or the form's host.
void TQLXImageButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TComponentGuard guard(this);
    TGraphicControl::MouseDown(button, shift, x, y);
    if (!guard.Freed())
        ChangeDrawType(dtDown);
}

void TQLXImageButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TComponentGuard guard(this);
    TGraphicControl::MouseUp(button, shift, x, y);
    if (!guard.Freed())
        ChangeDrawType(dtUp);
}

// A look left from before a change of Enabled would show a press or a hover that is not there:
// disabled, the control is at rest; enabled, it looks as the pointer has it now. The base
// repaints after this.
void TQLXImageButton::CmEnabledChanged(TMessage&)
{
    FSpaceDown = false;
    TDrawType target = Enabled() && PointerIsOver(this) ? dtOver : dtUp;
    bool pressedChanges = (FDrawType == dtDown) != (target == dtDown);
    FDrawType = target;
    if (pressedChanges)
        AccessibleChanged(TAccessibleChange::Pressed);
}

// ---- keyboard --------------------------------------------------------------------------------

void TQLXImageButton::WmSetFocus(TMessage& message)
{
    FShowFocus = message.WParam != 0;
    Invalidate();
    AccessibleChanged(TAccessibleChange::Focused);
}

void TQLXImageButton::WmKillFocus(TMessage&)
{
    CancelKeyPress();
    FShowFocus = false;
    Invalidate();
    AccessibleChanged(TAccessibleChange::Focused);
}

void TQLXImageButton::CancelKeyPress()
{
    if (FSpaceDown) {
        FSpaceDown = false;
        ChangeDrawType(dtUp);
    }
}

// Space is the left button of the keyboard: held, it presses; released, it clicks, and only
// then is the press over, so OnClick runs with the button still down, as for the mouse.
void TQLXImageButton::KeyDown(unsigned& key, TShiftState shift)
{
    if (key == VK_SPACE && !(shift & (ssAlt | ssCtrl))) {
        key = 0;
        if (FSpaceDown || !Enabled())
            return;
        FSpaceDown = true;
        if (!FShowFocus) {
            FShowFocus = true;
            Invalidate();
        }
        ChangeDrawType(dtDown);
    } else if (key == VK_ESCAPE && FSpaceDown) {
        key = 0;
        CancelKeyPress();
    }
}

void TQLXImageButton::KeyUp(unsigned& key, TShiftState)
{
    if (key != VK_SPACE || !FSpaceDown)
        return;
    key = 0;
    FSpaceDown = false;
    // OnClick may free the button, its form or the form's host.
    TComponentGuard guard(this);
    Click();
    if (!guard.Freed())
        ChangeDrawType(dtUp);
}

void TQLXImageButton::CmDialogKey(TMessage& message)
{
    bool mine = (message.WParam == VK_RETURN && FDefault) || (message.WParam == VK_ESCAPE && FCancel);
    if (!mine || !Enabled() || !Showing() || IsDesigning())
        return;
    message.Result = 1;
    Click();
}

void TQLXImageButton::Click()
{
    if (FCheckBoxButton) {
        FChecked = !FChecked;
        Invalidate();
        AccessibleChanged(TAccessibleChange::Checked);
    }
    // A raising OnClick ends the release before the press is over, by the mouse or by Space:
    // the button must not stay pressed behind the error box.
    TComponentGuard guard(this);
    try {
        TGraphicControl::Click();
    } catch (...) {
        if (!guard.Freed() && FDrawType == dtDown)
            ChangeDrawType(dtUp);
        throw;
    }
}

// ---- assistive technology --------------------------------------------------------------------

TAccessibleRole TQLXImageButton::AccessibleRole() const
{
    return FCheckBoxButton ? TAccessibleRole::CheckBox : TAccessibleRole::PushButton;
}

TAccessibleStates TQLXImageButton::AccessibleStates() const
{
    TAccessibleStates s = 0;
    if (FDrawType == dtDown)
        s |= asPressed;
    if (FCheckBoxButton)
        s |= asCheckable;
    if (FCheckBoxButton && FChecked)
        s |= asChecked;
    if (TabStop() && CanFocus())
        s |= asFocusable;
    if (Focused())
        s |= asFocused;
    return s;
}

// ---- palette ---------------------------------------------------------------------------------

void Register()
{
    RegisterComponents("QLX Component", {TQLXImageButton::StaticClass()});
}

} // namespace qlx
