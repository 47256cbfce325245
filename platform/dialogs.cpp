#include "dialogs.h"
#include "controls.h"
#include "controlsurface.h"
#include "qtapp.h"
#include "graphics_p.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

namespace qlx {

namespace {

// A box with no Cancel among its buttons (Yes/No) can only be answered: Escape does nothing and
// the window offers no close button, as on the original platform. Qt would take either for No.
class TAnswerOnlyBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool AnswerOnly = false;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (AnswerOnly && event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (AnswerOnly && !FAnswered) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
    void done(int result) override
    {
        FAnswered = true;
        QMessageBox::done(result);
    }

private:
    bool FAnswered = false;
};

TMessageBoxHandler& Handler() { static TMessageBoxHandler h; return h; }

int ShowQtBox(const TMessageBoxRequest& r)
{
    QWidget* parent = r.Owner ? ImplOf(r.Owner).Widget : nullptr;
    // Freeing the owner while the box is up (a timer's handler) takes the box with it: it lives
    // on the heap, and an answer that never came is a failed box.
    QPointer<TAnswerOnlyBox> guard = new TAnswerOnlyBox(parent);
    TAnswerOnlyBox& box = *guard;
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
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.AnswerOnly = true;
        break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // Application-modal, as the original's boxes disable all the program's windows; with a
    // parent it stays transient for the form and centred over it. Window-modal with a parent
    // gets no title bar on Wayland, and so no caption.
    box.setWindowModality(Qt::ApplicationModal);
    KeepFixedSizeWhenMaximised(&box);
    if (box.AnswerOnly)
        box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
    int result = box.exec();
    if (!guard)
        return 0;
    delete guard.data();
    switch (result) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return 0;
    }
}

// Offscreen and minimal platforms show no window to anyone: a box there would wait for good.
bool NobodyCanAnswer()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// The answer of the box's first button, which is its default.
int DefaultAnswer(unsigned style)
{
    switch (style & 0x0F) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
    }
}

int WriteUnanswerable(const TMessageBoxRequest& r)
{
    int answer = DefaultAnswer(r.Style);
    std::fprintf(stderr, "%s: %s%s\n", r.Caption.c_str(), r.Text.c_str(),
                 answer == IDYES ? " (answered Yes: nobody can answer a box on this platform)" : "");
    std::fflush(stderr);
    return answer;
}

} // namespace

int ShowDialogBox(const TMessageBoxRequest& request)
{
    EnsureQtApplication();
    int answer = ShowQtBox(request);
    ShutdownAfterQtUse();
    return answer;
}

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
    if (NobodyCanAnswer())
        return WriteUnanswerable(request);
    int answer = ShowQtBox(request);
    ShutdownAfterQtUse();
    return answer;
}

} // namespace qlx
