// Puts a form, with its windowless controls, into an ordinary Qt program: the one public header
// that speaks Qt. The program makes its QApplication and runs exec() as usual; the library sets up
// its pointer tracking on that object the first time a form is made, and changes no
// application-wide setting of it (quit-on-last-window-closed, the window icon stay the
// program's). Make the QApplication before the first form.
//
// Ownership: a form without an owner becomes the host's and is freed with it. A form with an
// owner (Application, another component) stays its owner's; if the host goes first it hands
// the form's window back, hidden, and if the form goes first the host is left empty. Either
// order is safe. Forms that Application owns are freed as the program's QApplication goes, and
// so is everything else of the library that holds Qt objects: nothing waits for static destructors.
//
// A handler of a control on the form may free the control, the form, this host or the window
// that holds it (delete in OnClick, OnMouseDown, OnMouseUp and the rest): the library touches
// nothing freed afterwards. TForm::Release frees the form once the current message is handled.
//
// Keyboard: the form is one stop of the window's Tab chain. Tab enters it, passes through its
// windowed controls and image buttons in the form's order, and goes on to the next widget after
// the host; Shift+Tab the other way.
#pragma once

#include "qlxglobal.h"

#include <QWidget>

#include <memory>

class QImage;
class QPixmap;

namespace QLX_EXPORT qlx {

class TBitmap;
class TForm;

class QLXFormHost : public QWidget {
public:
    // Raises EInvalidOperation for a null form or one that another host holds already.
    explicit QLXFormHost(TForm* form, QWidget* parent = nullptr);
    ~QLXFormHost() override;
    QLXFormHost(const QLXFormHost&) = delete;
    QLXFormHost& operator=(const QLXFormHost&) = delete;

    // Null once the form has been freed.
    TForm* form() const;
    // True when the host frees the form.
    bool ownsForm() const;
    // The form's size. The least size is that size for a form of fixed size (bsDialog, bsSingle,
    // bsToolWindow); a sizeable form shrinks to its Constraints and no further than its controls
    // reach, aligned ones and those anchored to the far edge aside, so a layout cuts no control.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A Qt picture into a bitmap (for the image buttons' setters, which copy it), alpha kept; a null
// picture empties the bitmap. Raises EInvalidGraphic past the bitmap's limits.
void AssignQImage(TBitmap& bitmap, const QImage& image);
void AssignQPixmap(TBitmap& bitmap, const QPixmap& pixmap);

} // namespace qlx
