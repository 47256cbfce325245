/*
 * Joins palette, canvas, object tree and inspector to one session and turns menu choices and
 * palette drops into command lines for it. A change comes back through the document's handler, a
 * refusal through OnFailed, and both end in Changed, which brings the views, the title, the undo
 * and redo actions and the state file up to date. New, Open and Revert replace the whole document
 * through Adopt, once the user has agreed to lose or save what was changed. The session owns the
 * document and must outlive the window, whose callbacks it holds.
 */
#include "window.h"

#include "canvas.h"
#include "canvasaccess.h"
#include "inspector.h"
#include "palette.h"
#include "session.h"
#include "tree.h"

#include "forms.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#include <algorithm>
#include <cstdio>

namespace qlx {

TDesignerWindow::TDesignerWindow(TDesignSession& session, const TPalettePages& pages) : FSession(session)
{
    FCanvas = new TDesignCanvas(session);
    auto* scroll = new QScrollArea;
    scroll->setWidget(FCanvas);
    scroll->setWidgetResizable(false);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAlignment(Qt::AlignCenter);
    setCentralWidget(scroll);

    FPalette = new TPaletteView(pages);
    FTree = new TObjectTree(session);
    FInspector = new TInspector(session);
    // The features leave out DockWidgetClosable: a dock can be moved or floated but not closed, so
    // the focus commands in the View menu find their view still there.
    auto dock = [this](QWidget* w, const char* title, const char* object, Qt::DockWidgetArea area) {
        auto* d = new QDockWidget(title, this);
        d->setObjectName(object);
        d->setWidget(w);
        d->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        addDockWidget(area, d);
        return d;
    };
    FLeftDock = dock(FPalette, "Palette", "palette", Qt::LeftDockWidgetArea);
    dock(FTree, "Objects", "objects", Qt::LeftDockWidgetArea);
    FRightDock = dock(FInspector, "Inspector", "inspector", Qt::RightDockWidgetArea);

    FPalette->OnArm = [this](const std::string& cls) {
        FCanvas->ArmDrop(cls);
        statusBar()->showMessage("Click on the form to place a " + QString::fromStdString(cls));
    };
    FPalette->OnDrop = [this](const std::string& cls) {
        const QPoint at = FCanvas->FreePlace();
        FCanvas->ArmDrop("");
        // The keyboard goes to the canvas only when the drop succeeded; after a refusal it stays
        // in the palette for another try.
        if (FSession.Run("drop " + cls + " at " + std::to_string(at.x()) + "," + std::to_string(at.y())))
            FCanvas->setFocus(Qt::OtherFocusReason);
    };
    FCanvas->OnEnter = [this] { FInspector->TakeFocus(); };
    FCanvas->OnRename = [this] { Rename(); };
    FCanvas->OnMoved = [this](const QRect& r) {
        statusBar()->showMessage(QString("%1, %2, %3 by %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()), 5000);
    };
    FInspector->OnLeave = [this] { FCanvas->setFocus(Qt::OtherFocusReason); };
    FSession.OnError = [this](const QString& m) { statusBar()->showMessage(m, 10000); };
    FSession.OnFailed = [this] { Changed(); };
    // Made with the window: made at its first message, it took its height from the centre and
    // moved the form under the pointer between two gestures.
    statusBar();
    BuildMenus();
    resize(1000, 680);
}

void TDesignerWindow::FitToForm()
{
    // Room for the whole form beside the docks, as far as the screen allows.
    const QSize form = FCanvas->sizeHint();
    // A form of 800 by 600 asks for 1440 by 760; one of 300 by 200 would give 940 by 360 and gets
    // the minimum, 1000 by 680. The screen's limit comes after the minimum, so on a small screen
    // it wins.
    QSize want(std::max(1000, form.width() + 640), std::max(680, form.height() + 160));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        want = want.boundedTo(screen->availableSize());
    resize(want);
    // The docks take 220 + 330 = 550 of the 640 added to the form's width; the other 90 are left
    // for what surrounds the form.
    resizeDocks({FLeftDock, FRightDock}, {220, 330}, Qt::Horizontal);
}

QAction* TDesignerWindow::Add(QMenu* menu, const QString& text, QKeySequence keys, std::function<void()> run)
{
    QAction* a = menu->addAction(text);
    if (!keys.isEmpty())
        a->setShortcut(keys);
    // The lambda keeps its own copy of run and drops the checked state that triggered carries, so
    // a checkable action has to listen to toggled instead.
    connect(a, &QAction::triggered, this, [run] { run(); });
    return a;
}

void TDesignerWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    Add(file, "&New", QKeySequence::New, [this] {
        if (MayDiscard())
            Adopt(TFormDocument::FromText(TFormDocument::EmptyFormText()));
    });
    Add(file, "&Open…", QKeySequence::Open, [this] {
        if (!MayDiscard())
            return;
        QFileDialog dialog(this, "Open a form", QDir::currentPath(), "Form descriptions (*.dfm);;All files (*)");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        try {
            // Open runs before Adopt is entered: when it throws, the present form and its views
            // stay as they were.
            Adopt(TFormDocument::Open(dialog.selectedFiles().front().toStdString()));
        } catch (const Exception& e) {
            QMessageBox::critical(this, "Open", QString::fromStdString(e.Message()));
        }
    });
    Add(file, "&Save", QKeySequence::Save, [this] { Save(FSession.Doc->Path()); });
    Add(file, "Save &As…", QKeySequence::SaveAs, [this] { SaveAs(); });
    Add(file, "&Revert", {}, [this] {
        // A form without a path has no file to go back to, and an unmodified one has nothing to
        // discard.
        const std::string path = FSession.Doc->Path();
        if (path.empty() || !FSession.Doc->Modified())
            return;
        if (QMessageBox::question(this, "Revert", "Discard the changes and open the saved file again?")
            != QMessageBox::Yes)
            return;
        try {
            Adopt(TFormDocument::Open(path));
        } catch (const Exception& e) {
            QMessageBox::critical(this, "Revert", QString::fromStdString(e.Message()));
        }
    });
    file->addSeparator();
    Add(file, "&Quit", QKeySequence::Quit, [this] { close(); });

    QMenu* edit = menuBar()->addMenu("&Edit");
    FUndo = Add(edit, "&Undo", QKeySequence::Undo, [this] { FSession.Run("undo"); });
    FRedo = Add(edit, "&Redo", QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { FSession.Run("redo"); });
    // setShortcuts replaces the whole list, so Ctrl+Y is named again beside Ctrl+Shift+Z.
    FRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addSeparator();
    // The document fills its own clipboard first and the system's gets a copy. A refused cut
    // leaves the system clipboard alone.
    Add(edit, "Cu&t", QKeySequence::Cut, [this] {
        if (FSession.Run("cut"))
            QApplication::clipboard()->setText(QString::fromStdString(FSession.Doc->Clipboard()));
    });
    Add(edit, "&Copy", QKeySequence::Copy, [this] {
        if (FSession.Run("copy"))
            QApplication::clipboard()->setText(QString::fromStdString(FSession.Doc->Clipboard()));
    });
    Add(edit, "&Paste", QKeySequence::Paste, [this] {
        // Handed over before the command, because paste reads the document's clipboard: this way
        // it also takes text copied in another program.
        FSession.Doc->SetClipboard(QApplication::clipboard()->text().toStdString());
        FSession.Run("paste");
    });
    // Delete is the canvas's own key, so that it does not take the key from a text editor.
    Add(edit, "&Delete", {}, [this] { FSession.Run("delete"); });
    Add(edit, "Select &All", QKeySequence::SelectAll, [this] { FSession.Run("select all"); });
    Add(edit, "Re&name…", {}, [this] { Rename(); });

    QMenu* arrange = menuBar()->addMenu("&Arrange");
    QMenu* align = arrange->addMenu("&Align");
    // Each word is both the menu label and the argument of the command. Capturing the bare pointer
    // is enough, since a string literal lives as long as the program.
    for (const char* how : {"left", "right", "top", "bottom", "hcenter", "vcenter", "samewidth", "sameheight"})
        Add(align, how, {}, [this, how] { FSession.Run(std::string("align ") + how); });
    Add(arrange, "Bring to &Front", QKeySequence(Qt::CTRL | Qt::Key_BracketRight), [this] { FSession.Run("order front"); });
    Add(arrange, "Send to &Back", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), [this] { FSession.Run("order back"); });

    QMenu* view = menuBar()->addMenu("&View");
    // The action itself runs nothing: the work hangs on toggled, which passes the new state and
    // also fires when code changes the check mark.
    QAction* grid = Add(view, "Show &Grid", QKeySequence(Qt::CTRL | Qt::Key_G), [] {});
    grid->setCheckable(true);
    connect(grid, &QAction::toggled, this, [this](bool on) { FCanvas->SetGridShown(on); });
    QAction* tabs = Add(view, "&Tab Order Mode", QKeySequence(Qt::CTRL | Qt::Key_T), [] {});
    tabs->setCheckable(true);
    connect(tabs, &QAction::toggled, this, [this](bool on) { FCanvas->SetTabOrderMode(on); });
    view->addSeparator();
    // Every part of the window can be reached from the keyboard.
    Add(view, "&Canvas", QKeySequence(Qt::CTRL | Qt::Key_1), [this] { FCanvas->setFocus(Qt::ShortcutFocusReason); });
    Add(view, "&Palette", QKeySequence(Qt::CTRL | Qt::Key_2), [this] { FPalette->setFocus(Qt::ShortcutFocusReason); });
    Add(view, "&Objects", QKeySequence(Qt::CTRL | Qt::Key_3), [this] { FTree->setFocus(Qt::ShortcutFocusReason); });
    Add(view, "&Inspector", QKeySequence(Qt::CTRL | Qt::Key_4), [this] { FInspector->TakeFocus(); });
}

void TDesignerWindow::Adopt(std::unique_ptr<TFormDocument> doc)
{
    // Doc is null at the first call, because RunDesignerWindow moves it out of the session into
    // the argument.
    if (FSession.Doc)
        FSession.Doc->SetOnChanged(nullptr);
    // This destroys the former document, while the tree's items still hold addresses of its
    // components until Changed rebuilds them. Nothing may use those items in between.
    FSession.Doc = std::move(doc);
    // A file opens with the form selected.
    if (FSession.Doc->Selection().empty())
        FSession.Run("select " + FSession.Doc->Root()->Name());
    // Set only after the select above, so that the select does not refresh the views through it;
    // the call below does that whether or not a select was needed.
    FSession.Doc->SetOnChanged([this] { Changed(); });
    Changed();
    FCanvas->adjustSize();
    // A file opens with the form selected and the keyboard on the canvas.
    FCanvas->setFocus(Qt::OtherFocusReason);
}

// Needs a document in the session and the two actions that BuildMenus makes, so it must not run
// before the first Adopt.
void TDesignerWindow::Changed()
{
    FCanvas->DocumentChanged();
    FCanvas->adjustSize();
    FTree->DocumentChanged();
    FInspector->DocumentChanged();
    const std::string path = FSession.Doc->Path();
    // Qt shows [*] as an asterisk while the window is marked modified and as nothing otherwise:
    // main.dfm[*] reads main.dfm* until it is saved.
    setWindowTitle((path.empty() ? QString("Untitled") : QFileInfo(QString::fromStdString(path)).fileName())
                   + "[*] - QLX Designer");
    setWindowModified(FSession.Doc->Modified());
    FUndo->setEnabled(FSession.Doc->CanUndo());
    FRedo->setEnabled(FSession.Doc->CanRedo());
    FUndo->setText(FSession.Doc->CanUndo() ? "&Undo " + QString::fromStdString(FSession.Doc->UndoText()) : "&Undo");
    FRedo->setText(FSession.Doc->CanRedo() ? "&Redo " + QString::fromStdString(FSession.Doc->RedoText()) : "&Redo");
    if (!FStateFile.empty()) {
        // Whole or not at all: a watcher never reads half a text.
        QSaveFile out(QString::fromStdString(FStateFile));
        const std::string text = FSession.Doc->Text();
        // The chain stops at the first failure, so a short write is never committed and the former
        // state file stays in place.
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !out.commit())
            statusBar()->showMessage("Could not write " + QString::fromStdString(FStateFile), 10000);
    }
}

bool TDesignerWindow::Save(const std::string& path)
{
    // SaveAs comes back here with the name chosen, so the two calls do not go round in circles.
    if (path.empty())
        return SaveAs();
    // Asked only for the document's own file; for another name the Save As dialog has already
    // asked about replacing an existing one. Cancel is the default, so a stray Enter overwrites
    // nothing.
    if (path == FSession.Doc->Path() && FSession.Doc->ChangedOnDisk()
        && QMessageBox::warning(this, "Save", QString::fromStdString(path) + " changed on disk since it was opened.\n"
                                "Overwrite it with this form?", QMessageBox::Yes | QMessageBox::Cancel,
                                QMessageBox::Cancel) != QMessageBox::Yes)
        return false;
    QString message;
    // An untitled form saved as a.dfm runs "save a.dfm", later saves plain "save". Try is used
    // instead of Run so that the reason lands in the message box below.
    const std::string command = path == FSession.Doc->Path() ? "save" : "save " + path;
    if (FSession.Try(command, message)) {
        statusBar()->showMessage("Saved " + QString::fromStdString(path), 5000);
        return true;
    }
    QMessageBox::critical(this, "Save", "Could not save " + QString::fromStdString(path) + ":\n" + message
                                            + "\n\nThe file on disk is unchanged; the form is still open here.");
    return false;
}

bool TDesignerWindow::SaveAs()
{
    QFileDialog dialog(this, "Save the form as", QDir::currentPath(), "Form descriptions (*.dfm)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets one: main becomes main.dfm.
    dialog.setDefaultSuffix("dfm");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    return Save(dialog.selectedFiles().front().toStdString());
}

bool TDesignerWindow::MayDiscard()
{
    if (!FSession.Doc || !FSession.Doc->Modified())
        return true;
    const std::string path = FSession.Doc->Path();
    const auto answer = QMessageBox::question(
        this, "Unsaved changes",
        "Save the changes to " + QString::fromStdString(path.empty() ? "the new form" : path) + "?",
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Save's own result counts: if it fails, or the user cancels its dialog, the answer is false
    // and the caller keeps the form.
    if (answer == QMessageBox::Save)
        return Save(path);
    return answer == QMessageBox::Discard;
}

void TDesignerWindow::closeEvent(QCloseEvent* e)
{
    // Quit in the File menu calls close() and so passes through here too.
    if (MayDiscard())
        e->accept();
    else
        e->ignore();
}

void TDesignerWindow::Rename()
{
    const auto& sel = FSession.Doc->Selection();
    if (sel.size() != 1)
        return;
    // c is used again after the dialogs, and a command may make the components anew, so none may
    // run before the last line.
    TComponent* c = sel.front();
    const QString old = QString::fromStdString(c->Name());
    bool ok = false;
    const QString name = QInputDialog::getText(this, "Rename", "New name of " + old + ":", QLineEdit::Normal, old, &ok);
    if (!ok || name.isEmpty() || name == old)
        return;
    std::string command = "rename " + old.toStdString() + " " + name.toStdString();
    // Handlers named after the component follow it when the user wants them to.
    bool named = false;
    // rfind at position 0 tests for a prefix: for Button1, a handler Button1Click counts and
    // SaveClick does not. This only decides whether to ask.
    for (const TPropInfo* p : c->ClassType()->AllProperties())
        if (p->Kind == TPropKind::Event)
            if (TPropValue m = p->Get(c); std::holds_alternative<String>(m) && std::get<String>(m).rfind(c->Name(), 0) == 0)
                named = true;
    // Any answer but Yes still renames the component, with its handlers keeping their names.
    if (named && QMessageBox::question(this, "Rename", "Rename the handlers named after " + old + " too?")
                     == QMessageBox::Yes)
        command += " with-handlers";
    FSession.Run(command);
}

int RunDesignerWindow(int& argc, char** argv, const std::string& file, const std::string& record,
                      const std::string& state)
{
    // QApplication keeps a reference to argc, which is why it is passed down as int& and must stay
    // valid as long as app does.
    QApplication app(argc, argv);
    QApplication::setApplicationName("QLX Designer");
    TDesignSession session;
    const TPalettePages pages = InstallPalette();
    InstallCanvasAccessibility();
    try {
        // Before Adopt, whose select command belongs in the record too. The record is emptied here
        // even if opening the form then fails.
        session.SetRecord(record);
        session.Doc = file.empty() ? TFormDocument::FromText(TFormDocument::EmptyFormText()) : TFormDocument::Open(file);
        TDesignerWindow window(session, pages);
        // Before Adopt, so that its call of Changed already writes the starting text.
        window.SetStateFile(state);
        window.Adopt(std::move(session.Doc));
        window.FitToForm();
        window.show();
        window.activateWindow();
        const int rc = QApplication::exec();
        // The window is destroyed at the end of this block but the document lives on in the
        // session, so the handler that points to the window is taken off first.
        session.Doc->SetOnChanged(nullptr);
        return rc;
    } catch (const Exception& e) {
        std::fprintf(stderr, "qlx-designer: %s\n", e.Message().c_str());
        return 1;
    }
}

} // namespace qlx
