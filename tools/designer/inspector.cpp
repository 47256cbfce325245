/*
 * Shows the first selected component's properties and events as rows with editors, and turns each
 * edit into a text command for the session. Rebuild discards the rows and AddRows makes them again
 * from the class's property tables; MakeEditor wires the editors' signals to Commit, which runs
 * the command and keeps the message of a refused one under the property's path. FRows holds the
 * current rows by path, and the accessible classes look their row up there. FCommitting is up
 * while old rows are torn down and while a command runs, so that editor signals fired meanwhile
 * commit nothing.
 */
#include "inspector.h"

#include "controls.h"
#include "formtext.h"
#include "forms.h"
#include "graphics.h"
#include "writer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>

namespace qlx {

// One property or event on show. The pointers are borrowed and last until the next Rebuild.
// Component is the one commands name, Holder the object that has the property: for "Font.Height"
// on a control they are the control and its font.
struct TInspector::TRow {
    std::string Path; // "Left", "Font.Height", "OnClick"
    TComponent* Component = nullptr;
    TPersistent* Holder = nullptr;
    const TPropInfo* Info = nullptr;
    // True for a bitmap property, which gets a single row with Load and Clear in place of a group
    // of nested rows.
    bool Picture = false;
    QTreeWidgetItem* Item = nullptr;
    QWidget* Cell = nullptr;   // the value column's widget: the editor and the reset button
    QWidget* Editor = nullptr; // the one that takes the keyboard
    String Current; // the value as the text form writes it
    QString Shown;  // the value as a screen reader says it
    bool Differs = false;
};

namespace {

// The tree's columns. The message column stays blank unless the last command for that path was
// refused.
enum { ColName, ColValue, ColMessage };

// The inspector's two views and the cells of their rows are told apart by type, so that the
// accessibility factory can give them their own interfaces.
class TInspectorView : public QTreeWidget {
public:
    explicit TInspectorView(TInspector* owner) : Owner(owner) {}
    TInspector* Owner;
};

// The widget in a row's value column. The guarded pointers turn null if the inspector or the view
// goes first, and Path is the key for looking the row up again.
class TRowCell : public QWidget {
public:
    TRowCell(TInspector* owner, QTreeWidget* view, std::string path) : Owner(owner), View(view), Path(std::move(path)) {}
    QPointer<TInspector> Owner;
    QPointer<QTreeWidget> View;
    const std::string Path;
};

// A view lists its shown rows (not Qt's cells, which do not hold the editors).
class TViewAccessible : public QAccessibleWidget {
public:
    explicit TViewAccessible(TInspectorView* view) : QAccessibleWidget(view, QAccessible::Tree) {}
    // Worked out afresh at each call, since filtering, folding or a rebuild changes which rows are
    // shown.
    std::vector<QWidget*> Cells() const
    {
        auto* view = static_cast<TInspectorView*>(widget());
        return view->Owner ? view->Owner->RowCells(view) : std::vector<QWidget*>{};
    }
    int childCount() const override { return int(Cells().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto cells = Cells();
        return index >= 0 && index < int(cells.size()) ? QAccessible::queryAccessibleInterface(cells[std::size_t(index)])
                                                       : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto cells = Cells();
        // A null child searches for a null cell, and RowCells lists none, so the answer is -1.
        const auto it = std::find(cells.begin(), cells.end(), child ? child->object() : nullptr);
        return it == cells.end() ? -1 : int(it - cells.begin());
    }
};

// One row: its name is the property's path, its description the value and whether it is the
// default; its children are its editor's own objects (check box, spin box, line, list, Load…
// and Clear, reset). Its parent is the view, whatever widget Qt put the cell in.
class TRowAccessible : public QAccessibleWidget {
public:
    explicit TRowAccessible(TRowCell* cell) : QAccessibleWidget(cell, QAccessible::TreeItem) {}
    TRowCell* Cell() const { return static_cast<TRowCell*>(widget()); }
    // False once a rebuild has replaced the row, even if a new row has the same path. The methods
    // that ask the inspector about the row check this first.
    bool Current() const { return Cell()->Owner && Cell()->Owner->IsCurrentCell(Cell()->Path, Cell()); }
    bool isValid() const override { return QAccessibleWidget::isValid() && Current(); }
    QAccessibleInterface* parent() const override
    {
        return Cell()->View ? QAccessible::queryAccessibleInterface(Cell()->View.data()) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QString::fromStdString(Cell()->Path);
        if (t == QAccessible::Description)
            return Current() ? Cell()->Owner->RowDescription(Cell()->Path) : QString();
        return QAccessibleWidget::text(t);
    }
    QRect rect() const override
    {
        // The rectangle of the whole row, name included, not just that of the cell widget.
        return Current() ? Cell()->Owner->RowRect(Cell()->Path) : QRect();
    }
    // The row's one action: the keyboard to its editor.
    QStringList actionNames() const override { return {QAccessibleActionInterface::setFocusAction()}; }
    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::setFocusAction() && Current())
            Cell()->Owner->FocusPath(Cell()->Path);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// An enumeration's list lists its names, each an item whose Press chooses it (Qt's own list
// would show them only in its popup, which a screen reader cannot open and choose from).
class TEnumItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TEnumItemAccessible(QComboBox* combo, int index) : FCombo(combo), FIndex(index) {}
    // The index may lie past the end if the list has become shorter since the item was made.
    bool isValid() const override { return FCombo && FIndex < FCombo->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FCombo ? FCombo->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FCombo.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? FCombo->itemText(FIndex) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // With the popup closed an entry has no place of its own, so each item reports the
        // rectangle of its combo box.
        return FCombo ? QRect(FCombo->mapToGlobal(QPoint(0, 0)), FCombo->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.selected = isValid() && FCombo->currentIndex() == FIndex;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast is needed because the action interface is a second base at another address; a
        // plain this would reach the caller as the wrong object.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid())
            return;
        // As a user's choice in the list: the editor commits on `activated`.
        FCombo->setCurrentIndex(FIndex);
        // setCurrentIndex does not emit activated, which Qt keeps for the user's own choices, so
        // without this line the new choice would be shown but not committed.
        emit FCombo->activated(FIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QComboBox> FCombo;
    int FIndex;
};

// Registered list items by combo box and index. The entries go when their combo box is destroyed,
// so a later one at the same address cannot inherit them.
std::map<std::pair<const QComboBox*, int>, QAccessible::Id> gEnumItems;

QAccessibleInterface* EnumItem(QComboBox* combo, int index)
{
    const auto key = std::make_pair(static_cast<const QComboBox*>(combo), index);
    if (auto it = gEnumItems.find(key); it != gEnumItems.end())
        return QAccessible::accessibleInterface(it->second);
    // True just for a combo box without entries, so the clean-up is connected once, before its
    // first item is stored. The handler uses the pointer merely as a key, as the object is already
    // being destroyed when it runs.
    if (std::none_of(gEnumItems.begin(), gEnumItems.end(), [combo](auto& e) { return e.first.first == combo; }))
        QObject::connect(combo, &QObject::destroyed, [combo] {
            for (auto it = gEnumItems.begin(); it != gEnumItems.end();)
                if (it->first.first == combo) {
                    QAccessible::deleteAccessibleInterface(it->second);
                    // erase returns the next iterator, which is why the loop header does not
                    // advance.
                    it = gEnumItems.erase(it);
                } else {
                    ++it;
                }
        });
    auto* item = new TEnumItemAccessible(combo, index);
    gEnumItems[key] = QAccessible::registerAccessibleInterface(item);
    return item;
}

class TEnumAccessible : public QAccessibleWidget {
public:
    explicit TEnumAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
    int childCount() const override { return Combo()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        return index >= 0 && index < Combo()->count() ? EnumItem(Combo(), index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares by address; EnumItem makes and registers items that were not yet asked for
        // along the way.
        for (int i = 0; i < Combo()->count(); ++i)
            if (EnumItem(Combo(), i) == child)
                return i;
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? Combo()->currentText() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* InspectorAccessibleFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto* cell = dynamic_cast<TRowCell*>(object))
        return new TRowAccessible(cell);
    // Only a fixed list sitting directly in a row cell gets the special interface. Editable combo
    // boxes, and those elsewhere such as in dialogs, keep Qt's.
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && !combo->isEditable()
        && dynamic_cast<TRowCell*>(combo->parentWidget()))
        return new TEnumAccessible(combo);
    if (auto* view = dynamic_cast<TInspectorView*>(object))
        return new TViewAccessible(view);
    return nullptr;
}

// A widget may be asked for its interface before it is whole or in its row (a list asks when
// its items are added); that one is Qt's plain one, dropped so that the factory's is made.
void ForgetEarlyInterface(QWidget* w)
{
    // The query creates an interface if there is none yet. If the factory made it, the test below
    // recognises its type and keeps it; anything else is deleted, so the next query reaches the
    // factory.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    if (i && !dynamic_cast<TRowAccessible*>(i) && !dynamic_cast<TViewAccessible*>(i) && !dynamic_cast<TEnumAccessible*>(i))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
}

String Joined(const std::vector<String>& items, const char* sep)
{
    String out;
    // The separator goes before an item once the output has text: "a" and "b" with ", " give "a,
    // b".
    for (auto& s : items)
        out += (out.empty() ? "" : sep) + s;
    return out;
}

// The current value as a `set` would spell it.
String ValueText(const TPropInfo& info, const TPropValue& v)
{
    // A value that does not hold the type its kind calls for falls back to a neutral spelling
    // instead of throwing: 0, False, an empty quoted string, "[]" or "( )".
    switch (info.Kind) {
    case TPropKind::Integer:
        return std::holds_alternative<std::int64_t>(v) ? std::to_string(std::get<std::int64_t>(v)) : "0";
    case TPropKind::Boolean:
        return std::holds_alternative<bool>(v) && std::get<bool>(v) ? "True" : "False";
    case TPropKind::String:
        return QuotedText(std::holds_alternative<String>(v) ? std::get<String>(v) : "");
    case TPropKind::Enum:
    case TPropKind::Event:
    case TPropKind::Component:
        return std::holds_alternative<String>(v) ? std::get<String>(v) : "";
    case TPropKind::Set:
        return "[" + (std::holds_alternative<std::vector<String>>(v) ? Joined(std::get<std::vector<String>>(v), ", ") : "") + "]";
    case TPropKind::StringList: {
        String out = "(";
        if (std::holds_alternative<std::vector<String>>(v))
            for (auto& line : std::get<std::vector<String>>(v))
                out += " " + QuotedText(line);
        return out + " )";
    }
    default:
        return "";
    }
}

// The value as the description would store it; an unbound event or reference is "".
String CurrentText(const TPersistent* holder, const TPropInfo& info, const TPropValue& v)
{
    String text;
    // The text form's own spelling comes first; ValueText steps in when that throws, so one
    // property that cannot be written does not stop the whole rebuild.
    try {
        text = PropertyValueText(holder, info);
    } catch (const Exception&) {
        text = ValueText(info, v);
    }
    // "nil" becomes empty for events and references alone, which lets the editors test for
    // "unbound" with empty().
    return text == "nil" && (info.Kind == TPropKind::Event || info.Kind == TPropKind::Component) ? "" : text;
}

bool SameValue(const TPropValue& a, const TPropValue& b)
{
    // Two instances have their own nested objects, so comparing the pointers would report a
    // difference every time. Nested properties are compared in their own rows instead.
    if (std::holds_alternative<TPersistent*>(a) || std::holds_alternative<TPersistent*>(b))
        return true;
    return a == b;
}

// The fresh instance's counterpart of a nested holder, found by the same path.
const TPersistent* Nested(const TPersistent* fresh, const TPropInfo& info)
{
    // A missing counterpart passes down as null, and AddRows then marks nothing below it as
    // changed.
    if (!fresh)
        return nullptr;
    const TPropInfo* same = fresh->ClassType()->FindProperty(info.Name);
    if (!same)
        return nullptr;
    const TPropValue v = same->Get(fresh);
    return std::holds_alternative<TPersistent*>(v) ? std::get<TPersistent*>(v) : nullptr;
}

// Hex of the block that {file 'path'} would give: the count, the file and its sharper copies.
String PictureData(const QString& path)
{
    // Errors in reading the file come out as exceptions; the Load handler catches them and shows
    // the message.
    const std::vector<std::uint8_t> block = PictureFileBlock(std::filesystem::path(path.toStdString()));
    const QByteArray data(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    // Two bytes 0x4D and 0x0A would give "{4D0A}".
    return "{" + data.toHex().toUpper().toStdString() + "}";
}

} // namespace

TInspector::TInspector(TDesignSession& session, QWidget* parent) : QWidget(parent), FSession(session)
{
    // A static initialiser, so that the factory is installed once however many inspectors are
    // made, and before the first view exists.
    static const bool factory = (QAccessible::installFactory(InspectorAccessibleFactory), true);
    Q_UNUSED(factory);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    FFilter = new QLineEdit(this);
    FFilter->setPlaceholderText("Find a property or an event");
    FFilter->setAccessibleName("Find a property");
    FFilter->installEventFilter(this);
    layout->addWidget(FFilter);
    FTabs = new QTabWidget(this);
    layout->addWidget(FTabs);
    auto makeView = [this](const char* name) {
        auto* view = new TInspectorView(this);
        view->setColumnCount(3);
        view->setHeaderLabels({"Property", "Value", ""});
        view->setAccessibleName(name);
        view->header()->setSectionResizeMode(ColName, QHeaderView::ResizeToContents);
        view->setColumnWidth(ColValue, 170);
        // The keyboard goes to the rows' editors, never to the view's own cells: a click on a
        // row's name takes it to the editor, and the view sends no events about cells that its
        // accessible interface does not list.
        view->setFocusPolicy(Qt::NoFocus);
        view->setSelectionMode(QAbstractItemView::NoSelection);
        // Group items such as "Font" carry a path but have no entry in FRows, so pressing one does
        // nothing in FocusPath.
        connect(view, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) {
            FocusPath(item->data(ColName, Qt::UserRole).toString().toStdString());
        });
        return view;
    };
    FProps = makeView("Properties");
    FEvents = makeView("Events");
    FProps->headerItem()->setText(ColName, "Property");
    FEvents->headerItem()->setText(ColName, "Event");
    FTabs->addTab(FProps, "&Properties");
    // Not Alt+E: that is the Edit menu's.
    FTabs->addTab(FEvents, "Even&ts");
    ForgetEarlyInterface(FProps);
    ForgetEarlyInterface(FEvents);
    connect(FFilter, &QLineEdit::textChanged, this, [this](const QString& t) { Filter(t); });
    // An exact path wins over the first match: with "height" typed, both "Font.Height" and
    // "Height" may remain, and Enter goes to "Height".
    connect(FFilter, &QLineEdit::returnPressed, this, [this] {
        // The first row that the filter left, in the Properties tab and then the Events tab.
        for (QTreeWidget* view : {FProps, FEvents}) {
            for (auto& [path, row] : FRows)
                if (row->Item->treeWidget() == view && !row->Item->isHidden() && row->Editor
                    && QString::fromStdString(path).compare(FFilter->text(), Qt::CaseInsensitive) == 0) {
                    FocusPath(path);
                    return;
                }
        }
        // No exact match: take the first visible item in tree order. Asking for the item widget
        // skips group items, which have no editor.
        for (QTreeWidget* view : {FProps, FEvents})
            for (QTreeWidgetItemIterator it(view); *it; ++it)
                if (!(*it)->isHidden() && view->itemWidget(*it, ColValue)) {
                    const std::string path = (*it)->data(ColName, Qt::UserRole).toString().toStdString();
                    FocusPath(path);
                    return;
                }
    });
}

// Defined here, where TRow is complete, because destroying the row table destroys the rows.
TInspector::~TInspector() = default;

void TInspector::DocumentChanged()
{
    // Any number of changes before control returns to the event loop lead to a single rebuild.
    if (FRebuildQueued)
        return;
    FRebuildQueued = true;
    // Not now: the change may come from an editor's own signal, which must not see itself freed.
    QTimer::singleShot(0, this, [this] {
        // Lowered before the rebuild, so that a change reported during it queues another one and
        // is not lost.
        FRebuildQueued = false;
        Rebuild();
    });
}

// Makes the rows anew for the first selected component. It remembers the path that had the
// keyboard, tears down, fills the views, applies the filter again and then gives the keyboard back
// to the same path if it still exists.
void TInspector::Rebuild()
{
    QWidget* focus = QApplication::focusWidget();
    FFocused.clear();
    // The focus may be on a child of the cell, such as the reset button or a combo box's line, so
    // ancestry is tested and not just the editor.
    for (auto& [path, row] : FRows)
        if (row->Editor && focus && (focus == row->Cell || row->Cell->isAncestorOf(focus)))
            FFocused = path;
    FCommitting = true; // editors that lose the focus while they go must not commit
    FProps->clear();
    FEvents->clear();
    FRows.clear();
    FCommitting = false;
    const auto& sel = FSession.Doc->Selection();
    if (sel.empty())
        return;
    TComponent* c = sel.front();
    TClass cls = c->ClassType();
    // A pristine instance of each class is made once and kept, to tell changed values from
    // defaults.
    if (!FFresh.count(cls)) {
        TClass made = cls;
        // A class that cannot be created uses its nearest ancestor that can. If there is none, the
        // instance stays null and no row is marked as changed.
        while (made && !made->Create)
            made = made->Parent;
        std::unique_ptr<TComponent> fresh;
        if (made) {
            // Created without an owner, so the unique_ptr is what frees it.
            fresh.reset(made->Create(nullptr));
            fresh->AfterConstruction();
        }
        FFresh[cls] = std::move(fresh);
    }
    AddRows(FProps, nullptr, c, c, FFresh[cls].get(), "");
    // New items start out visible, so the text still in the filter has to be applied to them.
    Filter(FFilter->text());
    if (!FFocused.empty())
        FocusPath(FFocused);
}

// Adds a row for each property of holder and calls itself for nested objects, extending the
// prefix: "Font." and "Height" give "Font.Height". component stays the same all the way down,
// since commands start with its name; holder and fresh move down together.
void TInspector::AddRows(QTreeWidget* view, QTreeWidgetItem* parent, TComponent* component, TPersistent* holder,
                         const TPersistent* fresh, const std::string& prefix)
{
    for (const TPropInfo* info : holder->ClassType()->AllProperties()) {
        const TPropValue v = info->Get(holder);
        const std::string path = prefix + info->Name;
        if (info->Kind == TPropKind::Object) {
            auto* nested = std::holds_alternative<TPersistent*>(v) ? std::get<TPersistent*>(v) : nullptr;
            if (!nested)
                continue;
            // Any nested object but a bitmap becomes a group: an item without a TRow, whose
            // properties are added below it.
            if (!dynamic_cast<TBitmap*>(nested)) {
                auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(view);
                item->setText(ColName, QString::fromStdString(info->Name));
                item->setData(ColName, Qt::UserRole, QString::fromStdString(path));
                AddRows(view, item, component, nested, Nested(fresh, *info), path + ".");
                item->setExpanded(true);
                continue;
            }
        }
        if (info->Kind == TPropKind::Binary)
            continue; // shown by its owner's picture row
        // Events go to the Events view even when the recursion is filling the Properties view.
        QTreeWidget* target = info->Kind == TPropKind::Event ? FEvents : view;
        auto row = std::make_unique<TRow>();
        row->Path = path;
        row->Component = component;
        row->Holder = holder;
        row->Info = info;
        row->Picture = info->Kind == TPropKind::Object;
        row->Current = CurrentText(holder, *info, v);
        // A parent item belongs to one view, so a row bound for the other view is added at its top
        // level.
        auto* item = (parent && target == view) ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(target);
        row->Item = item;
        item->setText(ColName, QString::fromStdString(info->Name));
        item->setData(ColName, Qt::UserRole, QString::fromStdString(path));
        bool differs = false;
        // Name is left out because it identifies the component and has no default to return to.
        if (fresh && path != "Name") {
            if (const TPropInfo* same = fresh->ClassType()->FindProperty(info->Name)) {
                if (row->Picture) {
                    // A picture counts as changed as soon as it holds an image; the fresh
                    // instance's picture is not compared.
                    auto* bitmap = dynamic_cast<TBitmap*>(std::get<TPersistent*>(v));
                    differs = bitmap && !bitmap->Empty();
                } else {
                    differs = !SameValue(v, same->Get(fresh));
                }
            }
        }
        if (differs) {
            QFont f = item->font(ColName);
            f.setBold(true);
            item->setFont(ColName, f);
        }
        row->Differs = differs;
        row->Shown = QString::fromStdString(row->Current);
        auto* cell = new TRowCell(this, target, path);
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(2);
        // The editor goes into the layout first and the reset button after it, so the button ends
        // up on the right.
        row->Editor = MakeEditor(*row, cellLayout);
        if (row->Editor && !row->Picture)
            row->Editor->setAccessibleName(QString::fromStdString(path));
        // Events get no reset button; choosing the blank entry in their list unbinds them.
        if (info->Kind != TPropKind::Event && differs && path != "Name") {
            auto* reset = new QToolButton;
            reset->setText("↺");
            reset->setToolTip("Reset " + QString::fromStdString(path) + " to its default");
            reset->setAccessibleName("Reset " + QString::fromStdString(path));
            const std::string p = path;
            const std::string cmd = "reset " + component->Name() + "." + path;
            connect(reset, &QToolButton::clicked, this, [this, p, cmd] { Commit(p, cmd); });
            cellLayout->addWidget(reset);
        }
        row->Cell = cell;
        if (row->Editor) {
            // From here on the view owns the cell. It has to be in the view before its early
            // interface is dropped, so that the next query finds it in place.
            target->setItemWidget(item, ColValue, cell);
            ForgetEarlyInterface(cell);
            if (auto* combo = qobject_cast<QComboBox*>(row->Editor); combo && !combo->isEditable())
                ForgetEarlyInterface(combo);
        } else {
            // No editor for this kind: the cell was never given to a view and has no parent, so it
            // is deleted by hand. RowCells skips rows whose Cell is null.
            delete cell;
            row->Cell = nullptr;
        }
        // Messages are kept apart from the rows, by path, and so survive the rebuild that follows
        // a refusal.
        if (auto m = FMessages.find(path); m != FMessages.end()) {
            item->setText(ColMessage, m->second);
            item->setForeground(ColMessage, Qt::red);
            item->setToolTip(ColMessage, m->second);
        }
        FRows[path] = std::move(row);
    }
}

// Builds the editor for the property's kind, adds it to the cell and returns the widget that takes
// the keyboard, or null for a kind without an editor. It also sets row.Shown where the text form
// would read badly. The signal handlers outlive this call, so they copy the strings they need and
// do not refer to row.
QWidget* TInspector::MakeEditor(TRow& row, QHBoxLayout* cell)
{
    const std::string path = row.Path;
    const std::string target = row.Component->Name() + "." + path;
    const std::string current = row.Current;
    // A value goes once, however many of an editor's signals bring it (focus-out and Enter).
    auto sent = std::make_shared<std::string>(current);
    // Each connection holds its own copy of this lambda, and the shared pointer lets all copies
    // see the last value sent. If 10 becomes 12, Enter sends the set; the focus-out that follows
    // finds 12 already sent and does nothing.
    auto setTo = [this, path, target, sent](const std::string& value) {
        if (value == *sent)
            return;
        *sent = value;
        Commit(path, "set " + target + " = " + value);
    };
    QWidget* editor = nullptr;
    const TPropValue v = row.Info->Get(row.Holder);
    switch (row.Info->Kind) {
    case TPropKind::Boolean: {
        auto* box = new QCheckBox;
        box->setChecked(current == "True");
        connect(box, &QCheckBox::toggled, this, [setTo](bool on) { setTo(on ? "True" : "False"); });
        editor = box;
        break;
    }
    case TPropKind::Integer:
        // The jump leaves before spin is declared, and the braces below keep that declaration out
        // of the scope of the later labels.
        if (!row.Info->Members.empty())
            goto named; // a colour or a cursor: its names, or a number typed in
        {
        auto* spin = new QSpinBox;
        spin->setRange(INT32_MIN, INT32_MAX);
        spin->setValue(std::holds_alternative<std::int64_t>(v) ? int(std::get<std::int64_t>(v)) : 0);
        // Without this, typing 120 would report 1, 12 and 120 as separate values.
        spin->setKeyboardTracking(false);
        // Connected after setValue, so filling in the present value does not count as an edit.
        connect(spin, &QSpinBox::editingFinished, this, [this, spin, setTo] {
            if (!FCommitting)
                setTo(std::to_string(spin->value()));
        });
        // A value set from outside (a screen reader's value) while the user is not in the
        // editor has no Enter or focus-out to wait for: it is committed as it comes.
        connect(spin, &QSpinBox::valueChanged, this, [this, spin, setTo](int value) {
            if (!FCommitting && !spin->hasFocus())
                setTo(std::to_string(value));
        });
        editor = spin;
        break;
        }
    case TPropKind::String: {
        auto* line = new QLineEdit(QString::fromStdString(std::holds_alternative<String>(v) ? std::get<String>(v) : ""));
        // A name is changed by the rename command and not by set, so it also bypasses setTo's
        // comparison and is checked against the old name instead.
        const bool isName = path == "Name";
        const std::string name = row.Component->Name();
        // Shown holds the bare text, without the quotes that Current has.
        row.Shown = line->text();
        auto commit = [this, line, setTo, isName, name, path] {
            if (FCommitting)
                return;
            const std::string text = line->text().toStdString();
            if (isName) {
                if (text != name)
                    Commit(path, "rename " + name + " " + text);
            } else {
                setTo(QuotedText(text));
            }
        };
        connect(line, &QLineEdit::editingFinished, this, commit);
        // Text that arrives while the line lacks the focus is committed at once; while the user
        // types, editingFinished is awaited.
        connect(line, &QLineEdit::textChanged, this, [line, commit] {
            if (!line->hasFocus())
                commit();
        });
        editor = line;
        break;
    }
    case TPropKind::Set: {
        // Checks for the members: each one toggled is one `set` of the whole new set.
        auto* button = new QToolButton;
        button->setText(QString::fromStdString(current));
        button->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button);
        // Drops the brackets: "[a, b]" becomes "a, b", and "[]" becomes an empty string that
        // yields no members.
        const String inner = current.size() >= 2 ? current.substr(1, current.size() - 2) : "";
        std::set<String> on;
        for (const QString& m : QString::fromStdString(inner).split(',', Qt::SkipEmptyParts))
            on.insert(m.trimmed().toStdString());
        const std::vector<String> members = row.Info->Members;
        for (const String& m : members) {
            QAction* a = menu->addAction(QString::fromStdString(m));
            a->setCheckable(true);
            a->setChecked(on.count(m) > 0);
            // Works from the set as it was when the row was built. With members a, b, c and a, c
            // checked, checking b sends "[a, b, c]".
            connect(a, &QAction::toggled, this, [setTo, members, on, m](bool checked) {
                std::set<String> now = on;
                if (checked)
                    now.insert(m);
                else
                    now.erase(m);
                String value;
                for (const String& each : members) // in declaration order
                    if (now.count(each))
                        value += (value.empty() ? "" : ", ") + each;
                setTo("[" + value + "]");
            });
        }
        button->setMenu(menu);
        row.Shown = QString::fromStdString(current);
        editor = button;
        break;
    }
    case TPropKind::Enum:
    case TPropKind::Component:
    named: {
        auto* combo = new QComboBox;
        // An enumeration is one of its names; a reference or a colour may be typed.
        combo->setEditable(row.Info->Kind != TPropKind::Enum);
        // For an enumeration or a named number these are the names to choose from; further entries
        // are added below where needed.
        for (const String& m : row.Info->Members)
            combo->addItem(QString::fromStdString(m));
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (row.Info->Kind == TPropKind::Component) {
            combo->addItem("nil");
            TForm* root = FSession.Doc->Root();
            // The component itself is left out, so the list does not offer a reference to its own
            // holder.
            for (int i = 0; i < root->ComponentCount(); ++i)
                if (root->Components(i) != row.Component)
                    combo->addItem(QString::fromStdString(root->Components(i)->Name()));
        }
        // CurrentText turned an unbound reference into an empty string; the list shows it as "nil"
        // again.
        const QString now = QString::fromStdString(current.empty() ? "nil" : current);
        // A value outside the list, such as a colour given as a number, is added, because a list
        // that cannot be typed into can only select an existing entry.
        if (combo->findText(now) < 0)
            combo->addItem(now);
        combo->setCurrentText(now);
        // Enter in the line fires both signals: the second sees the value already sent.
        auto chosen = std::make_shared<std::string>(current.empty() ? "nil" : current);
        // Compares with what the list shows and not with setTo's record: for an unbound reference
        // that record starts empty while the list says "nil", and leaving the editor untouched
        // must send nothing.
        auto commit = [this, combo, setTo, chosen] {
            const std::string value = combo->currentText().trimmed().toStdString();
            if (FCommitting || value == *chosen)
                return;
            *chosen = value;
            setTo(value);
        };
        connect(combo, &QComboBox::activated, this, commit);
        // An enumeration's list has no line edit, so choosing an entry is its only signal.
        if (combo->lineEdit()) {
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this, commit);
            // While the popup is open or the combo box has the focus, a changing text is still the
            // user's work in progress; otherwise it was set from outside and is committed now.
            connect(combo->lineEdit(), &QLineEdit::textChanged, this, [combo, commit] {
                if (!combo->hasFocus() && !combo->view()->isVisible())
                    commit();
            });
        }
        if (row.Info->Kind == TPropKind::Component && current.empty())
            row.Shown = "(none)";
        editor = combo;
        break;
    }
    case TPropKind::Event: {
        auto* combo = new QComboBox;
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The form's methods: those its components are bound to, then the suggested new one.
        std::set<String> methods;
        TForm* root = FSession.Doc->Root();
        // Gathers the method names that one component's events hold; the set removes duplicates
        // and sorts the names.
        auto collect = [&](TComponent* c) {
            for (const TPropInfo* p : c->ClassType()->AllProperties())
                if (p->Kind == TPropKind::Event)
                    if (TPropValue m = p->Get(c); std::holds_alternative<String>(m))
                        methods.insert(std::get<String>(m));
        };
        collect(root);
        for (int i = 0; i < root->ComponentCount(); ++i)
            collect(root->Components(i));
        // Methods the root's class declares are offered too, even if no event is bound to them
        // yet.
        for (const TMethodInfo& m : root->ClassType()->Methods)
            methods.insert(m.Name);
        const String event = row.Info->Name;
        // OnClick of Button1 suggests "Button1Click"; an event whose name does not begin with "On"
        // is appended whole.
        const String suggested = row.Component->Name() + (event.rfind("On", 0) == 0 ? event.substr(2) : event);
        // The blank entry comes first and means "no handler": committing it sends unbind.
        combo->addItem(QString());
        if (!methods.count(suggested))
            combo->addItem(QString::fromStdString(suggested));
        for (auto& m : methods)
            combo->addItem(QString::fromStdString(m));
        combo->setCurrentText(QString::fromStdString(current));
        const std::string name = row.Component->Name() + "." + event;
        auto bound = std::make_shared<std::string>(current);
        // Does its own comparison in place of setTo, because events use bind and unbind. Updating
        // bound before the command keeps Enter's second signal from sending it again.
        auto commit = [this, combo, path, name, bound] {
            const std::string method = combo->currentText().trimmed().toStdString();
            if (FCommitting || method == *bound)
                return;
            *bound = method;
            Commit(path, method.empty() ? "unbind " + name : "bind " + name + " = " + method);
        };
        connect(combo, &QComboBox::activated, this, commit);
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, commit);
        connect(combo->lineEdit(), &QLineEdit::textChanged, this, [combo, commit] {
            if (!combo->hasFocus() && !combo->view()->isVisible())
                commit();
        });
        row.Shown = current.empty() ? QString("(none)") : QString::fromStdString(current);
        editor = combo;
        break;
    }
    case TPropKind::StringList: {
        auto lines = std::holds_alternative<std::vector<String>>(v) ? std::get<std::vector<String>>(v) : std::vector<String>{};
        auto* button = new QPushButton(QString("(%1 lines) Edit…").arg(lines.size()));
        row.Shown = QString("%1 lines").arg(lines.size());
        // The handler keeps its own copy of the lines. The rebuild after a change makes a new
        // button with the new lines.
        connect(button, &QPushButton::clicked, this, [this, lines, setTo, path] {
            QDialog dialog(this);
            dialog.setWindowTitle("Edit " + QString::fromStdString(path));
            auto* layout = new QVBoxLayout(&dialog);
            auto* text = new QPlainTextEdit(&dialog);
            text->setAccessibleName(QString::fromStdString(path));
            QStringList all;
            for (auto& l : lines)
                all << QString::fromStdString(l);
            text->setPlainText(all.join('\n'));
            layout->addWidget(text);
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
            connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
            layout->addWidget(buttons);
            if (dialog.exec() != QDialog::Accepted)
                return;
            // Each line is quoted by itself, so spaces and brackets within a line stay part of its
            // text. Empty lines are kept as empty strings.
            std::string value = "(";
            for (const QString& l : text->toPlainText().split('\n'))
                value += " " + QuotedText(l.toStdString());
            setTo(value + " )");
        });
        editor = button;
        break;
    }
    case TPropKind::Object: {
        if (!row.Picture)
            break;
        // The get cannot fail here: AddRows passes on an Object row only when its value holds a
        // non-null object.
        auto* bitmap = dynamic_cast<TBitmap*>(std::get<TPersistent*>(v));
        row.Shown = bitmap && !bitmap->Empty() ? QString("%1×%2").arg(bitmap->Width()).arg(bitmap->Height())
                                               : QString("(none)");
        auto* size = new QLabel(row.Shown);
        auto* load = new QPushButton("&Load…");
        auto* clear = new QPushButton("Clear");
        load->setAccessibleName("Load " + QString::fromStdString(path));
        clear->setAccessibleName("Clear " + QString::fromStdString(path));
        clear->setEnabled(bitmap && !bitmap->Empty());
        cell->addWidget(size);
        cell->addWidget(load);
        cell->addWidget(clear);
        const std::string reset = "reset " + target;
        connect(clear, &QPushButton::clicked, this, [this, path, reset] { Commit(path, reset); });
        connect(load, &QPushButton::clicked, this, [this, path, target] {
            const QString docPath = QString::fromStdString(FSession.Doc->Path());
            // Starts in the description's folder, or in the current folder while the document has
            // no path yet.
            const QDir base = docPath.isEmpty() ? QDir::current() : QFileInfo(docPath).absoluteDir();
            QFileDialog dialog(this, "Load " + QString::fromStdString(path), base.path(),
                               "Pictures (*.bmp *.png);;All files (*)");
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::ExistingFile);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return;
            const QString file = dialog.selectedFiles().front();
            const auto answer = QMessageBox::question(
                this, "Load picture",
                "Store a reference to the file, relative to the description (Yes), or the picture's bytes (No)?",
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
            if (answer == QMessageBox::Cancel)
                return;
            std::string value;
            // Yes stores a reference that is resolved from the file, No puts the bytes into the
            // command itself.
            if (answer == QMessageBox::Yes) {
                // A command's path is read from the current folder, as a script's is; the
                // document stores it relative to the description.
                value = "{file " + QuotedText(QDir::current().relativeFilePath(file).toStdString()) + "}";
            } else {
                try {
                    value = PictureData(file);
                } catch (const Exception& e) {
                    FMessages[path] = QString::fromStdString(e.Message());
                    Rebuild();
                    return;
                }
            }
            // AddRows shows no row for binary properties, so the picture's row writes to the
            // bitmap's Data on its behalf. A refusal is still filed under the picture's own path,
            // where the row can show it.
            Commit(path, "set " + target + ".Data = " + value);
        });
        // This case returns early and misses the common code at the end, so both buttons get the
        // Escape filter here.
        load->installEventFilter(this);
        clear->installEventFilter(this);
        return load;
    }
    default:
        break;
    }
    // The stretch of 1 lets the editor take the spare width, leaving the reset button at its
    // natural size.
    if (editor) {
        editor->installEventFilter(this);
        cell->addWidget(editor, 1);
    }
    return editor;
}

// Runs one command for the property at path. Success clears that path's message; refusal stores
// the new one and queues a rebuild, which also puts the editor back to the document's value.
void TInspector::Commit(const std::string& path, const std::string& command)
{
    if (FCommitting)
        return;
    // Running the command may change widgets whose signals lead back here; the flag makes those
    // nested calls return at once.
    FCommitting = true;
    QString message;
    const bool ok = FSession.Try(command, message);
    FCommitting = false;
    if (ok) {
        FMessages.erase(path);
        return;
    }
    FMessages[path] = message;
    // A refused command leaves the document as it was, with its components made anew: the rows
    // are built again, the message beside its row.
    DocumentChanged();
}

// Lists the cells in tree order, leaving out rows that are filtered away or folded in. The
// accessible view takes both its child count and its child indexes from this.
std::vector<QWidget*> TInspector::RowCells(const QTreeWidget* view) const
{
    std::vector<QWidget*> cells;
    // The iterator wants a non-const view; nothing in the tree is changed.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(view)); *it; ++it) {
        bool shown = true;
        // Walks up to the top: neither the item nor an ancestor may be hidden, and each ancestor
        // must be expanded. The item's own expansion does not matter. "Font.Height" therefore
        // drops out when "Font" is folded.
        for (QTreeWidgetItem* up = *it; up && shown; up = up->parent())
            shown = !up->isHidden() && (up == *it || up->isExpanded());
        if (!shown)
            continue;
        auto row = FRows.find((*it)->data(ColName, Qt::UserRole).toString().toStdString());
        // Group items have no row and are passed over, as are rows without an editor.
        if (row != FRows.end() && row->second->Item == *it && row->second->Cell)
            cells.push_back(row->second->Cell);
    }
    return cells;
}

// The path alone is not enough: after a rebuild a new row may have the same path, and an old cell
// must not speak for it.
bool TInspector::IsCurrentCell(const std::string& path, const QWidget* cell) const
{
    auto it = FRows.find(path);
    return it != FRows.end() && it->second->Cell == cell;
}

// Composes the spoken text, for example "12, changed from the default", with "; refused: " and the
// message added after a failed command. Name gets no word about a default.
QString TInspector::RowDescription(const std::string& path) const
{
    auto it = FRows.find(path);
    if (it == FRows.end())
        return {};
    const TRow& row = *it->second;
    QString d = row.Shown.isEmpty() ? QString("(empty)") : row.Shown;
    if (row.Path != "Name")
        d += row.Differs ? ", changed from the default" : ", the default";
    if (const QString m = MessageOf(path); !m.isEmpty())
        d += "; refused: " + m;
    return d;
}

QRect TInspector::RowRect(const std::string& path) const
{
    auto it = FRows.find(path);
    if (it == FRows.end())
        return {};
    QTreeWidget* view = it->second->Item->treeWidget();
    const QRect r = view->visualItemRect(it->second->Item);
    // visualItemRect is relative to the viewport, not to the view with its header, so the viewport
    // does the mapping.
    return QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
}

QWidget* TInspector::EditorOf(const std::string& path) const
{
    auto it = FRows.find(path);
    // Null stands for an unknown path as well as for a row without an editor.
    return it == FRows.end() ? nullptr : it->second->Editor;
}

QString TInspector::MessageOf(const std::string& path) const
{
    auto it = FMessages.find(path);
    return it == FMessages.end() ? QString() : it->second;
}

// Brings the keyboard to a row's editor; an unknown path or a row without an editor is ignored, so
// callers need not check.
void TInspector::FocusPath(const std::string& path)
{
    auto it = FRows.find(path);
    if (it == FRows.end() || !it->second->Editor)
        return;
    QTreeWidget* view = it->second->Item->treeWidget();
    // The tab comes forward first, because an editor on a hidden page cannot take the keyboard.
    FTabs->setCurrentWidget(view);
    view->setCurrentItem(it->second->Item);
    view->scrollToItem(it->second->Item);
    it->second->Editor->setFocus(Qt::OtherFocusReason);
}

void TInspector::TakeFocus()
{
    FFilter->setFocus(Qt::OtherFocusReason);
    // With the old text selected, typing starts a new search.
    FFilter->selectAll();
}

// Matches anywhere in the full path, ignoring case, so "font" keeps all of "Font.Height" and its
// siblings. Items with children are not hidden, which keeps matching rows below them reachable;
// empty text shows everything.
void TInspector::Filter(const QString& text)
{
    for (QTreeWidget* view : {FProps, FEvents})
        for (QTreeWidgetItemIterator it(view); *it; ++it) {
            const QString path = (*it)->data(ColName, Qt::UserRole).toString();
            (*it)->setHidden(!text.isEmpty() && !path.contains(text, Qt::CaseInsensitive) && (*it)->childCount() == 0);
        }
}

bool TInspector::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        // Escape works in two steps in the filter: the first press clears its text, the next one
        // leaves the inspector. In an editor it leaves at once.
        if (watched == FFilter && !FFilter->text().isEmpty()) {
            FFilter->clear();
            return true;
        }
        // Without a handler the key is not consumed and goes on to the widget itself.
        if (OnLeave) {
            OnLeave();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace qlx
