// The Qt-only form's recipe, read off the program's loaded main form.
#include "QtForm.h"

#include "Unit1.h"
#include "qtbridge.h"

#include <QFile>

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

