// Message boxes. Every box the library or a program shows goes through MessageBox, so a test
// can put a recorder in place of the real dialog.
#pragma once

#include "qlxglobal.h"

#include "rtl.h"

#include <functional>

namespace QLX_EXPORT qlx {

class TWinControl;

constexpr unsigned MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_YESNOCANCEL = 0x03, MB_YESNO = 0x04,
                   MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
                   MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

struct TMessageBoxRequest {
    TWinControl* Owner; // null: owned by the application
    String Text;
    String Caption;
    unsigned Style;
};

using TMessageBoxHandler = std::function<int(const TMessageBoxRequest&)>;

// Shows a modal box and returns the button pressed (IDYES, IDNO, IDOK...), 0 if it failed. Where
// nobody can answer a box (Qt's "offscreen" and "minimal" platforms) it writes "caption: text"
// to standard error instead and returns at once what the box's first button, its default,
// answers: IDOK, or IDYES for a question. The error box and ShowException come here too.
int MessageBox(TWinControl* owner, const String& text, const String& caption, unsigned style);

// Qt's own modal box on any platform, for a handler that answers it itself (a test).
int ShowDialogBox(const TMessageBoxRequest& request);

// Replaces what shows the boxes; an empty handler brings back the real dialog, or where nobody
// can answer one, the line on standard error. A handler takes precedence over both. Returns the
// old one.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

} // namespace qlx
