/*
 * Builds a window of plain Qt widgets from a recipe and moves such recipes to and from a binary
 * file. Tool buttons get their pictures in one of two ways: as icons decoded from the bitmap bytes
 * in the recipe, or through a style sheet that names the bitmap files. SaveRecipe and LoadRecipe
 * rely on the paired stream operators, which have to list the same fields in the same order.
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

#include <cstdint>
#include <cstring>

namespace {

// Reads four bytes, least significant first; the caller makes sure they exist. Going through
// uint8_t matters where char is signed, since 0xFF would otherwise widen to 0xFFFFFFFF.
std::uint32_t U32(const QByteArray& b, int at)
{
    auto u = [&](int i) { return std::uint32_t(std::uint8_t(b[at + i])); };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

// An uncompressed 8-bit Windows bitmap read by hand, as a careful program reads the one kind of
// file it ships: QImageReader would first list and load the image plugins to find a reader.
QImage DecodeDirectly(const QByteArray& b)
{
    // The two headers take 14 + 40 bytes. The depth at 28 is only two bytes wide, so this
    // comparison also covers the low half of the compression field at 30. Other kinds of file go
    // to Qt's reader.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || U32(b, 28) != 8 || U32(b, 30) != 0)
        return QImage::fromData(b, "BMP");
    const int width = int(U32(b, 18)), height = int(U32(b, 22)), offset = int(U32(b, 10));
    // A colour count of 0 means the full 256. Rows are padded to four bytes, so a width of 21 has
    // a stride of 24.
    const int colours = U32(b, 46) ? int(U32(b, 46)) : 256, stride = (width + 3) / 4 * 4;
    // A negative height marks a file stored top row first, which the copy below does not handle;
    // Qt's reader gets it.
    if (width <= 0 || height <= 0 || offset + qsizetype(stride) * height > b.size())
        return QImage::fromData(b, "BMP");
    QImage image(width, height, QImage::Format_Indexed8);
    // The table has 256 entries whatever the file's count, so each possible pixel byte has a
    // colour; those the file leaves out are black.
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (int i = 0; i < colours && i < 256; ++i) {
        const int at = 14 + 40 + 4 * i;
        // The file stores blue, green, red, while qRgb takes red first.
        table[i] = qRgb(std::uint8_t(b[at + 2]), std::uint8_t(b[at + 1]), std::uint8_t(b[at]));
    }
    image.setColorTable(table);
    // The file starts with the bottom row: with a height of 10, image row 0 comes from file row 9.
    // Only width bytes are copied, as the padding is not pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), b.constData() + offset + qsizetype(stride) * (height - 1 - y), std::size_t(width));
    return image;
}

// A decoded bitmap as Qt shows it; the see-through one loses its bottom-left colour.
QPixmap Decode(const QByteArray& bytes, bool cutOutKey, bool direct = false)
{
    QImage image = direct ? DecodeDirectly(bytes) : QImage::fromData(bytes, "BMP");
    QPixmap pixmap = QPixmap::fromImage(image);
    // The mask hides every pixel of the key colour, also inside the picture. A null image has no
    // corner pixel to ask for.
    if (cutOutKey && !image.isNull())
        pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, image.height() - 1), Qt::MaskInColor));
    return pixmap;
}

} // namespace

void SetToolButtonIcons(QToolButton* b, const TQtButtonRecipe& r, bool masks, bool direct)
{
    bool cut = masks && r.Transparent;
    QPixmap glyph = Decode(r.Glyph, cut, direct);
    QIcon icon;
    icon.addPixmap(glyph, QIcon::Normal, QIcon::Off);
    // Icon modes know no pressed image; a check-box button shows its down image as the On state.
    icon.addPixmap(Decode(r.GlyphDown, cut, direct), r.CheckBox ? QIcon::Normal : QIcon::Selected,
                   r.CheckBox ? QIcon::On : QIcon::Off);
    // Without an Active image QIcon falls back on the Normal one, so hovering changes nothing.
    if (!r.GlyphOver.isEmpty())
        icon.addPixmap(Decode(r.GlyphOver, cut, direct), QIcon::Active, QIcon::Off);
    b->setAutoRaise(true); // the Active image shows only on a raising tool button
    // The icon is shown at the glyph's own size instead of the style's default, which could scale
    // it down.
    b->setIconSize(glyph.size());
    b->setIcon(icon);
}

namespace {

void SetStyleSheet(QToolButton* b, const TQtButtonRecipe& r)
{
    QString sheet = QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px; image: url(%1); }")
                        .arg(r.GlyphPath);
    // A check box shows its down image while checked and gets no hover rule. For the others the
    // order counts: a pressed button is also hovered, and of two equally specific rules the later
    // wins, so pressed comes last.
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

namespace {

QDataStream& operator<<(QDataStream& out, const TQtTextRecipe& r) { return out << r.Bounds << r.Text << r.Font << r.Color; }
QDataStream& operator>>(QDataStream& in, TQtTextRecipe& r) { return in >> r.Bounds >> r.Text >> r.Font >> r.Color; }

// A field added here must be added at the same place in the reader below, or the fields after it
// are read wrongly.
QDataStream& operator<<(QDataStream& out, const TQtButtonRecipe& r)
{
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
    // No stream version is set here or in LoadRecipe, so each side uses its own Qt's default
    // format.
    QDataStream out(&file);
    // The count goes ahead of the buttons because the reader sizes its vector from it.
    out << r.Caption << r.ClientSize << r.Face << quint32(r.Buttons.size());
    for (const TQtButtonRecipe& b : r.Buttons)
        out << b;
    out << r.Labels[0] << r.Labels[1] << r.Edit << r.Memo;
    return out.status() == QDataStream::Ok;
}

// Fills r as it reads, so after a false return it may be partly overwritten.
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
        // Must come before setChecked, which a button that is not checkable ignores.
        b->setCheckable(r.CheckBox);
        b->setChecked(r.Checked);
        // Icons and CarefulIcons both cut out the key colour; CarefulIcons alone also asks for
        // direct decoding.
        if (images == TQtImages::StyleSheet)
            SetStyleSheet(b, r);
        else
            SetToolButtonIcons(b, r, images != TQtImages::IconsWithoutMasks, images == TQtImages::CarefulIcons);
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
