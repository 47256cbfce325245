// The form document of a form designer: a description opened into a stand-in form in design
// mode, changed only by commands (one text line each, each undoable), and saved by patching the
// changed spans into the text it was opened from, so that what nobody edited stays byte for byte.
// No widget code: a designer window is a view over it, and a script replays any session.
#pragma once

#include "qlxglobal.h"

#include "designer.h"
#include "forms.h"

#include <functional>
#include <memory>
#include <vector>

namespace QLX_EXPORT qlx {

// A command that cannot run: the document is unchanged; Message() says why.
class EDesignError : public Exception {
public:
    using Exception::Exception;
};

class TFormDocument {
public:
    // Opens a text or binary description (told apart by content). {file '...'} blocks are read
    // relative to baseDir, by default the description's folder. Raises EFOpenError /
    // EFilerError / EReadError (with the reader's message, "file:line:col: ..." for text).
    static std::unique_ptr<TFormDocument> Open(const String& path, const String& baseDir = "");
    // A document from text in memory, not yet saved anywhere (Path() is ""). The document keeps
    // the text it was given: a caller done with its text moves it in, and no copy is made.
    static std::unique_ptr<TFormDocument> FromText(String text, const String& baseDir = ".");
    // The text of an empty form of that class and name, for a new document.
    static String EmptyFormText(const String& className = "TForm1", const String& name = "Form1");
    ~TFormDocument();
    TFormDocument(const TFormDocument&) = delete;
    TFormDocument& operator=(const TFormDocument&) = delete;

    // The stand-in form, in design mode, with its components as read: painted (PaintTo) as the
    // running program would paint it, with the design-time frames; its controls take no input.
    // The same object for the document's whole life; the components on it are made anew by
    // undo and redo (and by a command that fails), so find them again after every change.
    TForm* Root() const;

    // Runs one command line (docs/designer.md has the language). Returns what a script echoes
    // after the line ("ok", "dropped Button1", ...). Raises EDesignError and changes nothing when
    // the command is bad or a value is refused. An empty line or a comment ("//") does nothing.
    String Execute(const String& command);

    // The document differs from what was opened or last saved (compared byte for byte).
    bool Modified() const;
    bool CanUndo() const;
    bool CanRedo() const;
    String UndoText() const; // the command line the next undo reverts ("" if none)
    String RedoText() const;

    const String& Path() const;  // "" until saved, for a document made from text
    bool Binary() const;         // opened from a binary description, and saved as one
    String Text() const;         // the text a save writes (for a binary one, before compiling)
    bool ChangedOnDisk() const;  // the file's bytes differ from what was opened or last saved

    // The selection, components of Root() or Root() itself, in selection order.
    const std::vector<TComponent*>& Selection() const;
    // The topmost control at a point in the root's client coordinates, hidden ones included,
    // windowed controls above windowless ones; Root() where there is none.
    TComponent* HitTest(int x, int y) const;

    // Called after every command that succeeded, undo and redo included, and after a save.
    void SetOnChanged(std::function<void()> handler);

    // What copy and cut put there: the components as description text ("object ... end"
    // blocks), which paste reads back; a window mirrors it with the system clipboard.
    const String& Clipboard() const;
    void SetClipboard(const String& text);

private:
    TFormDocument();
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// A palette page of a designer and its classes, in the order of registration.
struct TPalettePage {
    String Name;
    TComponentClasses Classes;
};

// Runs each registration procedure (a component unit's Register) under a hook of its own and
// collects what it registers, then adds the library's own classes on the page "Standard".
// Every class collected is made findable by name (RegisterClass), so documents can drop it.
std::vector<TPalettePage> CollectPalette(const std::vector<void (*)()>& registerProcs);

} // namespace qlx
