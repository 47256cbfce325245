// Private to the class library: how its objects sit on Qt. Never included outside platform/.
#pragma once

#include "graphics.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace qlx {

struct TBitmapVariant {
    double Scale;
    std::unique_ptr<TBitmap> Bitmap;
};

struct TBitmapImage {
    QImage Image;             // as loaded, in the narrowest format that holds it
    bool Monochrome = false;  // white is the see-through colour of a 1-bit image
    // The one converted copy, built when the bitmap is first drawn and kept until the image,
    // the transparency or its colour changes: opaque, or with the see-through colour cut out.
    mutable QImage Drawable;
    mutable bool DrawableValid = false;
    mutable bool DrawableMasked = false;
    mutable TColor DrawableKey = clNone;
    std::vector<TBitmapVariant> Variants; // ascending scale
};

// What drawing the bitmap puts on a surface, as it is now: its alpha, its colour key or neither.
const QImage& DrawableImage(const TBitmap& bitmap);
// The same for a sharper variant of keyFrom: the variant's pixels, keyFrom's see-through colour.
const QImage& DrawableImage(const TBitmap& bitmap, const TBitmap& keyFrom);
// The same with the flag and colour key given.
const QImage& DrawableImage(const TBitmapImage& image, bool transparent, TColor key);

// Lets the library hand a rendered image to a bitmap.
struct TBitmapAccess {
    static void SetImage(TBitmap& bitmap, const QImage& image);
};

// The height of a text line in this font, with the corrections this desktop's stand-in fonts need.
int FontLineHeight(const TFont& font);

struct TCanvasImpl {
    QPainter* Painter = nullptr;
};
inline TCanvasImpl& ImplOf(const TCanvas& canvas) { return *canvas.FImpl; }

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
QFont ToQFont(const TFont& font);
// The family that stands in for a font name this desktop does not have.
QString ResolveFontFamily(const String& name);
// Starts reading the font configuration on a second thread; the first font look-up waits for it.
void StartFontConfiguration();

inline QString ToQString(const String& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline String FromQString(const QString& s) { return s.toUtf8().toStdString(); }

// One line of text as the canvas sets it: runs of glyphs at their pixel positions.
struct TTextRun {
    QString Text;
    int X;
};

struct TTextLine {
    std::vector<TTextRun> Runs;
    int Width = 0;
};

TTextLine LayOutLine(const TFont& font, const QFont& qfont, const QString& text);

// A line of text as TCanvas::TextOut sets it, laid out and shaped once: drawing it again takes
// no layout, no shaping and no allocation. Underlined or struck-out text keeps its runs as text
// instead and is shaped on each draw, since Qt draws the lines of glyph runs its own way.
struct TPreparedText {
    std::vector<QGlyphRun> Runs; // placed for the line's top-left corner at (0, 0)
    std::vector<std::pair<QString, QPoint>> Decorated; // runs and their baseline points
    QFont Font;
    QPen Pen;
    int Width = 0;
};
TPreparedText PrepareText(const TFont& font, const String& text);
void DrawPreparedText(QPainter& painter, int x, int y, const TPreparedText& text);

// Binds a canvas to a painter for the length of a scope.
class TCanvasBinding {
public:
    TCanvasBinding(TCanvas& canvas, QPainter& painter) : FCanvas(canvas) { ImplOf(canvas).Painter = &painter; }
    ~TCanvasBinding() { ImplOf(FCanvas).Painter = nullptr; }
    TCanvasBinding(const TCanvasBinding&) = delete;
    TCanvasBinding& operator=(const TCanvasBinding&) = delete;
private:
    TCanvas& FCanvas;
};

} // namespace qlx
