// TQLXImageButton: a windowless image button that shows one of four bitmaps (normal, pressed,
// hover, disabled) by the pointer, its enabled state and its mode. As a check box it toggles
// Checked on every click and shows its pressed bitmap while checked. It can size itself to the
// bitmap it draws, centre it, or leave the bitmap's bottom-left colour out (Transparent).
// It takes the keyboard focus by Tab (TabStop, TabOrder) and shows it with a focus rectangle;
// Space held presses it and its release clicks. Return clicks the form's Default button and
// Escape its Cancel button.
#pragma once

#include "qlxglobal.h"

#include "controls.h"
#include "graphics.h"

#include <cstdint>

namespace QLX_EXPORT qlx {

enum TDrawType : std::uint8_t { dtDisable, dtDown, dtOver, dtUp };

class TQLXImageButton : public TGraphicControl {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TQLXImageButton(TComponent* owner);
    ~TQLXImageButton() override;

    bool CheckBoxButton() const { return FCheckBoxButton; }
    void SetCheckBox(bool value);
    bool Checked() const { return FChecked; }
    void SetCheck(bool value);
    // The control's own flag; the base's auto-size handling stays off.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value) override;
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

    // The owned bitmaps, the same four objects for the control's whole life; the setters copy
    // the source into them (null empties) and never keep it.
    TBitmap* Glyph() const { return FGlyph; }
    void SetGlyph(const TBitmap* value);
    TBitmap* GlyphDisable() const { return FGlyphDisable; }
    void SetGlyphDisable(const TBitmap* value);
    TBitmap* GlyphDown() const { return FGlyphDown; }
    void SetGlyphDown(const TBitmap* value);
    TBitmap* GlyphOver() const { return FGlyphOver; }
    void SetGlyphOver(const TBitmap* value);

    TDrawType DrawType() const { return FDrawType; }

    // Clicked by Return (Default) or Escape (Cancel) wherever the focus is on its form.
    bool Default() const { return FDefault; }
    void SetDefault(bool value) { FDefault = value; }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }
    // The focus rectangle is on show: focused, and the focus came from the keyboard.
    bool ShowsFocus() const { return FShowFocus; }

    void Click() override;
    void Paint() override;
    bool PaintCoversBounds() const override;
    const TBitmap* PaintIsOnlyBitmap(int& x, int& y) const override;
    void Loaded() override;
    void Dispatch(TMessage& message) override;
    // A push button or a check box, pressed while in dtDown.
    TAccessibleRole AccessibleRole() const override;
    TAccessibleStates AccessibleStates() const override;

    // Sizes the control to Glyph when it has an image, and asks for a repaint either way.
    void AdjustFormSize();

protected:
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void CmMouseEnter(TMessage& message);
    void CmMouseLeave(TMessage& message);
    void CmEnabledChanged(TMessage& message);
    void CmDialogKey(TMessage& message);
    void WmSetFocus(TMessage& message);
    void WmKillFocus(TMessage& message);
    void KeyDown(unsigned& key, TShiftState shift) override;
    void KeyUp(unsigned& key, TShiftState shift) override;

private:
    // The bitmap Paint draws when running, as the selection rule picks it.
    TBitmap* ShownGlyph() const;
    void AssignGlyph(TBitmap* glyph, const TBitmap* source);
    void GlyphChanged(TObject* sender);
    void DrawGlyph(TBitmap* bitmap);
    void ChangeDrawType(TDrawType target);
    void CancelKeyPress();

    bool FCheckBoxButton = false;
    bool FChecked = false;
    bool FAutoSize;
    TDrawType FDrawType;
    bool FCenter = false;
    bool FTransparent;
    TBitmap* FGlyph;
    TBitmap* FGlyphDisable;
    TBitmap* FGlyphDown;
    TBitmap* FGlyphOver;
    bool FDefault = false, FCancel = false;
    bool FSpaceDown = false, FShowFocus = false;
};

// Which bitmap a state selects. In the designer only the check-box state counts; a disabled
// control falls back from GlyphDisable to Glyph, a hovered one from GlyphOver to Glyph.
enum class TGlyphRole { Glyph, GlyphDown, GlyphOver, GlyphDisable };
TGlyphRole SelectGlyph(bool designing, bool enabled, bool checkBox, bool checked, TDrawType state,
                       bool glyphOverEmpty, bool glyphDisableEmpty);

// Where a bitmap goes inside the control: the corner, or centred with truncation toward zero.
struct TGlyphOrigin { int X, Y; };
TGlyphOrigin GlyphOrigin(bool center, int controlWidth, int controlHeight, int bitmapWidth, int bitmapHeight);

// Offers the control to a form designer's palette, on the page "QLX Component".
void Register();

// A program that includes this header keeps the control's unit when it links the static
// library, so its descriptions may name the control though its code does not.
extern const bool gImageButtonRegistered;
[[gnu::used]] inline const bool* const gImageButtonUnit = &gImageButtonRegistered;

} // namespace qlx
