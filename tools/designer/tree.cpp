#include "tree.h"

#include "controls.h"
#include "forms.h"

#include <algorithm>
#include <utility>

namespace qlx {

namespace {

// The class's part is made once per class and pass (a form may hold a thousand of one class).
using TClassPart = std::pair<TClass, QString>;

QString Label(TComponent* c, TClassPart& last)
{
    if (last.first != c->ClassType())
        last = {c->ClassType(), ": " + QString::fromStdString(c->ClassName())};
    QString text = QString::fromStdString(c->Name()) + last.second;
    if (auto* control = dynamic_cast<TControl*>(c); control && control->Parent() && !control->Visible())
        text += " (hidden)";
    return text;
}

} // namespace

TObjectTree::TObjectTree(TDesignSession& session, QWidget* parent) : QTreeWidget(parent), FSession(session)
{
    setHeaderHidden(true);
    // One line of text each: the view need not measure a thousand rows to lay itself out.
    setUniformRowHeights(true);
    setAccessibleName("Object tree");
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionEdited(); });
}

void TObjectTree::DocumentChanged()
{
    FUpdating = true;
    TForm* root = FSession.Doc->Root();
    // Rebuilt only when the components changed; otherwise the items stay and only their labels
    // and the selection follow, so that the keyboard's place in the tree is kept.
    bool same = topLevelItemCount() == 1 && topLevelItem(0)->childCount() == root->ComponentCount();
    for (int i = 0; same && i < root->ComponentCount(); ++i)
        same = topLevelItem(0)->child(i)->data(0, Qt::UserRole).value<quintptr>() == quintptr(root->Components(i));
    const auto& sel = FSession.Doc->Selection();
    const QBrush shown = palette().text(), hidden = palette().placeholderText();
    TClassPart part;
    auto shade = [&](QTreeWidgetItem* item, TComponent* c, bool fresh) {
        if (auto* control = dynamic_cast<TControl*>(c); control && control->Parent()) {
            const QBrush& brush = control->Visible() ? shown : hidden;
            if (fresh || item->foreground(0) != brush)
                item->setForeground(0, brush);
        }
    };
    if (!same) {
        clear();
        auto* top = new QTreeWidgetItem(this, {Label(root, part)});
        top->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(root)));
        // All at once: a thousand components are one insertion, not a thousand, each item
        // labelled before it is in the tree.
        QList<QTreeWidgetItem*> items;
        items.reserve(root->ComponentCount());
        for (int i = 0; i < root->ComponentCount(); ++i) {
            auto* item = new QTreeWidgetItem({Label(root->Components(i), part)});
            item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(root->Components(i))));
            shade(item, root->Components(i), true);
            items.push_back(item);
        }
        top->addChildren(items);
        top->setExpanded(true);
    } else {
        topLevelItem(0)->setText(0, Label(root, part));
        for (int i = 0; i < root->ComponentCount(); ++i) {
            QTreeWidgetItem* item = topLevelItem(0)->child(i);
            if (const QString label = Label(root->Components(i), part); item->text(0) != label)
                item->setText(0, label);
            shade(item, root->Components(i), false);
        }
    }
    auto* top = topLevelItem(0);
    // Only the items whose state changes: a selection change of a thousand items is slow.
    auto select = [&](QTreeWidgetItem* item, TComponent* c) {
        const bool on = std::find(sel.begin(), sel.end(), c) != sel.end();
        if (item->isSelected() != on)
            item->setSelected(on);
        if (on && c == sel.front())
            setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    };
    select(top, root);
    for (int i = 0; i < root->ComponentCount(); ++i)
        select(top->child(i), root->Components(i));
    FUpdating = false;
}

void TObjectTree::SelectionEdited()
{
    if (FUpdating)
        return;
    std::vector<TComponent*> chosen;
    TForm* root = FSession.Doc->Root();
    bool rootChosen = false;
    for (QTreeWidgetItem* item : selectedItems()) {
        auto* c = reinterpret_cast<TComponent*>(item->data(0, Qt::UserRole).value<quintptr>());
        if (c == root)
            rootChosen = true;
        else
            chosen.push_back(c);
    }
    // In creation order, as the document lists a selection made here.
    std::sort(chosen.begin(), chosen.end(), [&](TComponent* a, TComponent* b) {
        int ia = 0, ib = 0;
        for (int i = 0; i < root->ComponentCount(); ++i) {
            if (root->Components(i) == a)
                ia = i;
            if (root->Components(i) == b)
                ib = i;
        }
        return ia < ib;
    });
    if (chosen.empty() && !rootChosen)
        return;
    FSession.Run("select " + (chosen.empty() ? root->Name() : Names(chosen)));
}

} // namespace qlx
