/*
 * Shows a designed form as a picture and turns pointer, key and drop events into text commands for
 * the design session, such as "move by 8,0". The document is never edited here: a drag only
 * changes preview state (FDrag, FDelta, FHandle, FRubber, FGuides), and one command runs when the
 * button is released. The form is painted into FImage, which is kept until DocumentChanged or a
 * change of screen invalidates it. Selection frames, handles, guides and tab order badges are
 * drawn over that picture in form coordinates, with the form's top left corner as the origin.
 */
#include "canvas.h"

#include "canvasaccess.h"
#include "controls_p.h"
#include "forms.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qlx {

namespace {

constexpr int HandleSize = 5;
constexpr int GuideReach = 4; // how near an edge must come to a sibling's to meet it

// What the palette puts on a drag.
const char* const ClassMime = "application/x-qlx-class";

// Rounds down to a multiple of step for negative values too, where plain division would round
// towards zero. With a step of 8, 13 gives 8, -3 gives -((3 + 7) / 8 * 8) = -8, and -8 stays -8.
// Callers add half a step first to round to the nearest line.
int FloorTo(int v, int step) { return v >= 0 ? v / step * step : -((-v + step - 1) / step * step); }

// The rectangle a handle drag gives (handles 0..7 clockwise from the top left): the dragged edges
// follow the pointer and stop at the opposite ones, so that a size never turns negative.
QRect Resized(const QRect& r, int handle, QPoint delta)
{
    // The far edges are left + width and top + height, since QRect's own right() and bottom() lie
    // one pixel less. Dragging handle 7 of a rectangle at x 10 and 20 wide by 50 gives min(60, 30)
    // = 30, so the width ends at 0.
    int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    if (handle == 0 || handle == 6 || handle == 7)
        left = std::min(left + delta.x(), right);
    if (handle == 2 || handle == 3 || handle == 4)
        right = std::max(right + delta.x(), left);
    if (handle == 0 || handle == 1 || handle == 2)
        top = std::min(top + delta.y(), bottom);
    if (handle == 4 || handle == 5 || handle == 6)
        bottom = std::max(bottom + delta.y(), top);
    return QRect(left, top, right - left, bottom - top);
}

// One rectangle for each component, in component order, so that two calls can be compared to see
// whether the layout moved. Components that are no controls give empty rectangles.
std::vector<QRect> Bounds(TForm* root)
{
    std::vector<QRect> out;
    for (int i = 0; i < root->ComponentCount(); ++i)
        out.push_back(TDesignCanvas::RectOf(root->Components(i)));
    return out;
}

} // namespace

TDesignCanvas::TDesignCanvas(TDesignSession& session, QWidget* parent) : QWidget(parent), FSession(session)
{
    // Arrow keys, Delete and the rest reach keyPressEvent only while the canvas has the focus.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves come only while a button is down, and the cursor could not change
    // over a handle.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName("Form canvas");
}

// The rectangle in form coordinates, whatever the nesting. The walk stops before the root, whose
// own place on the screen must not count: a control at 5,5 in a panel at 20,30 gives 25,35. A
// component that is no control gives an empty rectangle, which intersects nothing.
QRect TDesignCanvas::RectOf(const TComponent* component)
{
    auto* control = dynamic_cast<const TControl*>(component);
    if (!control)
        return {};
    if (!control->Parent()) // the root
        return QRect(0, 0, control->ClientWidth(), control->ClientHeight());
    QRect r(control->Left(), control->Top(), control->Width(), control->Height());
    for (const TWinControl* p = control->Parent(); p && p->Parent(); p = p->Parent())
        r.translate(p->Left(), p->Top());
    return r;
}

QSize TDesignCanvas::sizeHint() const
{
    if (!FSession.Doc)
        return QSize(2 * Margin, 2 * Margin);
    TForm* root = Root();
    return QSize(root->ClientWidth() + 2 * Margin, root->ClientHeight() + 2 * Margin);
}

// To be called after a change to the document, with a document open. A drag under way is dropped,
// because its delta was measured against geometry that may be gone.
void TDesignCanvas::DocumentChanged()
{
    FImageValid = false;
    if (FDrag != TDrag::None)
        CancelDrag();
    updateGeometry();
    update();
    // The selection is announced only when it differs from the last one announced, so that a mere
    // move or property change does not repeat it.
    if (FSession.Doc->Selection() != FAnnounced) {
        FAnnounced = FSession.Doc->Selection();
        AnnounceSelection(this);
    }
}

void TDesignCanvas::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    AnnounceSelection(this);
}

// Paints the form at the given device pixel ratio. The image is sized anew in each pass, as the
// form's widget may have changed size in the one before. After the third pass the result is taken
// even if the layout still moves.
QImage TDesignCanvas::FormImage(qreal ratio)
{
    TForm* root = Root();
    QWidget* w = WidgetOf(root);
    QImage image;
    // A control that sizes itself to its picture does so while it is painted: paint until the
    // layout holds still, so that what is shown is what the form will be.
    for (int pass = 0; pass < 3; ++pass) {
        const std::vector<QRect> before = Bounds(root);
        // Rounded up so that a fraction of a pixel is not cut off: 101 wide at a ratio of 1.5
        // needs 152 pixels.
        image = QImage(int(std::ceil(w->width() * ratio)), int(std::ceil(w->height() * ratio)), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        {
            // The inner block ends the painter before the image is replaced in the next pass or
            // returned.
            QPainter painter(&image);
            w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
        if (Bounds(root) == before)
            break;
    }
    return image;
}

void TDesignCanvas::EnsureImage()
{
    // The ratio is part of the cache's key: a picture made for another ratio would be shown
    // scaled.
    const qreal ratio = devicePixelRatioF();
    if (FImageValid && FImage.devicePixelRatio() == ratio)
        return;
    FImage = FormImage(ratio);
    FImageValid = true;
}

void TDesignCanvas::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ScreenChangeInternal)
        FImageValid = false;
    QWidget::changeEvent(e);
}

void TDesignCanvas::SetGridShown(bool on)
{
    FGridShown = on;
    update();
}

void TDesignCanvas::SetTabOrderMode(bool on)
{
    // Entering or leaving the mode restarts the numbering, so the first control clicked gets tab
    // order 0.
    FTabOrderMode = on;
    FNextTabOrder = 0;
    update();
}

// The class waits for the next left click, or for Enter; an empty name disarms and brings the
// arrow cursor back.
void TDesignCanvas::ArmDrop(const std::string& className)
{
    FArmed = className;
    setCursor(className.empty() ? Qt::ArrowCursor : Qt::CrossCursor);
}

// The selection in its own order, without the root and without components that are no controls.
// The first one is the reference for snapping and for what Moved reports.
std::vector<TControl*> TDesignCanvas::SelectedControls() const
{
    std::vector<TControl*> out;
    for (TComponent* c : FSession.Doc->Selection())
        if (auto* control = dynamic_cast<TControl*>(c); control && c != Root())
            out.push_back(control);
    return out;
}

// The order in which Tab walks the selection: the root, then the components as the form lists
// them, whatever their TabOrder.
std::vector<TComponent*> TDesignCanvas::TabChain() const
{
    std::vector<TComponent*> chain{Root()};
    for (int i = 0; i < Root()->ComponentCount(); ++i)
        chain.push_back(Root()->Components(i));
    return chain;
}

// Finds a place for a drop made from the keyboard, trying spots row by row in steps of two grid
// cells. A spot is taken if its 4 by 3 cells meet any component's rectangle. When none is free, or
// the form is too small to try one, the drop goes to one cell from the corner and may overlap.
QPoint TDesignCanvas::FreePlace() const
{
    const QRect area = RectOf(Root());
    const std::vector<QRect> taken = Bounds(Root());
    for (int y = 2 * Grid; y + 3 * Grid <= area.height(); y += 2 * Grid)
        for (int x = 2 * Grid; x + 3 * Grid <= area.width(); x += 2 * Grid) {
            const QRect place(x, y, 4 * Grid, 3 * Grid);
            if (std::none_of(taken.begin(), taken.end(), [&](const QRect& r) { return r.intersects(place); }))
                return {x, y};
        }
    return {Grid, Grid};
}

// Clockwise from the top left, the numbering that Resized and the cursor shapes rely on. Each
// square is centred on the edge's own pixel: with a size of 5 and a left edge at 10, it covers 8
// to 12.
std::vector<QRect> TDesignCanvas::Handles(const QRect& r)
{
    const int h = HandleSize, l = r.left() - h / 2, t = r.top() - h / 2;
    const int cx = r.left() + r.width() / 2 - h / 2, cy = r.top() + r.height() / 2 - h / 2;
    const int rx = r.left() + r.width() - 1 - h / 2, by = r.top() + r.height() - 1 - h / 2;
    return {QRect(l, t, h, h),   QRect(cx, t, h, h),  QRect(rx, t, h, h), QRect(rx, cy, h, h),
            QRect(rx, by, h, h), QRect(cx, by, h, h), QRect(l, by, h, h), QRect(l, cy, h, h)};
}

// Only a single selected control can be resized by its handles. Each handle catches one pixel more
// on every side than is drawn; on a small control where they overlap, the lowest number wins.
int TDesignCanvas::HandleAt(QPoint p) const
{
    const auto selected = SelectedControls();
    if (selected.size() != 1)
        return -1;
    const auto handles = Handles(RectOf(selected.front()));
    for (int i = 0; i < 8; ++i)
        if (handles[std::size_t(i)].adjusted(-1, -1, 1, 1).contains(p))
            return i;
    return -1;
}

// ---- painting ------------------------------------------------------------------------------

void TDesignCanvas::paintEvent(QPaintEvent*)
{
    if (!FSession.Doc)
        return;
    EnsureImage();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    const QPoint origin(Margin, Margin);
    p.drawImage(origin, FImage);
    p.translate(origin);
    const QRect formRect = RectOf(Root());
    // Frames and handles may reach into the margin around the form, but not beyond it.
    p.setClipRect(formRect.adjusted(-Margin, -Margin, Margin, Margin));

    // The dots only while placing, or when asked for: otherwise the form shows as it is.
    if (FGridShown || FDrag == TDrag::Move || FDrag == TDrag::Resize) {
        p.setPen(QColor(0, 0, 0, 110));
        for (int y = 0; y < formRect.height(); y += Grid)
            for (int x = 0; x < formRect.width(); x += Grid)
                p.drawPoint(x, y);
    }

    const auto selected = SelectedControls();
    if (FDrag == TDrag::Move) {
        // The source rectangle of drawImage counts the image's own pixels, the target logical
        // ones. At a ratio of 2, a control at 10,20 sized 30 by 40 is read from 20,40 sized 60 by
        // 80. The picture is not repainted during the drag, so the control is also still seen at
        // its old place.
        const qreal ratio = FImage.devicePixelRatio();
        for (TControl* c : selected) {
            const QRect r = RectOf(c);
            const QRect device(int(r.x() * ratio), int(r.y() * ratio), int(std::ceil(r.width() * ratio)),
                               int(std::ceil(r.height() * ratio)));
            p.drawImage(r.translated(FDelta), FImage, device);
        }
    }
    if (FDrag == TDrag::Move || FDrag == TDrag::Resize) {
        p.setPen(QPen(QColor(255, 0, 160), 1));
        for (const QLineF& g : FGuides)
            p.drawLine(g);
    }

    // Handles are blue when they can be dragged and grey for a multiple selection, where HandleAt
    // finds none.
    const bool single = selected.size() == 1;
    for (TControl* c : selected) {
        QRect r = RectOf(c);
        if (FDrag == TDrag::Move)
            r.translate(FDelta);
        if (FDrag == TDrag::Resize)
            r = Resized(r, FHandle, FDelta);
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws one pixel past the rectangle's width and height, so this frame
        // runs just outside the control on all four sides.
        p.drawRect(r.adjusted(-1, -1, 0, 0));
        for (const QRect& h : Handles(r)) {
            p.fillRect(h, single ? QColor(0, 90, 200) : QColor(128, 128, 128));
            p.setPen(Qt::white);
            p.drawRect(h.adjusted(0, 0, -1, -1));
        }
    }
    if (FSession.Doc->Selection().size() == 1 && FSession.Doc->Selection().front() == Root()) {
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DotLine));
        p.drawRect(formRect.adjusted(-1, -1, 1, 1)); // just outside the form
    }

    if (FDrag == TDrag::Rubber) {
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        p.setBrush(QColor(0, 90, 200, 40));
        // Dragging up or left makes the band's width or height negative until it is normalized.
        p.drawRect(FRubber.normalized());
    }

    if (FTabOrderMode) {
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        for (int i = 0; i < Root()->ComponentCount(); ++i) {
            // Only windowed controls have a tab order, so the others get no badge.
            auto* w = dynamic_cast<TWinControl*>(Root()->Components(i));
            if (!w)
                continue;
            const QRect r = RectOf(w);
            const QRect badge(r.topLeft(), QSize(18, 14));
            p.fillRect(badge, QColor(0, 90, 200));
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, QString::number(w->TabOrder()));
        }
    }
}

// ---- pointer -------------------------------------------------------------------------------

void TDesignCanvas::SelectOne(TComponent* c)
{
    const auto& sel = FSession.Doc->Selection();
    if (sel.size() == 1 && sel.front() == c)
        return;
    FSession.Run("select " + c->Name());
}

void TDesignCanvas::mousePressEvent(QMouseEvent* e)
{
    // The checks run in order of precedence: an armed class, then tab order mode, then handles,
    // then selection. Any button but the left one cancels a drag.
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) {
        if (FDrag != TDrag::None)
            CancelDrag();
        return;
    }
    const QPoint at = ToForm(e->position().toPoint());
    if (!FArmed.empty()) {
        // Copied first, because disarming clears FArmed.
        const std::string cls = FArmed;
        ArmDrop("");
        Drop(cls, at);
        return;
    }
    TComponent* hit = FSession.Doc->HitTest(at.x(), at.y());
    if (FTabOrderMode) {
        // Each click hands out the next number; clicks on the form or on controls without a tab
        // order use none up.
        if (auto* w = dynamic_cast<TWinControl*>(hit); w && hit != Root())
            FSession.Run("set " + w->Name() + ".TabOrder = " + std::to_string(FNextTabOrder++));
        return;
    }
    FPressAt = at;
    FPressModifiers = e->modifiers();
    FDelta = {};
    FGuides.clear();
    // Handles come before the control under the pointer, since they stick out over its neighbours.
    if (const int h = HandleAt(at); h >= 0) {
        FHandle = h;
        FDrag = TDrag::Resize;
        return;
    }
    // Shift or Ctrl toggles the control in the selection and starts no drag. The root is left out
    // of the new list, and taking away the last control selects the root again.
    if (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        if (hit == Root())
            return;
        std::vector<TComponent*> sel;
        bool had = false;
        for (TComponent* c : FSession.Doc->Selection()) {
            if (c == hit)
                had = true;
            else if (c != Root())
                sel.push_back(c);
        }
        if (!had)
            sel.push_back(hit);
        FSession.Run("select " + (sel.empty() ? Root()->Name() : Names(sel)));
        return;
    }
    if (hit == Root()) {
        // Selecting comes before FDrag is set: if the command leads to DocumentChanged, a drag
        // already marked would be cancelled.
        SelectOne(Root());
        FDrag = TDrag::Rubber;
        FRubber = QRect(at, at);
        return;
    }
    const auto& sel = FSession.Doc->Selection();
    // Pressing a control that is already selected keeps the whole selection, so that a group can
    // be dragged by any member.
    if (std::find(sel.begin(), sel.end(), hit) == sel.end())
        SelectOne(hit);
    FDrag = TDrag::Pending;
}

// Turns the pointer's raw offset into the one to apply, and collects the guide lines to draw. It
// is measured on the first selected control; the others follow by the same offset.
QPoint TDesignCanvas::SnappedDelta(QPoint raw, Qt::KeyboardModifiers mods)
{
    FGuides.clear();
    const auto selected = SelectedControls();
    if (selected.empty())
        return raw;
    const QRect r = RectOf(selected.front());
    // Alt suspends snapping, to the grid and to the guides alike.
    if (mods & Qt::AltModifier)
        return raw;
    QPoint d = raw;
    if (FDrag == TDrag::Move) {
        // The resulting edge is snapped, not the offset, so a control that starts off the grid
        // lands on it. With a Grid of 8, a left edge at 13 dragged by 6 gives FloorTo(23, 8) = 16,
        // an offset of 3.
        d.setX(FloorTo(r.left() + raw.x() + Grid / 2, Grid) - r.left());
        d.setY(FloorTo(r.top() + raw.y() + Grid / 2, Grid) - r.top());
    } else {
        // Only the dragged edges matter. Handles 1 and 5 still get an x offset and 3 and 7 a y
        // offset, which Resized ignores.
        const bool rightSide = FHandle == 2 || FHandle == 3 || FHandle == 4;
        const bool bottomSide = FHandle == 4 || FHandle == 5 || FHandle == 6;
        const int ex = rightSide ? r.left() + r.width() : r.left();
        const int ey = bottomSide ? r.top() + r.height() : r.top();
        d.setX(FloorTo(ex + raw.x() + Grid / 2, Grid) - ex);
        d.setY(FloorTo(ey + raw.y() + Grid / 2, Grid) - ey);
    }
    if (FDrag != TDrag::Move)
        return d;
    // Guides: an edge or the centre meeting a sibling's wins over the grid.
    const QRect moved = r.translated(raw);
    const int xs[3] = {moved.left(), moved.left() + moved.width() / 2, moved.left() + moved.width()};
    const int ys[3] = {moved.top(), moved.top() + moved.height() / 2, moved.top() + moved.height()};
    // Starting one past the reach means only a distance of 0 to GuideReach can win; on a tie the
    // first match stays. Distances are taken from the raw position, not the grid's: an edge at 97
    // near a sibling's at 100 adds 3 to the raw offset and overrides the grid.
    int bestX = GuideReach + 1, bestY = GuideReach + 1, gx = 0, gy = 0;
    const auto& sel = FSession.Doc->Selection();
    for (int i = 0; i < Root()->ComponentCount(); ++i) {
        TComponent* c = Root()->Components(i);
        // Selected controls move along, so their old places are no guide.
        if (std::find(sel.begin(), sel.end(), c) != sel.end())
            continue;
        const QRect o = RectOf(c);
        if (o.isEmpty())
            continue;
        const int oxs[3] = {o.left(), o.left() + o.width() / 2, o.left() + o.width()};
        const int oys[3] = {o.top(), o.top() + o.height() / 2, o.top() + o.height()};
        for (int a : xs)
            for (int b : oxs)
                if (std::abs(a - b) < bestX) {
                    bestX = std::abs(a - b);
                    d.setX(raw.x() + b - a);
                    gx = b;
                }
        for (int a : ys)
            for (int b : oys)
                if (std::abs(a - b) < bestY) {
                    bestY = std::abs(a - b);
                    d.setY(raw.y() + b - a);
                    gy = b;
                }
    }
    const QRect area = RectOf(Root());
    if (bestX <= GuideReach)
        FGuides.emplace_back(gx, 0, gx, area.height());
    if (bestY <= GuideReach)
        FGuides.emplace_back(0, gy, area.width(), gy);
    return d;
}

void TDesignCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = ToForm(e->position().toPoint());
    if (FDrag == TDrag::None) {
        static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                  Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        // While a class is armed the cross cursor must stay.
        if (FArmed.empty()) {
            const int h = HandleAt(at);
            setCursor(h >= 0 ? shapes[h] : Qt::ArrowCursor);
        }
        return;
    }
    const QPoint raw = at - FPressAt;
    if (FDrag == TDrag::Pending) {
        // A shaky click must not move anything: an offset of 1,1 counts 2 and is ignored, 2,1
        // counts 3 and starts the move.
        if (raw.manhattanLength() < 3)
            return;
        FDrag = TDrag::Move;
    }
    // The modifiers held at the press are added to the current ones, so Alt held then suspends
    // snapping for the whole drag, even if it is let go.
    if (FDrag == TDrag::Rubber)
        FRubber = QRect(FPressAt, at);
    else
        FDelta = SnappedDelta(raw, e->modifiers() | FPressModifiers);
    update();
}

void TDesignCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The drag's state is copied and reset before any command runs, so that a DocumentChanged
    // during the command finds no drag to cancel. A press that never became a move ends here
    // without a command.
    const TDrag drag = FDrag;
    const QPoint delta = FDelta;
    const QRect band = FRubber.normalized();
    FDrag = TDrag::None;
    FGuides.clear();
    FDelta = {};
    update();
    if (drag == TDrag::Move && !delta.isNull()) {
        MoveBy(delta.x(), delta.y());
    } else if (drag == TDrag::Resize && !delta.isNull() && SelectedControls().size() == 1) {
        // A left or top edge moves the origin too: one `place`, so that one undo gives back both.
        const QRect was = RectOf(SelectedControls().front()), now = Resized(was, FHandle, delta);
        // The rectangles decide, not the offset: an offset across the handle's direction, or one
        // that stops at the opposite edge, may change nothing. If only the size changed, a plain
        // resize is enough.
        if (now.topLeft() != was.topLeft())
            Place(now.topLeft() - was.topLeft(), now.size());
        else if (now.size() != was.size())
            ResizeBy(now.width() - was.width(), now.height() - was.height());
    } else if (drag == TDrag::Rubber && band.width() > 1 && band.height() > 1) {
        // A click without a drag leaves a band of one pixel and so keeps the root selected.
        // Touching the band is enough to be selected, and nested controls count as well.
        std::vector<TComponent*> inside;
        for (int i = 0; i < Root()->ComponentCount(); ++i)
            if (RectOf(Root()->Components(i)).intersects(band))
                inside.push_back(Root()->Components(i));
        if (!inside.empty())
            FSession.Run("select " + Names(inside));
    }
}

void TDesignCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The designed control never sees it; a double click goes to the inspector, as Enter does.
    if (e->button() == Qt::LeftButton && OnEnter)
        OnEnter();
}

void TDesignCanvas::CancelDrag()
{
    FDrag = TDrag::None;
    FDelta = {};
    FGuides.clear();
    update();
}

// ---- commands ------------------------------------------------------------------------------

void TDesignCanvas::Drop(const std::string& className, QPoint at)
{
    // The modifiers come from the application because a drop may start from a click, a key or a
    // drag, whose events are not passed in. With a Grid of 8, 11 goes to 8 and 12 to 16.
    if (!(QGuiApplication::keyboardModifiers() & Qt::AltModifier))
        at = QPoint(FloorTo(at.x() + Grid / 2, Grid), FloorTo(at.y() + Grid / 2, Grid));
    FSession.Run("drop " + className + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
}

// Reports the first selected control's new place; called only after a command that succeeded.
void TDesignCanvas::Moved()
{
    const auto selected = SelectedControls();
    if (selected.empty())
        return;
    AnnounceGeometry(this, selected.front());
    if (OnMoved)
        OnMoved(RectOf(selected.front()));
}

void TDesignCanvas::MoveBy(int dx, int dy)
{
    if (SelectedControls().empty())
        return;
    if (FSession.Run("move by " + std::to_string(dx) + "," + std::to_string(dy)))
        Moved();
}

void TDesignCanvas::ResizeBy(int dw, int dh)
{
    if (SelectedControls().empty())
        return;
    if (FSession.Run("resize by " + std::to_string(dw) + "," + std::to_string(dh)))
        Moved();
}

void TDesignCanvas::Place(QPoint by, QSize size)
{
    const auto selected = SelectedControls();
    if (selected.size() != 1)
        return;
    // In the parent's coordinates, as the control stores its place.
    const TControl* c = selected.front();
    // The shift by was measured in form coordinates but holds for the parent's too, as the two
    // differ only by a fixed offset.
    if (FSession.Run("place at " + std::to_string(c->Left() + by.x()) + "," + std::to_string(c->Top() + by.y()) +
                     " size " + std::to_string(size.width()) + "," + std::to_string(size.height())))
        Moved();
}

void TDesignCanvas::keyPressEvent(QKeyEvent* e)
{
    const auto mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const auto chain = TabChain();
        const auto& sel = FSession.Doc->Selection();
        // The walk goes on from the component selected last; one that is not in the chain counts
        // as the root.
        const TComponent* current = sel.empty() ? Root() : sel.back();
        auto it = std::find(chain.begin(), chain.end(), current);
        std::size_t i = it == chain.end() ? 0 : std::size_t(it - chain.begin());
        const bool back = e->key() == Qt::Key_Backtab || shift;
        // Adding the size before subtracting keeps the unsigned index from wrapping below zero:
        // from 0 in a chain of 4, back gives 3.
        i = back ? (i + chain.size() - 1) % chain.size() : (i + 1) % chain.size();
        SelectOne(chain[i]);
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Arrows move by one pixel, with Shift they resize, and with Ctrl they go to the next grid
        // line. The step is worked out from the first selected control and applied to the whole
        // selection.
        const int dx = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
        const int dy = e->key() == Qt::Key_Up ? -1 : e->key() == Qt::Key_Down ? 1 : 0;
        const auto selected = SelectedControls();
        if (selected.empty())
            return;
        const QRect r = RectOf(selected.front());
        if (shift) {
            int dw = dx, dh = dy;
            // With a Grid of 8 and a right edge at 20, Right gives 24 - 20 = 4 and Left 16 - 20 =
            // -4. The -1 makes an edge already on a line, say 24, go back to 16 rather than stay.
            if (ctrl) { // to the next grid line of the right or bottom edge
                const int right = r.left() + r.width(), bottom = r.top() + r.height();
                dw = dx ? (dx > 0 ? FloorTo(right + Grid, Grid) : FloorTo(right - 1, Grid)) - right : 0;
                dh = dy ? (dy > 0 ? FloorTo(bottom + Grid, Grid) : FloorTo(bottom - 1, Grid)) - bottom : 0;
            }
            ResizeBy(dw, dh);
        } else {
            int mx = dx, my = dy;
            if (ctrl) {
                mx = dx ? (dx > 0 ? FloorTo(r.left() + Grid, Grid) : FloorTo(r.left() - 1, Grid)) - r.left() : 0;
                my = dy ? (dy > 0 ? FloorTo(r.top() + Grid, Grid) : FloorTo(r.top() - 1, Grid)) - r.top() : 0;
            }
            MoveBy(mx, my);
        }
        return;
    }
    case Qt::Key_Escape: {
        // One press undoes one thing: first the drag, then the armed class, and only then does the
        // selection climb to the parent. A component without a parent climbs to the root.
        if (FDrag != TDrag::None) {
            CancelDrag();
            return;
        }
        if (!FArmed.empty()) {
            ArmDrop("");
            return;
        }
        const auto& sel = FSession.Doc->Selection();
        if (sel.empty() || sel.front() == Root())
            return;
        auto* control = dynamic_cast<TControl*>(sel.front());
        TComponent* parent = control && control->Parent() ? control->Parent() : Root();
        SelectOne(parent);
        return;
    }
    case Qt::Key_Delete:
        // The second test covers a selected component that is no control; the root alone is never
        // deleted.
        if (!SelectedControls().empty() || (FSession.Doc->Selection().size() && FSession.Doc->Selection().front() != Root()))
            FSession.Run("delete");
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!FArmed.empty()) {
            const std::string cls = FArmed;
            ArmDrop("");
            Drop(cls, FreePlace());
        } else if (OnEnter) {
            OnEnter();
        }
        return;
    case Qt::Key_F2:
        if (OnRename)
            OnRename();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

// ---- drops from the palette ----------------------------------------------------------------

void TDesignCanvas::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasFormat(ClassMime))
        e->acceptProposedAction();
}

void TDesignCanvas::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasFormat(ClassMime))
        e->acceptProposedAction();
}

void TDesignCanvas::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasFormat(ClassMime))
        return;
    e->acceptProposedAction();
    // The drag carries the class name as plain bytes; from here it takes the same path as a click
    // with an armed class.
    Drop(e->mimeData()->data(ClassMime).toStdString(), ToForm(e->position().toPoint()));
    // Keys then go to the canvas rather than to the widget the drag came from.
    setFocus(Qt::OtherFocusReason);
}

} // namespace qlx
