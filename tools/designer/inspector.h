// The inspector: the first selected component's published properties and events, an editor
// by kind in each row. A typed value is committed on Enter or when its editor loses the focus,
// as one `set`; a value that is refused shows its message beside its row and changes nothing.
// For a screen reader each row is an object of its own (name, value, default or not) holding
// its editor, so that the editors can be found and used before they have the focus.
#pragma once

#include "session.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QHBoxLayout;

namespace qlx {

struct TPropInfo;

class TInspector : public QWidget {
public:
    explicit TInspector(TDesignSession& session, QWidget* parent = nullptr);
    ~TInspector() override;

    void DocumentChanged();
    // Enter on the canvas: the keyboard comes to the row filter, and Enter there to the row.
    void TakeFocus();
    // The editor of one row ("Glyph", "Font.Height", "OnClick"), for the tests and the filter.
    QWidget* EditorOf(const std::string& path) const;
    // The message shown beside a row after a refused value ("" for none).
    QString MessageOf(const std::string& path) const;
    // The keyboard to one row's editor (its tab first).
    void FocusPath(const std::string& path);

    // What the accessibility tree reads: the shown rows of one view, in their order, each as the
    // widget that holds its editor; a row's description (value, default or not, refusal).
    std::vector<QWidget*> RowCells(const QTreeWidget* view) const;
    QString RowDescription(const std::string& path) const;
    QRect RowRect(const std::string& path) const; // on the screen
    // The cell is the one row `path` has now (a rebuilt inspector leaves the old ones to go).
    bool IsCurrentCell(const std::string& path, const QWidget* cell) const;

    std::function<void()> OnLeave; // Escape: back to the canvas

protected:
    bool eventFilter(QObject*, QEvent*) override;

private:
    struct TRow;
    void Rebuild();
    void AddRows(QTreeWidget* view, QTreeWidgetItem* parent, TComponent* component, TPersistent* holder,
                 const TPersistent* fresh, const std::string& prefix);
    QWidget* MakeEditor(TRow& row, QHBoxLayout* cell);
    void Commit(const std::string& path, const std::string& command);
    void Filter(const QString& text);

    TDesignSession& FSession;
    QLineEdit* FFilter;
    QTabWidget* FTabs;
    QTreeWidget* FProps;
    QTreeWidget* FEvents;
    std::map<std::string, std::unique_ptr<TRow>> FRows;
    std::map<std::string, QString> FMessages; // kept over one rebuild: the refused row's message
    std::map<const void*, std::unique_ptr<TComponent>> FFresh;
    std::string FFocused; // the row whose editor had the keyboard before a rebuild
    bool FRebuildQueued = false;
    bool FCommitting = false;
};

} // namespace qlx
