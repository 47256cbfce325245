// The designer's window: palette, canvas, object tree and inspector over one form document.
#pragma once

#include "palette.h"
#include "session.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

class QDockWidget;

namespace qlx {

class TDesignCanvas;
class TInspector;
class TObjectTree;

class TDesignerWindow : public QMainWindow {
public:
    TDesignerWindow(TDesignSession& session, const TPalettePages& pages);
    // Shows doc in every view, with the form selected and the keyboard on the canvas.
    void Adopt(std::unique_ptr<TFormDocument> doc);
    // Sizes the window so that the whole form shows.
    void FitToForm();
    // After every change, path holds the text a save would write now (for a watcher: a preview,
    // a test that follows undo and redo); "" for none.
    void SetStateFile(const std::string& path) { FStateFile = path; }

    TDesignCanvas* Canvas() const { return FCanvas; }
    TObjectTree* Tree() const { return FTree; }
    TInspector* Inspector() const { return FInspector; }
    TPaletteView* Palette() const { return FPalette; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Changed();
    void BuildMenus();
    // Unsaved changes: asks whether to save them first; false when the user cancels.
    bool MayDiscard();
    bool Save(const std::string& path);
    bool SaveAs();
    void Rename();
    QAction* Add(QMenu* menu, const QString& text, QKeySequence keys, std::function<void()> run);

    TDesignSession& FSession;
    TDesignCanvas* FCanvas;
    TObjectTree* FTree;
    TInspector* FInspector;
    TPaletteView* FPalette;
    QAction *FUndo = nullptr, *FRedo = nullptr;
    QDockWidget *FLeftDock = nullptr, *FRightDock = nullptr;
    std::string FStateFile;
};

// Opens file ("" for a new form) in the window and runs until it is closed; every command that
// ran is appended to record when it is not "", and state follows the document's text (see
// SetStateFile). Returns the program's exit code.
int RunDesignerWindow(int& argc, char** argv, const std::string& file, const std::string& record,
                      const std::string& state = "");

} // namespace qlx
