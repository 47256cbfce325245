// Colours, fonts, pens, brushes, bitmaps and the canvas that draws them.
#pragma once

#include "qlxglobal.h"

#include "classes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QLX_EXPORT qlx {

// 0x00BBGGRR, or a system colour: the high byte 0xFF and the colour's index in the low byte.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clSystemColor = TColor(0xFF000000);
constexpr TColor clWindow = clSystemColor | 5, clWindowText = clSystemColor | 8,
                 clBtnFace = clSystemColor | 15, clBtnText = clSystemColor | 18;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// Resolves system colours to the RGB value this desktop uses for them.
TColor ColorToRGB(TColor color);
constexpr TColor RGB(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
// Texts such as "clBtnFace" as they appear in a form description.
bool IdentToColor(const String& ident, TColor& color);
// The other way round; false for a colour that has no name.
bool ColorToIdent(TColor color, String& ident);
// Every colour name, in the order the tables list them (a designer offers them as choices).
const std::vector<String>& ColorIdents();

namespace published_detail {
TColor ColorOf(const TFormValue& v, const String& prop); // an identifier such as clBtnFace, or a number
} // namespace published_detail

// A colour property: a description may give it by name or by value.
template <class T>
TPropInfo PublishedColor(String name, TColor (T::*get)() const, void (T::*set)(TColor))
{
    TPropInfo info{name, TPropKind::Integer,
            [get](const TPersistent* o) {
                TColor color = (static_cast<const T*>(o)->*get)();
                String ident;
                return ColorToIdent(color, ident) ? TPropValue(ident) : TPropValue(std::int64_t(color));
            },
            [set, name](TPersistent* o, const TFormValue& v, TReader&) {
                (static_cast<T*>(o)->*set)(published_detail::ColorOf(v, name));
            }};
    info.Members = ColorIdents();
    return info;
}

enum TFontStyle : unsigned { fsBold = 1u << 0, fsItalic = 1u << 1, fsUnderline = 1u << 2, fsStrikeOut = 1u << 3 };
using TFontStyles = unsigned;
using TFontCharset = std::uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, HANGEUL_CHARSET = 129;

class TGraphicsObject : public TPersistent {
    QLX_DECLARE_CLASS_INFO
public:
    TNotifyEvent OnChange;
protected:
    void Changed();
};

// The tallest font, in pixels either way: as tall as the largest control. Beyond it, and for
// a size in points that comes to more, the setters raise ERangeError and change nothing.
constexpr int MaxFontHeight = 32767;

class TFont : public TGraphicsObject {
    QLX_DECLARE_CLASS_INFO
public:
    TFont();
    const String& Name() const { return FName; }
    void SetName(const String& value);
    // Negative: the character height in pixels; positive: the cell height.
    int Height() const { return FHeight; }
    void SetHeight(int value);
    int Size() const; // points at the font's pixel density
    void SetSize(int points);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset value);
    int PixelsPerInch() const { return FPixelsPerInch; }
    // 1 to 10000.
    void SetPixelsPerInch(int value);
    void Assign(const TPersistent* source) override;
private:
    String FName;
    int FHeight;
    TColor FColor = clWindowText;
    TFontStyles FStyle = 0;
    TFontCharset FCharset = DEFAULT_CHARSET;
    int FPixelsPerInch = 96;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
                pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor };

class TPen : public TGraphicsObject {
    QLX_DECLARE_CLASS_INFO
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle value);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode value);
    int Width() const { return FWidth; }
    void SetWidth(int value);
    void Assign(const TPersistent* source) override;
private:
    TColor FColor = clBlack;
    TPenStyle FStyle = psSolid;
    TPenMode FMode = pmCopy;
    int FWidth = 1;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TGraphicsObject {
    QLX_DECLARE_CLASS_INFO
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle value);
    void Assign(const TPersistent* source) override;
private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

enum TTransparentMode { tmAuto, tmFixed };
// How LoadFromPixels reads a pixel: red, green, blue, one byte each, then for plRGBA a byte of
// alpha (0 transparent, 255 opaque; the colours not premultiplied).
enum TPixelLayout { plRGB, plRGBA };

struct TBitmapImage;
class TStream;

// An image as loaded, with the flag and colour that drawing it transparently uses, and
// optionally sharper copies of it for high-density screens.
class TBitmap : public TGraphicsObject {
    QLX_DECLARE_CLASS_INFO
public:
    // Every way a bitmap gets its size (files, streams, data blocks, SetSize, variants) is held
    // to these; past them EInvalidGraphic says "Bitmap too large: W x H pixels (limit ...)".
    static constexpr int MaxSide = 32767;
    static constexpr std::int64_t MaxPixels = std::int64_t(1) << 24;
    // A compressed file (PNG, run-length BMP) may unpack to more than CompressedFreePixels only
    // at up to MaxPixelsPerByte pixels for each of its bytes.
    static constexpr std::int64_t CompressedFreePixels = std::int64_t(1) << 20;
    static constexpr std::int64_t MaxPixelsPerByte = 256;
    // The largest file or stream a bitmap reads.
    static constexpr std::int64_t MaxFileBytes = 4 * MaxPixels + (std::int64_t(1) << 20);

    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    bool Empty() const;
    int Width() const;
    int Height() const;
    // Drawn with its own alpha (a PNG or 32-bit bitmap that has one); Transparent's colour key
    // then plays no part.
    bool HasAlpha() const;
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // tmAuto uses the bottom-left pixel's colour; tmFixed the colour that was set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);
    TTransparentMode TransparentMode() const { return TTransparentMode(FTransparentMode); }
    void SetTransparentMode(TTransparentMode value);

    // A null source empties the bitmap; either way OnChange fires. Variants are copied too.
    void Assign(const TPersistent* source) override;
    // A Windows bitmap file: 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed, run-length
    // (RLE4, RLE8) or bit fields, bottom-up or top-down, or with the OS/2 core header.
    // Raises EInvalidGraphic when the bytes are not one; the bitmap then stays as it was.
    void LoadFromBmp(const std::uint8_t* data, std::size_t size);
    // The form description's "Data" block: a 32-bit little-endian byte count, then the file,
    // or for a picture with sharper copies the picture set that holds them and it (their files
    // kept, as LoadFromData keeps one; docs/designdoc.md, "Picture data").
    void ReadData(const std::vector<std::uint8_t>& block);
    void ReadData(const std::uint8_t* block, std::size_t size);
    // A BMP or PNG file, told apart by its first bytes, from the stream's position to its end.
    void LoadFromStream(TStream& stream);
    // As LoadFromStream, and the sharper variants "name@2x.ext", "name@3x.ext", "name@4x.ext"
    // found beside the file; every file is kept as LoadFromData keeps it, so WriteData gives
    // what a description's {file 'name.ext'} block holds. Raises EFOpenError when the file
    // cannot be opened.
    void LoadFromFile(const String& fileName);
    // A BMP or PNG file compiled into the program (resources.h); EResNotFound when there is none.
    void LoadFromResourceName(const String& name);
    // An image from pixels in memory, rows from the top, each row stride bytes after the one
    // before (0: rows follow one another without a gap); size is the bytes there are. With
    // plRGBA the bitmap has alpha. Raises EInvalidGraphic for a size past the limits, a stride
    // shorter than a row, or fewer bytes than the rows need; the bitmap then stays as it was.
    void LoadFromPixels(int width, int height, TPixelLayout layout, const std::uint8_t* pixels, std::size_t size,
                        std::size_t stride = 0);
    // A BMP or PNG file, told apart by its first bytes, kept so that KeptFile gives back these
    // very bytes while the image is unchanged. Bitmaps that load the same bytes share one
    // picture, until one of them changes. Raises EInvalidGraphic; the bitmap then stays as it was.
    void LoadFromData(const std::uint8_t* data, std::size_t size);
    // The file the image was loaded from by LoadFromBmp, ReadData, LoadFromData, LoadFromFile,
    // LoadFromStream or LoadFromResourceName, byte for byte; empty once the image has changed, or
    // when it came another way.
    std::vector<std::uint8_t> KeptFile() const;
    // The same block for a writer, empty for an empty bitmap: the Windows bitmap file as it was
    // read while the image is unchanged since, else one made from the image (8-bit with its
    // colour table for a palette image, 32-bit with its alpha mask for an image with alpha,
    // 24-bit otherwise). With variants, the picture set of
    // that file and theirs (each as read, else as PNG).
    std::vector<std::uint8_t> WriteData() const;
    void SetSize(int width, int height);
    TColor Pixel(int x, int y) const; // clNone outside the image
    // ".bmp": 8 bits per pixel when the image is indexed (as 1, 4 and 8-bit files load), else 24;
    // alpha is not kept. ".png": as loaded, alpha included. Whole or not at all: the file is
    // made beside the old one and replaces it once complete, so a failure leaves the old one as
    // it was. Raises EFCreateError with the system's reason when the file cannot be written,
    // EInvalidGraphic for an empty bitmap or another extension.
    void SaveToFile(const String& fileName) const;
    // The bytes SaveToFile writes for that name, made in memory; the same errors but the file's.
    std::vector<std::uint8_t> FileBytes(const String& fileName) const;
    // A Windows bitmap file, as SaveToFile writes for ".bmp".
    void SaveToStream(TStream& stream) const;

    // Sharper copies of the same picture for screens with more device pixels per layout pixel.
    // Width, Height, Pixel and the transparent colour always describe the image itself.
    static constexpr int MaxVariants = 8;
    int VariantCount() const;
    double VariantScale(int index) const; // ascending; EInvalidOperation out of range
    const TBitmap& Variant(int index) const;
    // Adds the variant of this scale, or replaces the one there. The scale lies in (1, 8] and the
    // source's size is this image's times the scale, rounded, give or take a pixel a side;
    // EInvalidOperation for one more than MaxVariants.
    void SetVariant(double scale, const TBitmap& source);
    void ClearVariants();
    // What to draw at this device pixel ratio: the variant of the smallest scale at least the
    // ratio, else the largest; the bitmap itself when it has none or the ratio is at most 1.
    const TBitmap& VariantFor(double devicePixelRatio) const;

    // The picture, shared with every bitmap assigned from this one or loaded from the same
    // bytes; an empty bitmap has none of its own.
    const TBitmapImage& Image() const;

private:
    void ImageChanged();
    friend struct TBitmapAccess;
    std::shared_ptr<const TBitmapImage> FImage; // null while empty; never changed once shared
    TColor FTransparentColor = clDefault;
    bool FTransparent = false;
    std::uint8_t FTransparentMode = tmAuto; // a TTransparentMode, in a byte: a form holds many bitmaps
};

struct TCanvasImpl;

// Draws on whatever surface the library has bound it to; the origin and clip come with the binding.
class TCanvas : public TPersistent {
    QLX_DECLARE_CLASS_INFO
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Made on first use: a windowless control that only draws bitmaps never needs them.
    TPen* Pen() const;
    TBrush* Brush() const;
    TFont* Font() const;

    // At the graphic's own size, never stretched; transparent bitmaps leave their colour out.
    void Draw(int x, int y, const TBitmap* graphic);
    // Outline with the pen, fill with the brush, both through the pen's mode; right and bottom exclusive.
    void Rectangle(int x1, int y1, int x2, int y2);
    void FillRect(int x1, int y1, int x2, int y2);
    // The platform's focus rectangle: every other pixel of the outline inverted, so that drawing
    // it twice takes it away; right and bottom exclusive.
    void DrawFocusRect(int x1, int y1, int x2, int y2);
    void TextOut(int x, int y, const String& text);
    int TextWidth(const String& text) const;
    int TextHeight(const String& text) const;
    bool HandleAllocated() const;

private:
    friend TCanvasImpl& ImplOf(const TCanvas& canvas);
    std::unique_ptr<TCanvasImpl> FImpl;
    mutable std::unique_ptr<TPen> FPen;
    mutable std::unique_ptr<TBrush> FBrush;
    mutable std::unique_ptr<TFont> FFont;
};

} // namespace qlx
