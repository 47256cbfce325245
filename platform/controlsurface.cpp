// The surface of windowless controls: painting them, batching their repaints, routing the mouse.
#include "controlsurface.h"
#include "graphics_p.h"
#include "pointer.h"
#include "qtapp.h"

#include <QBackingStore>
#include <QGraphicsEffect>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace qlx {

// ---- repaints after input --------------------------------------------------------------------

namespace {
int gPaintAfterDepth = 0;
bool gPainting = false;
std::vector<TControlSurface*>& PendingSurfaces() { static auto* v = new std::vector<TControlSurface*>; return *v; }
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
    auto& surfaces = PendingSurfaces();
    // Painting may ask for more (a glyph whose flag the first draw changes); that waits for the loop.
    int depth = std::exchange(gPaintAfterDepth, 0);
    while (!surfaces.empty()) {
        TControlSurface* surface = surfaces.back();
        surfaces.pop_back();
        surface->FlushPending();
    }
    gPaintAfterDepth = depth;
}

void TControlSurface::AddPending(const QRect& rect)
{
    if (gPaintAfterDepth == 0) {
        update(rect);
        return;
    }
    if (FPending.isEmpty())
        PendingSurfaces().push_back(this);
    FPending += rect;
}

void TControlSurface::FlushPending()
{
    QRegion area = std::exchange(FPending, QRegion());
    // A paint cannot start inside another, nor on a window that isn't shown: Qt's loop takes it then.
    if (gPainting || !isVisible() || !updatesEnabled())
        update(area);
    else if (!PaintDirect(area))
        repaint(area);
}

namespace {
bool gCopiesAllowed = true;
long gCopies = 0;

// The one windowless child that shows in area, if only one does.
TGraphicControl* SoleControlIn(TWinControl* control, const QRect& area)
{
    static std::vector<TControl*> near;
    near.clear();
    TControlIndex* index = ChildIndex(control);
    const bool indexed = index && index->In(area.left(), area.top(), area.width(), area.height(), near);
    TGraphicControl* found = nullptr;
    const int count = indexed ? int(near.size()) : control->ControlCount();
    for (int i = 0; i < count; ++i) {
        TGraphicControl* g = (indexed ? near[std::size_t(i)] : control->Controls(i))->Graphic();
        // Spelt out: QRect's own test is a call into Qt for each child.
        if (!g || g == found || !g->Visible() || g->Width() <= 0 || g->Height() <= 0 || g->Left() > area.right() ||
            g->Top() > area.bottom() || g->Left() + g->Width() <= area.left() || g->Top() + g->Height() <= area.top())
            continue;
        if (found)
            return nullptr;
        found = g;
    }
    return found;
}
} // namespace

void AllowStraightCopies(bool allowed) { gCopiesAllowed = allowed; }

long StraightCopies() { return gCopies; }

bool CopyOnlyBitmap(TWinControl* control, QImage& target, const QRect& area)
{
    // A painter would blend the glyph's 32-bit rows onto these as a plain copy; anything else
    // (another format, a scale) is the painter's.
    if (!gCopiesAllowed || area.isEmpty() || target.devicePixelRatio() != 1.0 ||
        (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32_Premultiplied) ||
        !target.rect().contains(area))
        return false;
    TGraphicControl* g = SoleControlIn(control, area);
    if (!g)
        return false;
    const QRect bounds(g->Left(), g->Top(), g->Width(), g->Height());
    int x = 0, y = 0;
    const TBitmap* bitmap = bounds.contains(area) ? g->PaintIsOnlyBitmap(x, y) : nullptr;
    if (!bitmap)
        return false;
    const QImage& source = DrawableImage(*bitmap);
    const QRect placed(bounds.left() + x, bounds.top() + y, source.width(), source.height());
    if (source.format() != QImage::Format_RGB32 || source.devicePixelRatio() != 1.0 || !placed.contains(area))
        return false;
    // Qt's accessors are calls into its library, too many to make once a row.
    const std::ptrdiff_t toLine = target.bytesPerLine(), fromLine = source.bytesPerLine();
    uchar* to = target.bits() + area.top() * toLine + area.left() * 4;
    const uchar* from = source.constBits() + (area.top() - placed.top()) * fromLine + (area.left() - placed.left()) * 4;
    const std::size_t row = std::size_t(area.width()) * 4;
    for (int i = area.height(); i > 0; --i) {
        std::memcpy(to, from, row);
        to += toLine;
        from += fromLine;
    }
    ++gCopies;
    return true;
}

bool TControlSurface::PaintDirect(const QRegion& dirty)
{
    // Qt's repaint manager would do the same with its dirty lists, its paint event and its
    // painter set-up around our paint; a window with nothing of Qt's own in the way goes without.
    if (!isWindow() || testAttribute(Qt::WA_WState_InPaintEvent) || graphicsEffect())
        return false;
    QWindow* window = windowHandle();
    QBackingStore* store = backingStore();
    if (!window || !window->isExposed() || !store)
        return false;
    const QRegion area = dirty & rect();
    if (area.isEmpty())
        return true;
    // Each control is clipped to its bounds within the area's bounding box; a paint event's clip
    // keeps several rectangles apart, a plain painter would not.
    if (area.rectCount() != 1)
        return false;
    // A child widget (an edit box, a memo) is above the windowless controls: Qt paints those.
    for (QObject* o : children())
        if (o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (!w->isWindow() && w->isVisible() && area.intersects(w->geometry()))
                return false;
        }
    store->beginPaint(area);
    QPaintDevice* device = store->paintDevice();
    if (device && device->devType() == QInternal::Image &&
        !CopyOnlyBitmap(FControl, *static_cast<QImage*>(device), area.boundingRect())) {
        // One painter for every such paint: it is begun and ended each time, made only once.
        static QPainter* painter = new QPainter;
        painter->begin(device);
        struct TEnd {
            QPainter* P;
            ~TEnd() { P->end(); }
        } end{painter};
        PaintControls(FControl, *painter, area);
    }
    store->endPaint();
    if (!device || device->devType() != QInternal::Image) {
        repaint(area);
        return true;
    }
    store->flush(area, window);
    return true;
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

// ---- the surface widget ---------------------------------------------------------------------

TControlSurface::TControlSurface(TWinControl* control, QWidget* parent) : QWidget(parent), FControl(control)
{
    RegisterWidget(this, control);
    ImplOf(control).Surface = this;
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TControlSurface::~TControlSurface()
{
    if (ImplOf(FControl).Surface == this)
        ImplOf(FControl).Surface = nullptr;
    auto& surfaces = PendingSurfaces();
    surfaces.erase(std::remove(surfaces.begin(), surfaces.end(), this), surfaces.end());
}

void TControlSurface::PaintControls(TWinControl* control, QPainter& painter, const QRegion& area)
{
    bool outer = !std::exchange(gPainting, true);
    // A move invalidates two areas; the controls between them are not part of the region.
    QRect reach = area.boundingRect();
    // The canvas sets the pen, brush, font and mode it draws with, so only the clip and the
    // origin need putting back.
    const QTransform base = painter.worldTransform();
    bool clipped = false;
    // Among many children, only those the grid puts near the area are looked at, in creation
    // order. Kept as places, not pointers: a Paint that frees a control leaves nothing dangling.
    static std::vector<TControl*> nearOuter;
    static std::vector<std::size_t> placesOuter;
    std::vector<TControl*> nearNested;
    std::vector<std::size_t> placesNested;
    std::vector<TControl*>& near = outer ? nearOuter : nearNested;
    std::vector<std::size_t>& places = outer ? placesOuter : placesNested;
    near.clear();
    places.clear();
    TControlIndex* index = ChildIndex(control);
    const bool indexed = index && index->In(reach.left(), reach.top(), reach.width(), reach.height(), near);
    if (indexed) {
        for (const TControl* c : near)
            places.push_back(ChildOrder(c));
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
    }
    // The background goes under everything, unless one control paints all of the area opaquely
    // (a pointer step's repaint of one image button): it would be painted over at once.
    bool covered = false;
    if (area.rectCount() == 1) {
        const int count = indexed ? int(places.size()) : control->ControlCount();
        for (int i = 0; i < count && !covered; ++i) {
            TGraphicControl* g = control->Controls(int(indexed ? places[std::size_t(i)] : std::size_t(i)))->Graphic();
            covered = g && g->Visible() && QRect(g->Left(), g->Top(), g->Width(), g->Height()).contains(reach) &&
                      g->PaintCoversBounds();
        }
    }
    if (!covered) {
        QColor background = ToQColor(control->Color());
        for (const QRect& r : area)
            painter.fillRect(r, background);
    }
    for (int i = 0; indexed ? i < int(places.size()) : i < control->ControlCount(); ++i) {
        const std::size_t place = indexed ? places[std::size_t(i)] : std::size_t(i);
        if (place >= std::size_t(control->ControlCount()))
            break;
        TControl* c = control->Controls(int(place));
        TGraphicControl* g = c->Graphic();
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

void TControlSurface::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    PaintControls(FControl, painter, event->region());
}

void TControlSurface::RouteMouse(unsigned msg, QMouseEvent* event)
{
    Pointer().NoteInput(event->globalPosition().toPoint());
    Guarded([&] {
        // What the message invalidates is painted once it has been handled, or as it unwinds.
        TPaintAfterInput paintAfter;
        QPoint p = event->position().toPoint();
        // The holder of the capture gets everything, be it a child or the window's control itself.
        TControl* target = Pointer().Capture();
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

void TControlSurface::mousePressEvent(QMouseEvent* e)
{
    if (unsigned m = ButtonMessage(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN))
        RouteMouse(m, e);
}

void TControlSurface::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (unsigned m = ButtonMessage(e->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK))
        RouteMouse(m, e);
}

void TControlSurface::mouseReleaseEvent(QMouseEvent* e)
{
    if (unsigned m = ButtonMessage(e->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP))
        RouteMouse(m, e);
}

void TControlSurface::mouseMoveEvent(QMouseEvent* e) { RouteMouse(WM_MOUSEMOVE, e); }


// ---- the keyboard focus of windowless children ---------------------------------------------

unsigned VirtualKeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_F10: return VK_F10;
    default: return 0;
    }
}

void TControlSurface::TellFocus(unsigned msg)
{
    if (TGraphicControl* c = FFocused)
        Guarded([&] {
            TPaintAfterInput paintAfter;
            c->Perform(msg, msg == WM_SETFOCUS && FByKeyboard);
        });
}

void TControlSurface::FocusWindowless(TGraphicControl* control, bool byKeyboard)
{
    bool had = hasFocus();
    if (had && FFocused == control)
        return;
    if (had)
        TellFocus(WM_KILLFOCUS);
    FFocused = control;
    FByKeyboard = byKeyboard;
    if (!control)
        return;
    if (had)
        TellFocus(WM_SETFOCUS);
    else
        setFocus(byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void TControlSurface::ForgetFocus(TControl* control)
{
    if (control && control == FFocused)
        FocusWindowless(nullptr, false);
}

bool TControlSurface::HoldsFocusOf(const TControl* control) const
{
    QWidget* held = window()->focusWidget();
    if (!control || !held)
        return false;
    if (held == this)
        return control == FFocused;
    auto* w = dynamic_cast<const TWinControl*>(control);
    QWidget* own = w ? ImplOf(w).Widget : nullptr;
    return own && (held == own || own->isAncestorOf(held));
}

void TControlSurface::FocusGoesOnFrom(TControl* control)
{
    if (control && control == FFocused)
        FocusWindowless(nullptr, false);
}

void TControlSurface::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    TellFocus(WM_SETFOCUS);
}

void TControlSurface::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    TellFocus(WM_KILLFOCUS);
    // Another window taking over leaves the child the focus to come back to; another control of
    // this window takes it for good.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        FFocused = nullptr;
}

bool TControlSurface::KeyToFocused(unsigned msg, const QKeyEvent* event)
{
    unsigned key = VirtualKeyOf(event->key());
    if (!FFocused || !hasFocus() || !key)
        return false;
    // A held key repeats its press; the window system's repeated releases in between are not releases.
    if (msg == WM_KEYUP && event->isAutoRepeat())
        return true;
    bool taken = false;
    TGraphicControl* c = FFocused;
    Guarded([&] {
        TPaintAfterInput paintAfter;
        taken = c->Perform(msg, key, event->isAutoRepeat() ? KeyRepeatBit : 0) != 0;
    });
    return taken;
}

void TControlSurface::keyPressEvent(QKeyEvent* event)
{
    if (KeyToFocused(WM_KEYDOWN, event)) {
        event->accept();
        return;
    }
    // What the control leaves of the Menu key and Shift+F10 asks for its context menu, as a
    // right click does.
    unsigned key = VirtualKeyOf(event->key());
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    bool menuKey = (key == VK_APPS && mods == Qt::NoModifier) || (key == VK_F10 && mods == Qt::ShiftModifier);
    if (menuKey && FFocused && hasFocus() && !event->isAutoRepeat()) {
        TGraphicControl* c = FFocused;
        Guarded([&] {
            TPaintAfterInput paintAfter;
            c->KeyboardContextPopup();
        });
        event->accept();
        return;
    }
    event->ignore();
}

void TControlSurface::keyReleaseEvent(QKeyEvent* event)
{
    if (KeyToFocused(WM_KEYUP, event))
        event->accept();
    else
        event->ignore();
}

} // namespace qlx
