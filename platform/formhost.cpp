#include "QtFormHost.h"
#include "forms_p.h"
#include "forms.h"
#include "controls_p.h"
#include "qtapp.h"
#include "graphics_p.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace qlx {

struct QLXFormHost::Private {
    TForm* Form = nullptr;
    QPointer<QWidget> Window; // the form's own widget, deleted by the form
    bool Owns = false;
};

QLXFormHost::QLXFormHost(TForm* form, QWidget* parent) : QWidget(parent), d(std::make_unique<Private>())
{
    if (!form)
        throw EInvalidOperation("A form host needs a form");
    if (form->Hosted())
        throw EInvalidOperation((form->Name().empty() ? "A " + form->ClassName() + " without a name"
                                                      : "Form " + form->Name()) + " is already in a host");
    EnsureQtApplication();
    d->Form = form;
    d->Window = ImplOf(form).Widget;
    d->Owns = form->Owner() == nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TFormEmbedding::Attach(form, this);
    layout->addWidget(d->Window);
    // Freed first by its owner: nothing left to hold.
    connect(d->Window, &QObject::destroyed, this, [this] {
        d->Form = nullptr;
        d->Owns = false;
    });
}

QLXFormHost::~QLXFormHost()
{
    TForm* form = d->Form;
    if (!form || !d->Window)
        return;
    d->Form = nullptr;
    if (d->Owns) {
        delete form;
    } else {
        // Out of this widget before Qt deletes its children, so the form's owner frees it once.
        TFormEmbedding::Detach(form);
    }
}

TForm* QLXFormHost::form() const { return d->Form; }
bool QLXFormHost::ownsForm() const { return d->Owns; }

QSize QLXFormHost::sizeHint() const
{
    // Once the form is gone, the plain widget's hint takes over.
    return d->Form ? QSize(d->Form->Width(), d->Form->Height()) : QWidget::sizeHint();
}

QSize QLXFormHost::minimumSizeHint() const
{
    if (!d->Form || !d->Window)
        return QWidget::minimumSizeHint();
    // A form of fixed size keeps it (its window's least size is that size); a sizeable one
    // shrinks as far as its constraints let it and no control is cut: those that stay where they
    // are must fit (an aligned one, or one anchored to the far edge, moves with the form).
    if (d->Window->minimumSize() == d->Window->maximumSize())
        return d->Window->minimumSize();
    TForm* form = d->Form;
    const TSizeConstraints* limits = form->Constraints();
    QSize least(limits->MinWidth(), limits->MinHeight());
    for (int i = 0; i < form->ControlCount(); ++i) {
        const TControl* c = form->Controls(i);
        if (!c->Visible() || c->Align() != alNone)
            continue;
        if (!(c->Anchors() & akRight))
            least.setWidth(std::max(least.width(), c->Left() + c->Width()));
        if (!(c->Anchors() & akBottom))
            least.setHeight(std::max(least.height(), c->Top() + c->Height()));
    }
    return least;
}

void AssignQImage(TBitmap& bitmap, const QImage& image)
{
    QImage kept = image;
    switch (image.format()) {
    case QImage::Format_Invalid:
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break; // the bitmap's own forms
    default:
        // Any other layout becomes 32 bits per pixel: Format_RGBA8888 turns into ARGB32 and keeps
        // its alpha, while Format_RGB888 turns into RGB32.
        kept = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        break;
    }
    TBitmapAccess::SetImage(bitmap, kept);
}

void AssignQPixmap(TBitmap& bitmap, const QPixmap& pixmap) { AssignQImage(bitmap, pixmap.toImage()); }

} // namespace qlx
