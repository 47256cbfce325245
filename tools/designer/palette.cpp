/*
 * Gathers the component classes that can be placed on a form and shows them as a two-level tree,
 * pages above classes. Each class item keeps its class name under Qt::UserRole, and that name is
 * what leaves the tree: a click passes it to OnArm, a double click or Enter to OnDrop, and a drag
 * carries it as mime data. Page items store no name, so an empty string there marks a row that
 * does nothing.
 */
#include "palette.h"

#include "QLXImageButton.h"
#include "forms.h"

#include <QKeyEvent>
#include <QMimeData>

namespace qlx {

namespace {

const char* const ClassMime = "application/x-qlx-class";

} // namespace

TPalettePages InstallPalette()
{
    TPalettePages pages = CollectPalette({&Register});
    for (TPalettePage& page : pages) {
        TComponentClasses placeable;
        // A class stays only if it has a Create and descends from TControl, but is neither TForm
        // nor a descendant of it.
        for (TClass cls : page.Classes)
            if (cls->Create && cls->InheritsFrom(TControl::StaticClass()) && !cls->InheritsFrom(TForm::StaticClass()))
                placeable.push_back(cls);
        page.Classes = placeable;
    }
    // Has to follow the filter above, which can leave a page with no classes.
    std::erase_if(pages, [](const TPalettePage& page) { return page.Classes.empty(); });
    return pages;
}

TPaletteView::TPaletteView(const TPalettePages& pages, QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setAccessibleName("Component palette");
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    for (auto& [page, classes] : pages) {
        auto* pageItem = new QTreeWidgetItem(this, {QString::fromStdString(page)});
        pageItem->setFlags(Qt::ItemIsEnabled);
        for (TClass cls : classes) {
            auto* item = new QTreeWidgetItem(pageItem, {QString::fromStdString(cls->Name)});
            item->setData(0, Qt::UserRole, QString::fromStdString(cls->Name));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
    }
    expandAll();
    if (topLevelItemCount() && topLevelItem(0)->childCount())
        setCurrentItem(topLevelItem(0)->child(0));
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QString cls = item->data(0, Qt::UserRole).toString();
        if (!cls.isEmpty() && OnArm)
            OnArm(cls.toStdString());
    });
    // The first click of the pair has already emitted itemClicked, so OnArm runs before OnDrop.
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const QString cls = item->data(0, Qt::UserRole).toString();
        if (!cls.isEmpty() && OnDrop)
            OnDrop(cls.toStdString());
    });
}

QStringList TPaletteView::mimeTypes() const { return {ClassMime}; }

QMimeData* TPaletteView::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    // With null returned, Qt starts no drag. Reading only the front item is enough under
    // SingleSelection.
    if (items.isEmpty() || items.front()->data(0, Qt::UserRole).toString().isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(ClassMime, items.front()->data(0, Qt::UserRole).toString().toUtf8());
    return data;
}

void TPaletteView::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentItem()) {
        const QString cls = currentItem()->data(0, Qt::UserRole).toString();
        if (!cls.isEmpty() && OnDrop) {
            OnDrop(cls.toStdString());
            return;
        }
    }
    QTreeWidget::keyPressEvent(e);
}

} // namespace qlx
