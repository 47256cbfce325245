#include "dialogs.h"
#include "controls.h"
#include "nativehost.h"
#include "qtapp.h"
#include "qtbridge.h"

#include <QMessageBox>
#include <QPointer>

namespace {

TMessageBoxHandler& Handler() { static TMessageBoxHandler h; return h; }

int ShowQtBox(const TMessageBoxRequest& r)
{
    QWidget* parent = r.Owner ? r.Owner->Impl().Widget : nullptr;
    QMessageBox box(parent);
    box.setWindowTitle(ToQString(r.Caption));
    box.setText(ToQString(r.Text));
    switch (r.Style & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (r.Style & 0x0F) {
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return 0;
    }
}

} // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler)
{
    TMessageBoxHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

int MessageBox(TWinControl* owner, const String& text, const String& caption, unsigned style)
{
    // A box takes the mouse away from whatever held it, as the windowing system does.
    CancelMouseMode();
    // The box's loop must find the window as the handler has left it so far.
    TPaintAfterInputPause pause;
    TMessageBoxRequest request{owner, text, caption, style};
    TModalBoxScope modal;
    if (Handler())
        return Handler()(request);
    EnsureQtApplication();
    return ShowQtBox(request);
}
