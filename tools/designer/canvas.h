// The canvas: the form as the library paints it in design mode, under the designer's own layer,
// which takes every pointer and key event, so that the designed controls never see one.
#pragma once

#include "session.h"

#include <QImage>
#include <QLineF>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace qlx {

class TControl;

class TDesignCanvas : public QWidget {
public:
    static constexpr int Margin = 8; // room around the form for its handles
    static constexpr int Grid = 8;

    explicit TDesignCanvas(TDesignSession& session, QWidget* parent = nullptr);

    // The document changed: paint the form afresh.
    void DocumentChanged();
    // The form exactly as shown, at this device pixel ratio (the tests compare it).
    QImage FormImage(qreal ratio);

    bool GridShown() const { return FGridShown; }
    void SetGridShown(bool on);
    bool TabOrderMode() const { return FTabOrderMode; }
    void SetTabOrderMode(bool on);
    // The palette's class that the next click places ("" for none).
    void ArmDrop(const std::string& className);
    const std::string& ArmedClass() const { return FArmed; }

    // A component's rectangle in the root's client coordinates.
    static QRect RectOf(const TComponent* component);
    // Components in the order Tab visits them: the root, then creation order.
    std::vector<TComponent*> TabChain() const;
    // Where a drop from the keyboard goes: the first free grid place.
    QPoint FreePlace() const;

    std::function<void()> OnEnter;  // Enter: to the inspector
    std::function<void()> OnRename; // F2
    std::function<void(const QRect&)> OnMoved; // the first selected control's new rectangle

    QSize sizeHint() const override;
    TDesignSession& Session() const { return FSession; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool) override { return false; }
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void changeEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;

private:
    enum class TDrag { None, Pending, Move, Resize, Rubber };

    TForm* Root() const { return FSession.Doc->Root(); }
    QPoint ToForm(QPoint widget) const { return widget - QPoint(Margin, Margin); }
    std::vector<TControl*> SelectedControls() const;
    int HandleAt(QPoint formPoint) const; // -1, or 0..7 clockwise from the top left
    static std::vector<QRect> Handles(const QRect& r);
    QPoint SnappedDelta(QPoint raw, Qt::KeyboardModifiers mods);
    void Drop(const std::string& className, QPoint formPoint);
    void MoveBy(int dx, int dy);
    void Moved();
    void ResizeBy(int dw, int dh);
    void Place(QPoint by, QSize size); // the one selected control: its origin moved by, and its new size
    void SelectOne(TComponent* c);
    void CancelDrag();
    void EnsureImage();

    TDesignSession& FSession;
    QImage FImage;
    bool FImageValid = false;
    bool FGridShown = false, FTabOrderMode = false;
    int FNextTabOrder = 0;
    std::string FArmed;
    std::vector<TComponent*> FAnnounced; // the selection a screen reader last heard of

    TDrag FDrag = TDrag::None;
    QPoint FPressAt;   // form coordinates
    Qt::KeyboardModifiers FPressModifiers; // Alt held at the press suspends snapping for the drag
    QPoint FDelta;     // the live offset of a move, or the size change of a resize
    int FHandle = -1;
    QRect FRubber;
    std::vector<QLineF> FGuides;
};

} // namespace qlx
