// The Qt-only form's recipe, read off the program's loaded main form.
#include "QtForm.h"

#include "Unit1.h"
#include "graphics_p.h"

#include <QFile>

using namespace qlx;

namespace {

QRect BoundsOf(const TControl& c) { return QRect(c.Left(), c.Top(), c.Width(), c.Height()); }

// A missing file ends the program through qFatal, so callers need no error path and a recipe never
// lacks a required bitmap unnoticed.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The text is passed in because labels keep theirs in Caption, the edit box and the memo in Text.
TQtTextRecipe TextOf(const TControl& c, const QString& text)
{
    return {BoundsOf(c), text, ToQFont(*c.Font()), ToQColor(c.Font()->Color())};
}

} // namespace

// Copies everything into Qt values, so the recipe remains usable after the form is gone. The
// bitmaps come from files in resourcesDir, not from the form's own pictures.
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
        // The files are found by component name: a button named QLXImageButton1 uses
        // QLXImageButton1.Glyph.bmp and QLXImageButton1.GlyphDown.bmp.
        QString stem = resourcesDir + "/" + ToQString(b->Name());
        br.GlyphPath = stem + ".Glyph.bmp";
        br.GlyphDownPath = stem + ".GlyphDown.bmp";
        br.Glyph = FileBytes(br.GlyphPath);
        br.GlyphDown = FileBytes(br.GlyphDownPath);
        // The form decides whether a hover image is expected. If not, path and bytes both stay
        // empty, which is what the users of the recipe test for.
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


namespace {

// Tabs separate fields and newlines end records, so neither may remain inside a text.
QString TextField(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString TextLine(const char* kind, const TQtTextRecipe& t)
{
    const QRect& b = t.Bounds;
    // The text is filled in last, so a percent sign in it is not taken for a place marker. The
    // colour is a decimal number without alpha: pure red is 16711680.
    return QString("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
        .arg(kind).arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height()).arg(t.Font.pixelSize())
        .arg(t.Font.bold() ? 1 : 0).arg(t.Color.rgb() & 0xFFFFFF).arg(TextField(t.Text));
}

} // namespace

bool SaveTextRecipe(const TQtFormRecipe& r, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The font family is written only in this record, taken from the memo; the text records carry
    // just pixel size and boldness.
    QString out = QString("form\t%1\t%2\t%3\t%4\t%5\t%6\n")
                      .arg(r.ClientSize.width()).arg(r.ClientSize.height()).arg(r.Face.rgb() & 0xFFFFFF)
                      .arg(r.Memo.Font.pixelSize()).arg(r.Memo.Font.family()).arg(TextField(r.Caption));
    // A missing hover path is written as a dash, so the last field is not empty.
    for (const TQtButtonRecipe& b : r.Buttons)
        out += QString("button\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\n")
                   .arg(b.Bounds.x()).arg(b.Bounds.y()).arg(b.Bounds.width()).arg(b.Bounds.height())
                   .arg(b.CheckBox ? 1 : 0).arg(b.Checked ? 1 : 0).arg(b.Transparent ? 1 : 0)
                   .arg(b.GlyphPath).arg(b.GlyphDownPath).arg(b.GlyphOverPath.isEmpty() ? QString("-") : b.GlyphOverPath);
    out += TextLine("label", r.Labels[0]) + TextLine("label", r.Labels[1]) + TextLine("edit", r.Edit) + TextLine("memo", r.Memo);
    return file.write(out.toUtf8()) >= 0;
}
