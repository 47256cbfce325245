/*
 * Turns a recipe into a window of stock Qt widgets and carries the recipe to and from a binary
 * file. SaveRecipe and LoadRecipe stream the same fields in the same order through the paired
 * operators below, so a field added on one side has to be added at the same place on the other.
 * BuildQtForm parents each widget to one window and gives the buttons their images in one of two
 * ways. SetToolButtonIcons decodes the bitmap bytes held in the recipe, while SetStyleSheet passes
 * Qt only the paths, so that variant needs the files on disk.
 */
#include "QtForm.h"

#include <QBitmap>
#include <QDataStream>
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

// A decoded bitmap as Qt shows it; the see-through one loses its bottom-left colour.
QPixmap Decode(const QByteArray& bytes, bool cutOutKey)
{
    QImage image = QImage::fromData(bytes, "BMP");
    QPixmap pixmap = QPixmap::fromImage(image);
    // Bytes that do not decode give a null image of height 0, whose key pixel would lie in row -1;
    // the check skips the mask and a null pixmap is returned.
    if (cutOutKey && !image.isNull())
        pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, image.height() - 1), Qt::MaskInColor));
    return pixmap;
}

} // namespace

void SetToolButtonIcons(QToolButton* b, const TQtButtonRecipe& r, bool masks)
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
    // Without this the style's default icon size would apply and shrink a larger glyph.
    b->setIconSize(glyph.size());
    b->setIcon(icon);
}

namespace {

void SetStyleSheet(QToolButton* b, const TQtButtonRecipe& r)
{
    QString sheet = QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px; image: url(%1); }")
                        .arg(r.GlyphPath);
    if (r.CheckBox) {
        sheet += QStringLiteral(" QToolButton:checked { image: url(%1); }").arg(r.GlyphDownPath);
    } else {
        if (!r.GlyphOverPath.isEmpty())
            sheet += QStringLiteral(" QToolButton:hover { image: url(%1); }").arg(r.GlyphOverPath);
        // Comes after the hover rule on purpose: while the button is held under the pointer both
        // rules match with equal weight, and the later one wins.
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

namespace {

QDataStream& operator<<(QDataStream& out, const TQtTextRecipe& r) { return out << r.Bounds << r.Text << r.Font << r.Color; }
QDataStream& operator>>(QDataStream& in, TQtTextRecipe& r) { return in >> r.Bounds >> r.Text >> r.Font >> r.Color; }

QDataStream& operator<<(QDataStream& out, const TQtButtonRecipe& r)
{
    // The order is the file format: no field names or version mark are written.
    return out << r.Bounds << r.CheckBox << r.Checked << r.Transparent << r.Glyph << r.GlyphDown << r.GlyphOver
               << r.GlyphPath << r.GlyphDownPath << r.GlyphOverPath;
}
QDataStream& operator>>(QDataStream& in, TQtButtonRecipe& r)
{
    return in >> r.Bounds >> r.CheckBox >> r.Checked >> r.Transparent >> r.Glyph >> r.GlyphDown >> r.GlyphOver >>
           r.GlyphPath >> r.GlyphDownPath >> r.GlyphOverPath;
}

} // namespace

bool SaveRecipe(const TQtFormRecipe& r, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    // The count goes out as quint32, the type LoadRecipe reads, so the width of size_t does not
    // matter.
    out << r.Caption << r.ClientSize << r.Face << quint32(r.Buttons.size());
    for (const TQtButtonRecipe& b : r.Buttons)
        out << b;
    out << r.Labels[0] << r.Labels[1] << r.Edit << r.Memo;
    return out.status() == QDataStream::Ok;
}

bool LoadRecipe(TQtFormRecipe& r, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    quint32 count = 0;
    in >> r.Caption >> r.ClientSize >> r.Face >> count;
    r.Buttons.resize(count);
    for (TQtButtonRecipe& b : r.Buttons)
        in >> b;
    in >> r.Labels[0] >> r.Labels[1] >> r.Edit >> r.Memo;
    // A stream keeps its first error, so this one check covers every read above. A truncated file
    // gives false and leaves r partly filled.
    return in.status() == QDataStream::Ok;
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
        // Must follow setCheckable: Qt ignores setChecked on a button that is not checkable.
        b->setChecked(r.Checked);
        if (images == TQtImages::StyleSheet)
            SetStyleSheet(b, r);
        else
            SetToolButtonIcons(b, r, images == TQtImages::Icons);
        // Same order as recipe.Buttons, so an index means the same button in both.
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
