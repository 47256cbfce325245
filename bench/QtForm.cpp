#include "QtForm.h"

#include "Unit1.h"
#include "qtbridge.h"

#include <QBitmap>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>

namespace {

QRect BoundsOf(const TControl& c) { return QRect(c.Left(), c.Top(), c.Width(), c.Height()); }

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

TQtTextRecipe TextOf(const TControl& c, const QString& text)
{
    return {BoundsOf(c), text, ToQFont(*c.Font()), ToQColor(c.Font()->Color())};
}

// A decoded bitmap as Qt shows it; the see-through one loses its bottom-left colour.
QPixmap Decode(const QByteArray& bytes, bool cutOutKey)
{
    QImage image = QImage::fromData(bytes, "BMP");
    QPixmap pixmap = QPixmap::fromImage(image);
    if (cutOutKey && !image.isNull())
        pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, image.height() - 1), Qt::MaskInColor));
    return pixmap;
}

void SetIcons(QToolButton* b, const TQtButtonRecipe& r, bool masks)
{
    bool cut = masks && r.Transparent;
    QPixmap glyph = Decode(r.Glyph, cut);
    QIcon icon;
    icon.addPixmap(glyph, QIcon::Normal, QIcon::Off);
    // Icon modes know no pressed image; a check-box button shows its down image as the On state.
    icon.addPixmap(Decode(r.GlyphDown, cut), r.CheckBox ? QIcon::Normal : QIcon::Selected,
                   r.CheckBox ? QIcon::On : QIcon::Off);
    if (!r.GlyphOver.isEmpty())
        icon.addPixmap(Decode(r.GlyphOver, cut), QIcon::Active, QIcon::Off);
    b->setAutoRaise(true); // the Active image shows only on a raising tool button
    b->setIconSize(glyph.size());
    b->setIcon(icon);
}

void SetStyleSheet(QToolButton* b, const TQtButtonRecipe& r)
{
    QString sheet = QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px; image: url(%1); }")
                        .arg(r.GlyphPath);
    if (r.CheckBox) {
        sheet += QStringLiteral(" QToolButton:checked { image: url(%1); }").arg(r.GlyphDownPath);
    } else {
        if (!r.GlyphOverPath.isEmpty())
            sheet += QStringLiteral(" QToolButton:hover { image: url(%1); }").arg(r.GlyphOverPath);
        sheet += QStringLiteral(" QToolButton:pressed { image: url(%1); }").arg(r.GlyphDownPath);
    }
    b->setStyleSheet(sheet);
}

void Place(QWidget* w, const TQtTextRecipe& r)
{
    w->setGeometry(r.Bounds);
    w->setFont(r.Font);
}

} // namespace

TQtFormRecipe RecipeOf(const TForm1& form, const QString& resourcesDir)
{
    TQtFormRecipe r;
    r.Caption = ToQString(form.Caption());
    r.ClientSize = QSize(form.ClientWidth(), form.ClientHeight());
    r.Face = ToQColor(form.Color());
    for (const TQLXImageButton* b : {form.QLXImageButton1, form.QLXImageButton2, form.QLXImageButton3,
                                     form.QLXImageButton8, form.QLXImageButton9}) {
        TQtButtonRecipe br;
        br.Bounds = BoundsOf(*b);
        br.CheckBox = b->CheckBoxButton();
        br.Checked = b->Checked();
        br.Transparent = b->Transparent();
        QString stem = resourcesDir + "/" + ToQString(b->Name());
        br.GlyphPath = stem + ".Glyph.bmp";
        br.GlyphDownPath = stem + ".GlyphDown.bmp";
        br.Glyph = FileBytes(br.GlyphPath);
        br.GlyphDown = FileBytes(br.GlyphDownPath);
        if (!b->GlyphOver()->Empty()) {
            br.GlyphOverPath = stem + ".GlyphOver.bmp";
            br.GlyphOver = FileBytes(br.GlyphOverPath);
        }
        r.Buttons.push_back(br);
    }
    r.Labels[0] = TextOf(*form.Label1, ToQString(form.Label1->Caption()));
    r.Labels[1] = TextOf(*form.Label2, ToQString(form.Label2->Caption()));
    r.Edit = TextOf(*form.Edit1, ToQString(form.Edit1->Text()));
    r.Memo = TextOf(*form.Memo1, ToQString(form.Memo1->Text()));
    return r;
}

TQtForm BuildQtForm(const TQtFormRecipe& recipe, TQtImages images)
{
    TQtForm f;
    auto* w = new QWidget;
    f.Window = w;
    w->setWindowTitle(recipe.Caption);
    w->setFixedSize(recipe.ClientSize);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, recipe.Face);
    w->setPalette(palette);
    w->setFont(recipe.Memo.Font); // the form's font; the memo and the edit box inherit it

    for (const TQtButtonRecipe& r : recipe.Buttons) {
        auto* b = new QToolButton(w);
        b->setGeometry(r.Bounds);
        b->setFocusPolicy(Qt::NoFocus); // the image buttons take no focus
        b->setCheckable(r.CheckBox);
        b->setChecked(r.Checked);
        if (images == TQtImages::StyleSheet)
            SetStyleSheet(b, r);
        else
            SetIcons(b, r, images == TQtImages::Icons);
        f.Buttons.push_back(b);
    }
    for (const TQtTextRecipe& r : recipe.Labels) {
        auto* l = new QLabel(r.Text, w);
        Place(l, r);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, r.Color);
        l->setPalette(p);
    }
    auto* edit = new QLineEdit(recipe.Edit.Text, w);
    Place(edit, recipe.Edit);
    auto* memo = new QPlainTextEdit(w);
    Place(memo, recipe.Memo);
    memo->setPlainText(recipe.Memo.Text);
    return f;
}
