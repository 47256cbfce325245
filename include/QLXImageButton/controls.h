// Controls: bounds, enabled and visible state, repaint requests, mouse handling and messages.
#pragma once

#include "qlxglobal.h"

#include "accessibility.h"
#include "graphics.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QLX_EXPORT qlx {

class TWinControl;
class TPopupMenu;
class TGraphicControl;
struct TWinControlImpl;

// Limits of control geometry. A size is at most what a window system can show (X11 and Qt's
// raster surfaces count in 16 bits); a position may lie far off the visible area, but within a
// range where left + width cannot overflow. Beyond them a setter raises ERangeError and
// changes nothing; a negative size counts as 0.
constexpr int MaxControlSize = 32767;
constexpr int MaxControlPosition = 16777215;
constexpr int MaxTabOrder = 32767;
// Raise ERangeError "<name> <value> is out of range (...)" for a value beyond its limit.
void CheckControlSize(const char* name, int value);
void CheckControlPosition(const char* name, int value);

struct TMessage {
    unsigned Msg = 0;
    std::intptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

// Message numbers of the windowing system, as the controls know them.
constexpr unsigned WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                   WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                   WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                   WM_MBUTTONDBLCLK = 0x0209, WM_CANCELMODE = 0x001F, WM_CLOSE = 0x0010,
                   WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008;
// The library's own control messages.
constexpr unsigned CM_BASE = 0xB000, CM_ENABLEDCHANGED = CM_BASE + 12, CM_VISIBLECHANGED = CM_BASE + 9,
                   CM_MOUSEENTER = CM_BASE + 19, CM_MOUSELEAVE = CM_BASE + 20, CM_DIALOGKEY = CM_BASE + 5;

// Keys travel as virtual-key codes in WParam. WM_KEYDOWN has KeyRepeatBit in LParam for a key
// held down; WM_SETFOCUS has WParam 1 when the focus came from the keyboard. A control that takes
// a key (KeyDown or KeyUp sets it to 0, a CM_DIALOGKEY handler sets Result) answers Result 1.
constexpr unsigned VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_APPS = 0x5D, VK_F10 = 0x79;
constexpr std::intptr_t KeyRepeatBit = std::intptr_t(1) << 30;

// Mouse positions travel in LParam as on the windowing system: x in the low 16 bits, y in the high.
constexpr std::intptr_t MakePointParam(int x, int y) { return std::intptr_t((std::uint32_t(std::uint16_t(x))) | (std::uint32_t(std::uint16_t(y)) << 16)); }
constexpr int PointParamX(std::intptr_t lp) { return std::int16_t(lp & 0xFFFF); }
constexpr int PointParamY(std::intptr_t lp) { return std::int16_t((lp >> 16) & 0xFFFF); }
// Keys held during a mouse message, in WParam.
constexpr unsigned MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag : unsigned { ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2, ssLeft = 1u << 3,
                                  ssRight = 1u << 4, ssMiddle = 1u << 5, ssDouble = 1u << 6 };
using TShiftState = unsigned;

struct TPoint {
    int X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

class TDragObject;
class TDragDockObject;

enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

using TMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// MousePos in control coordinates, (-1, -1) when the menu was asked for from the keyboard.
using TContextPopupEvent = TEvent<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TDragOverEvent = TEvent<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = TEvent<void(TObject* Sender, TObject* Source, int X, int Y)>;
// The handler may supply a drag object of its own; it stays the handler's.
using TStartDragEvent = TEvent<void(TObject* Sender, TDragObject*& DragObject)>;
using TStartDockEvent = TEvent<void(TObject* Sender, TDragDockObject*& DragObject)>;
// Target is the control that took the drop, or null for a drag that ended nowhere or was cancelled.
using TEndDragEvent = TEvent<void(TObject* Sender, TObject* Target, int X, int Y)>;

// Pointer shapes. Negative numbers are the system's shapes, as the original numbers them.
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22, crSize = -22;
// The names a description uses for them; a cursor without a name is stored as its number.
const TEnumNames<TCursor>& CursorNames();

enum THelpType { htKeyword, htContext };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorFlag : unsigned { akLeft = 1u << 0, akTop = 1u << 1, akRight = 1u << 2, akBottom = 1u << 3 };
using TAnchors = unsigned;
enum TDragKind { dkDrag, dkDock };

enum TControlStyleFlag : unsigned { csAcceptsControls = 1u << 0, csCaptureMouse = 1u << 1, csDesignInteractive = 1u << 2,
                                    csClickEvents = 1u << 3, csFramed = 1u << 4, csSetCaption = 1u << 5,
                                    csOpaque = 1u << 6, csDoubleClicks = 1u << 7 };
using TControlStyle = unsigned;
enum TControlStateFlag : unsigned { csLButtonDown = 1u << 0, csClicked = 1u << 1, csPalette = 1u << 2 };
using TControlState = unsigned;

enum TDragMode { dmManual, dmAutomatic };

class TSizeConstraints : public TPersistent {
    QLX_DECLARE_CLASS_INFO
public:
    int MinWidth() const { return FMinWidth; }
    int MinHeight() const { return FMinHeight; }
    int MaxWidth() const { return FMaxWidth; }
    int MaxHeight() const { return FMaxHeight; }
    void SetMinWidth(int v);
    void SetMinHeight(int v);
    void SetMaxWidth(int v);
    void SetMaxHeight(int v);
    // 0 means no limit, and so does a negative value; above MaxControlSize raises ERangeError.
    void Apply(int& width, int& height) const;
    void Assign(const TPersistent* source) override;
    TNotifyEvent OnChange;
private:
    void Changed();
    int FMinWidth = 0, FMinHeight = 0, FMaxWidth = 0, FMaxHeight = 0;
};

class TControl : public TComponent {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);
    void SetParentComponent(TComponent* parent) override;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
    // Constraints apply; a real change repaints the old and the new area.
    virtual void SetBounds(int left, int top, int width, int height);
    virtual int ClientWidth() const { return FWidth; }
    virtual int ClientHeight() const { return FHeight; }
    virtual void SetClientWidth(int value) { CheckControlSize("ClientWidth", value); SetWidth(value); }
    virtual void SetClientHeight(int value) { CheckControlSize("ClientHeight", value); SetHeight(value); }
    // The constraints and the font are made when first asked for: most controls never are.
    TSizeConstraints* Constraints() const;
    void SetConstraints(const TSizeConstraints* value) { Constraints()->Assign(value); }

    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Whether this control and every parent up to the window are visible.
    bool Showing() const;

    bool AutoSize() const { return FAutoSize; }
    virtual void SetAutoSize(bool value);

    TColor Color() const { return FColor; }
    virtual void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    TFont* Font() const;
    void SetFont(const TFont* value) { Font()->Assign(value); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    const String& Caption() const { return FCaption; }
    virtual void SetCaption(const String& value);

    const String& Hint() const { return FTexts ? FTexts->Hint : EmptyText(); }
    void SetHint(const String& value);
    // With ParentShowHint on, ShowHint follows the parent's.
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool value);

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value);
    THelpType HelpType() const { return FHelpType; }
    void SetHelpType(THelpType value) { FHelpType = value; }
    const String& HelpKeyword() const { return FTexts ? FTexts->HelpKeyword : EmptyText(); }
    // Setting a keyword makes it the kind of help the control asks for, and a context likewise.
    void SetHelpKeyword(const String& value);
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int value);

    // Placement by the parent when its client area changes size.
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors value);

    // The keyboard focus, one rule for every control. A form passes it by Tab among its children
    // whose class takes it (Focusable: windowed controls, and the windowless ones that say so) and
    // whose TabStop is on, by TabOrder: a setting of 0 or more sorts the control, -1 (the default)
    // puts it after those, in creation order; equal orders keep creation order. Beyond
    // -1..MaxTabOrder raises ERangeError.
    bool Focusable() const { return FFocusable; }
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value);
    virtual bool Focused() const { return false; }
    // Focusable, TabStop aside: enabled and showing on a shown window.
    virtual bool CanFocus() const { return false; }
    // Raises EInvalidOperation when the control cannot take the focus.
    virtual void SetFocus();

    // Opened by a right click on the control, after OnContextPopup has had its say.
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* value);

    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind value) { FDragKind = value; }
    TCursor DragCursor() const { return FDragCursor; }
    void SetDragCursor(TCursor value);
    bool Dragging() const { return FDragging; }
    // The windowless control this is, or null: a cast that paint cycles can afford to ask often.
    TGraphicControl* Graphic() const { return FGraphic; }
    // Starts a drag (or a dock drag for dkDock) now, or once the pointer has moved threshold
    // pixels with the left button held (a negative threshold takes the system's 5).
    void BeginDrag(bool immediate, int threshold = -1);
    // Ends the drag in progress: dropped on the control under the pointer when it accepts, or
    // cancelled.
    void EndDrag(bool drop = false);
    // Asks the control whether it takes source at (x, y): OnDragOver, refusing without a handler.
    virtual bool DragOver(TObject* source, int x, int y, TDragState state);
    virtual void DragDrop(TObject* source, int x, int y);
    // Docking in code: float the control in a small window of its own with its top-left corner
    // at a point of the screen, or dock it into site at (x, y) of the site's client area.
    void ManualFloat(TPoint screenTopLeft);
    void ManualDock(TWinControl* site, int x = 0, int y = 0);
    // Whether the control sits in such a floating window.
    bool Floating() const;

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle value) { FControlStyle = value; }
    TControlState ControlState() const { return FControlState; }

    bool MouseCapture() const;
    void SetMouseCapture(bool value);

    // Asks for a repaint of the control's area; the paint happens later.
    virtual void Invalidate();
    virtual void Repaint();

    // Messages: Perform sends one through WndProc, which hands it to Dispatch.
    std::intptr_t Perform(unsigned msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
    virtual void WndProc(TMessage& message);
    virtual void Dispatch(TMessage& message);

    void SetOnClick(TNotifyEvent value) { FOnClick = std::move(value); }
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnDblClick(TNotifyEvent value) { FOnDblClick = std::move(value); }
    const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
    void SetOnMouseDown(TMouseEvent value) { FOnMouseDown = std::move(value); }
    const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
    void SetOnMouseUp(TMouseEvent value) { FOnMouseUp = std::move(value); }
    const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
    void SetOnMouseMove(TMouseMoveEvent value) { FOnMouseMove = std::move(value); }
    const TMouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
    void SetOnContextPopup(TContextPopupEvent value) { FOnContextPopup = std::move(value); }
    const TContextPopupEvent& OnContextPopup() const { return FOnContextPopup; }
    void SetOnDragOver(TDragOverEvent value) { FOnDragOver = std::move(value); }
    const TDragOverEvent& OnDragOver() const { return FOnDragOver; }
    void SetOnDragDrop(TDragDropEvent value) { FOnDragDrop = std::move(value); }
    const TDragDropEvent& OnDragDrop() const { return FOnDragDrop; }
    void SetOnStartDrag(TStartDragEvent value) { FOnStartDrag = std::move(value); }
    const TStartDragEvent& OnStartDrag() const { return FOnStartDrag; }
    void SetOnEndDrag(TEndDragEvent value) { FOnEndDrag = std::move(value); }
    const TEndDragEvent& OnEndDrag() const { return FOnEndDrag; }
    void SetOnStartDock(TStartDockEvent value) { FOnStartDock = std::move(value); }
    const TStartDockEvent& OnStartDock() const { return FOnStartDock; }
    void SetOnEndDock(TEndDragEvent value) { FOnEndDock = std::move(value); }
    const TEndDragEvent& OnEndDock() const { return FOnEndDock; }

    // The control's area in its parent's client coordinates.
    bool ContainsPoint(int parentX, int parentY) const;

    virtual void Click();
    virtual void DblClick();

    // The control's point in screen coordinates, and back.
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

    // The right click's menu request: OnContextPopup, then the popup menu at the point unless
    // the handler took it. The point is in control coordinates.
    virtual void DoContextPopup(TPoint mousePos, bool& handled);
    void ContextPopup(TPoint mousePos);
    // The same asked for from the keyboard (the Menu key, Shift+F10): OnContextPopup hears
    // (-1, -1), and the menu opens at the middle of the control.
    void KeyboardContextPopup();

    // What assistive technology is told of the control (accessibility.h).
    virtual TAccessibleRole AccessibleRole() const { return TAccessibleRole::Client; }
    virtual TAccessibleStates AccessibleStates() const { return 0; }
    String AccessibleName() const { return AccessibleNameFor(Hint(), FCaption, Name()); }

protected:
    // Tells assistive technology, if any listens, that what it was shown has changed.
    void AccessibleChanged(TAccessibleChange change);
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    // Keys of the focused control; setting key to 0 takes it.
    virtual void KeyDown(unsigned& key, TShiftState shift);
    virtual void KeyUp(unsigned& key, TShiftState shift);
    virtual void BeginAutoDrag();
    void Notification(TComponent* component, bool inserting) override;
    // Takes the control's bounds as its place against the parent's client area, which its
    // Anchors keep when the parent changes size.
    void RememberAnchorPlace();
    virtual void DoEndDrag(TObject* target, int x, int y);
    virtual void DoEndDock(TObject* target, int x, int y);
    virtual void FontChanged();
    virtual void ParentFontChanged();
    virtual void ParentColorChanged();
    virtual void BoundsChanged() {}
    void InvalidateRect(int left, int top, int width, int height);
    void SetFocusable(bool value) { FFocusable = value; }

    TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    TControlState FControlState = 0;

private:
    void WMMouseDown(TMessage& m, TMouseButton button, TShiftState shift);
    void WMMouseUp(TMessage& m, TMouseButton button);
    void WMMouseMove(TMessage& m);
    void WMKey(TMessage& m);
    void CMMouseEnterLeave(TMessage& m);
    static TShiftState ShiftFromKeys(std::intptr_t keys);
    // Disabled or hidden: the focus of the window, if this control has it, goes on.
    void FocusGoesOn();
    // menuAt: where a menu opens, in control coordinates.
    void ContextPopupAt(TPoint mousePos, TPoint menuAt, bool fromKeyboard);

    void UpdateShowHintFromParent();

    TWinControl* FParent = nullptr;
    std::size_t FParentIndex = 0; // where it stands in its parent's children, for removal without a search
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    // Where the control stood against its parent's client size when last placed by hand.
    struct { int Left, Top, Right, Bottom, Width, Height; bool Known; } FAnchorPlace{0, 0, 0, 0, 0, 0, false};
    mutable std::unique_ptr<TSizeConstraints> FConstraints;
    mutable std::unique_ptr<TFont> FFont;
    bool FEnabled = true, FVisible = true, FAutoSize = false, FParentFont = true, FParentColor = true;
    bool FShowHint = false, FParentShowHint = true, FDragging = false, FTakingParentFont = false;
    bool FFocusable = false, FTabStop = true;
    int FTabOrder = -1;
    TColor FColor = clWindow;
    String FCaption;
    // Texts that few controls are given, made when one is: most controls never hold them.
    struct TRareTexts {
        String Hint, HelpKeyword;
    };
    std::unique_ptr<TRareTexts> FTexts;
    static const String& EmptyText();
    TDragMode FDragMode = dmManual;
    TDragKind FDragKind = dkDrag;
    TCursor FCursor = crDefault, FDragCursor = crDrag;
    THelpType FHelpType = htContext;
    int FHelpContext = 0;
    TAlign FAlign = alNone;
    TAnchors FAnchors = akLeft | akTop;
    TPopupMenu* FPopupMenu = nullptr;
    TGraphicControl* FGraphic = nullptr;
    friend class TWinControl;
    friend class TGraphicControl;
    friend struct TDragSession;
    friend std::size_t ChildOrder(const TControl* control);
    TNotifyEvent FOnClick, FOnDblClick;
    TMouseEvent FOnMouseDown, FOnMouseUp;
    TMouseMoveEvent FOnMouseMove;
    TContextPopupEvent FOnContextPopup;
    TDragOverEvent FOnDragOver;
    TDragDropEvent FOnDragDrop;
    TStartDragEvent FOnStartDrag;
    TEndDragEvent FOnEndDrag, FOnEndDock;
    TStartDockEvent FOnStartDock;
};

// A control with a window of its own; windowless controls are painted on it.
class TWinControl : public TControl {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const { return int(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(std::size_t(index)); }
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    // Moves a child to that place among the children (clamped), which is the order they are
    // painted and stacked in: the last on top.
    void SetControlIndex(TControl* control, int index);
    // The topmost child at a point of the client area; disabled ones only when asked for.
    TControl* ControlAtPos(int x, int y, bool allowDisabled = false) const;

    bool Focused() const override;
    bool CanFocus() const override;
    void SetFocus() override;

    void SetBounds(int left, int top, int width, int height) override;
    void SetEnabled(bool value) override;
    void SetVisible(bool value) override;
    void SetColor(TColor value) override;
    void SetParent(TWinControl* parent) override;
    void SetName(const String& value) override;
    void Invalidate() override;
    void Repaint() override;
    bool HandleAllocated() const;
    // Repaints the part of the client area under a windowless child.
    void InvalidateChildRect(int left, int top, int width, int height);

    // Places the children by their Align and Anchors in the current client area.
    void AlignControls();
    // While disabled, changes of the children's bounds and of this control's size are taken as
    // the children's new places (the form's scaling at load does that); enabling aligns again.
    void DisableAlign() { ++FAlignDisabled; }
    void EnableAlign();
    void Loaded() override;
    // A dock site takes controls of dkDock dropped on it.
    bool DockSite() const { return FDockSite; }
    void SetDockSite(bool value) { FDockSite = value; }
    // Whether a control dragged with dkDock may dock here; a dock site takes everything.
    virtual bool DockOver(TDragDockObject* source, int x, int y);
    // Takes the control of a finished dock drag as a child at (x, y) of the client area.
    virtual void DockDrop(TDragDockObject* source, int x, int y);
    void SetOnDockDrop(TDragDropEvent value) { FOnDockDrop = std::move(value); }
    const TDragDropEvent& OnDockDrop() const { return FOnDockDrop; }

protected:
    // Creates the native window; each windowed control class supplies its own.
    virtual void CreateWnd();
    // A designed control's window takes neither the pointer nor the focus: in a designer, input
    // is the designer's.
    void DesigningChanged() override;
    void FontChanged() override;
    void ParentColorChanged() override;
    void BoundsChanged() override;

    std::unique_ptr<TWinControlImpl> FImpl;

private:
    std::vector<TControl*> FControls;
    bool FDockSite = false, FAligning = false;
    int FAlignDisabled = 0;
    TDragDropEvent FOnDockDrop;
    friend class TControl;
    friend TWinControlImpl& ImplOf(const TWinControl* control);
};

// A windowless control: it draws on its parent's surface through its own canvas.
class TGraphicControl : public TControl {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    // Made when first drawn on or asked for.
    TCanvas* Canvas() const;
    // Called by the parent's paint cycle with the canvas bound and clipped to the control.
    virtual void Paint() {}
    // Whether Paint, as things stand now, covers every pixel of the bounds with opaque ones, so
    // the paint cycle may leave out the background beneath. False unless a class knows better.
    virtual bool PaintCoversBounds() const { return false; }
    // The bitmap that Paint, as things stand now, would only draw opaquely at (x, y), covering the
    // bounds, drawing nothing else and changing nothing: the paint cycle may copy its pixels
    // itself. Null unless a class knows better.
    virtual const TBitmap* PaintIsOnlyBitmap(int& x, int& y) const
    {
        (void)x;
        (void)y;
        return nullptr;
    }

    // A windowless control that takes the focus (Focusable) has it held for it by the parent's
    // window; it hears WM_SETFOCUS, WM_KILLFOCUS and the keys.
    bool Focused() const override;
    bool CanFocus() const override;
    void SetFocus() override;

private:
    mutable std::unique_ptr<TCanvas> FCanvas;
};

// What a drag carries: its source control, and where and onto what it went.
class TDragObject : public TObject {
public:
    explicit TDragObject(TControl* control) : FControl(control) {}
    TControl* Control() const { return FControl; }
    TControl* DragTarget() const { return FDragTarget; }
    // Where the pointer is, in screen coordinates.
    TPoint DragPos() const { return FDragPos; }
    bool Dropped() const { return FDropped; }
    bool Cancelled() const { return FCancelled; }

private:
    friend class TControl;
    friend struct TDragSession;
    TControl* FControl;
    TControl* FDragTarget = nullptr;
    TPoint FDragPos;
    bool FDropped = false, FCancelled = false;
};

// A dock drag: the control goes to a dock site, or floats in a small window of its own.
class TDragDockObject : public TDragObject {
public:
    using TDragObject::TDragObject;
    // Whether the drop will float the control (no dock site under the pointer).
    bool Floating() const { return DragTarget() == nullptr; }
};

// The drag in progress, or null.
TDragObject* DragObject();
// Ends the drag in progress as cancelled (the Escape key).
void CancelDrag();
// The shape the pointer shows over a control: its own, or its parent's for crDefault.
TCursor EffectiveCursor(const TControl* control);

// The control that holds the mouse capture, if any.
TControl* GetCaptureControl();
// Whether the pointer tracking has the control under the pointer, with no other control holding
// the capture (so the control would hear the pointer come).
bool PointerIsOver(const TControl* control);
// Releases the capture and, for a held left button, delivers the release outside the control;
// an automatic drag in progress ends.
void CancelMouseMode();

// Marks the time a message box runs its own modal loop. Pointer tracking stands still meanwhile:
// the box's loop is the system's, and the application's idle handling does not run inside it.
class TModalBoxScope {
public:
    TModalBoxScope();
    ~TModalBoxScope();
    TModalBoxScope(const TModalBoxScope&) = delete;
    TModalBoxScope& operator=(const TModalBoxScope&) = delete;
};
bool ModalBoxShowing();

// Published entries of TControl that descendants choose to publish.
namespace control_props {
TPropInfo Left();
TPropInfo Top();
TPropInfo Width();
TPropInfo Height();
TPropInfo Caption();
TPropInfo Color();
TPropInfo Constraints();
TPropInfo DragMode();
TPropInfo Enabled();
TPropInfo Font();
TPropInfo Hint();
TPropInfo ParentColor();
TPropInfo ParentFont();
TPropInfo ParentShowHint();
TPropInfo ShowHint();
TPropInfo Visible();
TPropInfo OnClick();
TPropInfo OnDblClick();
TPropInfo OnStartDrag();
TPropInfo OnEndDrag();
TPropInfo Tag();
TPropInfo Cursor();
TPropInfo HelpType();
TPropInfo HelpKeyword();
TPropInfo HelpContext();
TPropInfo Align();
TPropInfo Anchors();
TPropInfo DragCursor();
TPropInfo DragKind();
TPropInfo PopupMenu();
TPropInfo OnContextPopup();
TPropInfo OnDragDrop();
TPropInfo OnDragOver();
TPropInfo OnEndDock();
TPropInfo OnMouseDown();
TPropInfo OnMouseMove();
TPropInfo OnMouseUp();
TPropInfo OnStartDock();
TPropInfo DockSite();
TPropInfo TabOrder();
TPropInfo TabStop();
} // namespace control_props

} // namespace qlx
