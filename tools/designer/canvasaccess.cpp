/*
 * Exposes the design canvas to assistive technology as a list whose children are the components on
 * the canvas's tab chain. Qt reaches the list through Factory, and the list asks ItemFor for an
 * item whenever a child is wanted, so items are made on demand and shared through gItems by the
 * list and the two announcing functions. Nothing about the form is cached: names, places and
 * selection are read from the session's document at each query. InstallCanvasAccessibility has to
 * run before Qt first asks for the canvas's interface, or Qt's plain widget interface answers
 * instead.
 */
#include "canvasaccess.h"

#include "canvas.h"
#include "controls.h"
#include "forms.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <map>

namespace qlx {

namespace {

class TCanvasAccessible;

// One designed component. It holds no pointer that may dangle: it asks the canvas whether its
// component is still part of the form before touching it.
class TComponentAccessible : public QAccessibleInterface {
public:
    TComponentAccessible(TDesignCanvas* canvas, TComponent* component) : FCanvas(canvas), FComponent(component) {}

    // Looks the component up in the tab chain by address alone, without dereferencing it, so this
    // may be asked about a component already destroyed. The queries below that read the component
    // call it first.
    bool Alive() const
    {
        if (!FCanvas || !FCanvas->Session().Doc)
            return false;
        const auto chain = FCanvas->TabChain();
        return std::find(chain.begin(), chain.end(), FComponent) != chain.end();
    }
    bool isValid() const override { return Alive(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FCanvas ? FCanvas->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FCanvas.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!Alive())
            return {};
        if (t == QAccessible::Name)
            return QString::fromStdString(FComponent->Name());
        if (t == QAccessible::Description) {
            const QRect r = TDesignCanvas::RectOf(FComponent);
            QString d = QString::fromStdString(FComponent->ClassName());
            if (auto* control = dynamic_cast<TControl*>(FComponent)) {
                d += QString(" at %1, %2, %3 by %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
                if (control->Parent() && !control->Visible())
                    d += ", hidden";
            }
            return d;
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!Alive())
            return {};
        // RectOf gives root client coordinates, so the margin is added before mapping to the
        // screen: a control at 16, 24 lies at 24, 32 on the canvas.
        QRect r = TDesignCanvas::RectOf(FComponent);
        // An empty rectangle is replaced by one pixel at the form's origin, so that the item still
        // has a place on the screen.
        if (r.isEmpty())
            r = QRect(0, 0, 1, 1);
        return QRect(FCanvas->mapToGlobal(r.topLeft() + QPoint(TDesignCanvas::Margin, TDesignCanvas::Margin)), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        if (!Alive())
            return s;
        const auto& sel = FCanvas->Session().Doc->Selection();
        s.selected = std::find(sel.begin(), sel.end(), FComponent) != sel.end();
        // Several components may be selected, but just the first can be focused, and then only
        // while the canvas itself has the keyboard.
        s.focused = s.selected && !sel.empty() && sel.front() == FComponent && FCanvas->hasFocus();
        return s;
    }

    QPointer<TDesignCanvas> FCanvas;
    // Not owned, and possibly stale: compare it through Alive before using it.
    TComponent* FComponent;
};

// Items by component; an item whose component has gone is dropped when the canvas is asked next.
std::map<std::pair<const TDesignCanvas*, const TComponent*>, QAccessible::Id> gItems;

// Returns the registered item while it is still valid, otherwise registers a new one under the
// same key. Handing out the same object matters, because indexOfChild recognises a child by its
// address.
QAccessibleInterface* ItemFor(TDesignCanvas* canvas, TComponent* component)
{
    const auto key = std::make_pair(static_cast<const TDesignCanvas*>(canvas), static_cast<const TComponent*>(component));
    if (auto it = gItems.find(key); it != gItems.end())
        if (QAccessibleInterface* i = QAccessible::accessibleInterface(it->second); i && i->isValid())
            return i;
    auto* item = new TComponentAccessible(canvas, component);
    gItems[key] = QAccessible::registerAccessibleInterface(item);
    return item;
}

class TCanvasAccessible : public QAccessibleWidget {
public:
    explicit TCanvasAccessible(TDesignCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::List, "Form canvas") {}
    TDesignCanvas* Canvas() const { return static_cast<TDesignCanvas*>(widget()); }
    std::vector<TComponent*> Chain() const
    {
        // Between documents the list is simply empty, which makes childCount 0 and child null for
        // any index.
        return Canvas()->Session().Doc ? Canvas()->TabChain() : std::vector<TComponent*>{};
    }
    int childCount() const override { return int(Chain().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto chain = Chain();
        if (index < 0 || index >= int(chain.size()))
            return nullptr;
        return ItemFor(Canvas(), chain[std::size_t(index)]);
    }
    // Compares interface pointers, which works because ItemFor returns the existing item for a
    // living component. A foreign interface gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto chain = Chain();
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (ItemFor(Canvas(), chain[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!Canvas()->Session().Doc || Canvas()->Session().Doc->Selection().empty())
            return nullptr;
        return ItemFor(Canvas(), Canvas()->Session().Doc->Selection().front());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (!Canvas()->Session().Doc)
            return nullptr;
        // The reverse of the item's rect: screen to canvas, then the margin off, so canvas point
        // 24, 32 is tested as form point 16, 24.
        const QPoint p = Canvas()->mapFromGlobal(QPoint(x, y)) - QPoint(TDesignCanvas::Margin, TDesignCanvas::Margin);
        return ItemFor(Canvas(), Canvas()->Session().Doc->HitTest(p.x(), p.y()));
    }
};

// Qt tries its factories in turn, so null means "not mine" and leaves other widgets to the next
// one. The test is a cast because the canvas declares no Q_OBJECT and its class name would be that
// of its Qt base.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto* canvas = dynamic_cast<TDesignCanvas*>(object))
        return new TCanvasAccessible(canvas);
    return nullptr;
}

} // namespace

void InstallCanvasAccessibility() { QAccessible::installFactory(Factory); }

void AnnounceSelection(TDesignCanvas* canvas)
{
    // Without an active accessibility client this ends before any item is made.
    if (!QAccessible::isActive() || !canvas->Session().Doc || canvas->Session().Doc->Selection().empty())
        return;
    QAccessibleInterface* item = ItemFor(canvas, canvas->Session().Doc->Selection().front());
    QAccessibleEvent selection(item, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    // The focus event is sent only when the canvas has the keyboard; a selection changed from
    // elsewhere must not pull the reader away from the widget in use.
    if (canvas->hasFocus()) {
        QAccessibleEvent focus(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void AnnounceGeometry(TDesignCanvas* canvas, TComponent* component)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* item = ItemFor(canvas, component);
    QAccessibleEvent location(item, QAccessible::LocationChanged);
    QAccessible::updateAccessibility(&location);
    // The description text contains the coordinates and the size, so it changes along with the
    // location and needs its own event.
    QAccessibleEvent description(item, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

} // namespace qlx
