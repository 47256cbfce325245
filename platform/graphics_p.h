// Private to the class library: how its objects sit on Qt. Never included outside platform/.
#pragma once

#include "graphics.h"
#include "blockprover.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qlx {

struct TBitmapVariant {
    double Scale;
    std::unique_ptr<TBitmap> Bitmap;
};

// Where a kept file's pixel rows were cut out, to be made again from the image: the rows begin
// At bytes in (0: the file is kept whole), Bpp bits a pixel, bottom row first unless TopDown; a
// 32-bit row without alpha has Filler in every fourth byte.
struct TFileRows {
    std::uint32_t At = 0;
    std::uint8_t Bpp = 0;
    bool TopDown = false;
    std::uint8_t Filler = 0;
};

// One converted copy of the image as drawing needs it: opaque, or with a see-through colour cut out.
struct TDrawnForm {
    QImage Image;
    bool Valid = false;
    bool Masked = false;
    TColor Key = clNone;
};

// A picture: the pixels in one form, what writing its file back needs, and what drawing it has
// made. Shared by every bitmap that shows it and never changed once shared: a bitmap that
// changes takes a picture of its own.
struct TBitmapImage {
    TBitmapImage() = default;
    TBitmapImage(const TBitmapImage&) = delete;
    TBitmapImage& operator=(const TBitmapImage&) = delete;
    QLX_HIDDEN ~TBitmapImage(); // graphics.h declares the type first, which would export it

    QImage Image;             // as loaded, in the narrowest format that holds it
    bool Monochrome = false;  // white is the see-through colour of a 1-bit image
    std::vector<TBitmapVariant> Variants; // ascending scale
    // The file the image was read from, for writing it back byte for byte: whole, or without
    // the pixel rows that the image holds (Rows.At), which are made again from it.
    std::vector<std::uint8_t> File;
    TFileRows Rows;
    // Built when first drawn and kept with the picture: two, so that bitmaps sharing it, one
    // drawn opaque and one see-through, do not convert it on every paint.
    mutable TDrawnForm Drawn[2];
    mutable std::uint8_t NextDrawn = 0;
    std::uint64_t Key = 0; // its place among the pictures loaded from files, when Listed
    bool Listed = false;
};

// What drawing the bitmap puts on a surface, as it is now: its alpha, its colour key or neither.
const QImage& DrawableImage(const TBitmap& bitmap);
// The same for a sharper variant of keyFrom: the variant's pixels, keyFrom's see-through colour.
const QImage& DrawableImage(const TBitmap& bitmap, const TBitmap& keyFrom);
// The same with the flag and colour key given.
const QImage& DrawableImage(const TBitmapImage& image, bool transparent, TColor key);

// Lets the library hand a rendered image to a bitmap.
struct QLX_HIDDEN TBitmapAccess {
    static void SetImage(TBitmap& bitmap, const QImage& image);
    // Without OnChange: for a bitmap still being made.
    static void SetPicture(TBitmap& bitmap, std::shared_ptr<const TBitmapImage> picture);
};

// While one lives on a thread, every picture decoded there from a file's bytes may take at most
// PictureBytesPerByte bytes for each of them (its pixels and the copies drawing it would make);
// what it takes beyond that comes out of the pool, and a picture the pool cannot pay for raises
// EInvalidGraphic. Nested ones share the outermost pool. Pictures shared by bytes cost nothing.
class TPictureBudget {
public:
    static constexpr std::int64_t PictureBytesPerByte = 8;
    explicit TPictureBudget(std::int64_t pool);
    ~TPictureBudget();
    TPictureBudget(const TPictureBudget&) = delete;
    TPictureBudget& operator=(const TPictureBudget&) = delete;
    std::int64_t Left() const;
    // Takes the picture's cost beyond its allowance from the innermost pool, or raises.
    static void Charge(std::int64_t cost, std::int64_t fileBytes);
    // Bytes in [data, data + size) outlive the budget: pictures read from them are remembered by
    // where their bytes lie, with no copy.
    void SetLastingBytes(const std::uint8_t* data, std::size_t size);
    // A picture made or met meanwhile from bytes equal to these, found without hashing them (the
    // last few, tried most recent first: a form's buttons repeat their pictures); null if none.
    std::shared_ptr<const TBitmapImage> Recent(const std::uint8_t* data, std::size_t size);
    // The bytes the picture was made or met from meanwhile, so that the same bytes met again are
    // compared as they are; null when they were not kept.
    const std::uint8_t* SourceOf(const TBitmapImage* picture, std::size_t& size) const;
    // Remembers the picture of these bytes: where they lie if they last, else a copy when copy.
    void KeepSource(std::shared_ptr<const TBitmapImage> picture, const std::uint8_t* data, std::size_t size, bool copy);
    // Lasting bytes proven equal by this, before they are met, need no comparison here (null: none).
    void SetProver(TBlockProver* prover) { FProver = prover; }
private:
    struct TSource {
        std::shared_ptr<const TBitmapImage> Picture; // held, so that no other picture takes its place
        const std::uint8_t* At = nullptr;
        std::size_t Size = 0;
        std::vector<std::uint8_t> Copy;
        TBlockProver::TPlace Place; // where At lies among the prover's blocks
    };
    static constexpr std::size_t RecentPictures = 8;
    TPictureBudget* FOuter;
    std::int64_t FLeft;
    const std::uint8_t* FLasting = nullptr;
    std::size_t FLastingSize = 0;
    std::unordered_map<const TBitmapImage*, TSource> FSources;
    std::vector<const TSource*> FRecent; // most recent first
    TBlockProver* FProver = nullptr;
};

// The bytes a decoded image holds with the copies that drawing it makes, where those are others.
std::int64_t PictureCost(const QImage& image);
// How many pictures loaded from files are held at present, each once however many bitmaps share it.
std::size_t ListedPictures();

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
// Not on a single processor: there fontconfig starts on first use.
void StartFontConfiguration();
// Whether StartFontConfiguration made its thread.
bool FontConfigurationThreadStarted();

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
