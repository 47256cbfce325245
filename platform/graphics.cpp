#include "graphics.h"
#include "qtbridge.h"
#include "formstream.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTextLayout>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// ---- colours ---------------------------------------------------------------------------------

TColor ColorToRGB(TColor color)
{
    if ((color & clSystemColor) != clSystemColor)
        return color & 0xFFFFFF;
    switch (color & 0xFF) {
    case 5: return clWhite;                  // window
    case 8: return clBlack;                  // window text
    case 15: return RGB(240, 240, 240);      // button face
    case 18: return clBlack;                 // button text
    default: return RGB(240, 240, 240);
    }
}

namespace {
const std::pair<const char*, TColor> ColorNames[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clWindow", clWindow}, {"clWindowText", clWindowText}, {"clBtnFace", clBtnFace},
    {"clBtnText", clBtnText}, {"clNone", clNone}, {"clDefault", clDefault}};
} // namespace

bool IdentToColor(const String& ident, TColor& color)
{
    for (auto& [n, c] : ColorNames)
        if (ident == n) {
            color = c;
            return true;
        }
    return false;
}

bool ColorToIdent(TColor color, String& ident)
{
    for (auto& [n, c] : ColorNames)
        if (color == c) {
            ident = n;
            return true;
        }
    return false;
}

QColor ToQColor(TColor color)
{
    TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// ---- graphics objects ------------------------------------------------------------------------

TClass TGraphicsObject::StaticClass()
{
    static const TClassInfo info{"TGraphicsObject", TPersistent::StaticClass()};
    return &info;
}
TClass TGraphicsObject::ClassType() const { return StaticClass(); }

void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

TClass TFont::StaticClass()
{
    // A font that is stored at all is stored whole.
    static const TClassInfo info{"TFont", TGraphicsObject::StaticClass(), {},
        {AlwaysStored(PublishedEnum<TFont, TFontCharset>("Charset", {{"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                                        {"HANGEUL_CHARSET", HANGEUL_CHARSET}},
                                            &TFont::Charset, &TFont::SetCharset)),
         AlwaysStored(PublishedColor("Color", &TFont::Color, &TFont::SetColor)),
         AlwaysStored(Published("Height", &TFont::Height, &TFont::SetHeight)),
         AlwaysStored(Published("Name", &TFont::Name, &TFont::SetName)),
         AlwaysStored(PublishedSet("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, &TFont::Style, &TFont::SetStyle))}};
    return &info;
}
TClass TFont::ClassType() const { return StaticClass(); }

TFont::TFont() : FName("Tahoma"), FHeight(-11) {}

void TFont::SetName(const String& value) { if (value != FName) { FName = value; Changed(); } }
void TFont::SetHeight(int value)
{
    if (value < -MaxFontHeight || value > MaxFontHeight)
        throw ERangeError("Font height " + std::to_string(value) + " is out of range (-" + std::to_string(MaxFontHeight) +
                          ".." + std::to_string(MaxFontHeight) + " pixels)");
    if (value != FHeight) {
        FHeight = value;
        Changed();
    }
}
int TFont::Size() const { return int(std::lround(-FHeight * 72.0 / FPixelsPerInch)); }
void TFont::SetSize(int points)
{
    double height = -std::round(points * double(FPixelsPerInch) / 72.0);
    if (std::abs(height) > MaxFontHeight)
        throw ERangeError("Font size " + std::to_string(points) + " is out of range (" + std::to_string(MaxFontHeight) +
                          " pixels at most, " + std::to_string(int(MaxFontHeight * 72.0 / FPixelsPerInch)) + " points at " +
                          std::to_string(FPixelsPerInch) + " pixels per inch)");
    SetHeight(int(height));
}
void TFont::SetPixelsPerInch(int value)
{
    if (value < 1 || value > 10000)
        throw ERangeError("Pixels per inch " + std::to_string(value) + " is out of range (1..10000)");
    FPixelsPerInch = value;
}
void TFont::SetColor(TColor value) { if (value != FColor) { FColor = value; Changed(); } }
void TFont::SetStyle(TFontStyles value) { if (value != FStyle) { FStyle = value; Changed(); } }
void TFont::SetCharset(TFontCharset value) { if (value != FCharset) { FCharset = value; Changed(); } }

void TFont::Assign(const TPersistent* source)
{
    auto* f = dynamic_cast<const TFont*>(source);
    if (!f)
        return TPersistent::Assign(source);
    FName = f->FName;
    FHeight = f->FHeight;
    FColor = f->FColor;
    FStyle = f->FStyle;
    FCharset = f->FCharset;
    Changed();
}

TClass TPen::StaticClass()
{
    static const TClassInfo info{"TPen", TGraphicsObject::StaticClass(), {},
        {PublishedColor("Color", &TPen::Color, &TPen::SetColor),
         PublishedEnum<TPen, TPenMode>("Mode", {{"pmBlack", pmBlack}, {"pmWhite", pmWhite}, {"pmNop", pmNop},
                                                {"pmNot", pmNot}, {"pmCopy", pmCopy}, {"pmNotCopy", pmNotCopy},
                                                {"pmMergePenNot", pmMergePenNot}, {"pmMaskPenNot", pmMaskPenNot},
                                                {"pmMergeNotPen", pmMergeNotPen}, {"pmMaskNotPen", pmMaskNotPen},
                                                {"pmMerge", pmMerge}, {"pmNotMerge", pmNotMerge}, {"pmMask", pmMask},
                                                {"pmNotMask", pmNotMask}, {"pmXor", pmXor}, {"pmNotXor", pmNotXor}},
                                       &TPen::Mode, &TPen::SetMode),
         PublishedEnum<TPen, TPenStyle>("Style", {{"psSolid", psSolid}, {"psDash", psDash}, {"psDot", psDot},
                                                  {"psDashDot", psDashDot}, {"psDashDotDot", psDashDotDot},
                                                  {"psClear", psClear}, {"psInsideFrame", psInsideFrame}},
                                        &TPen::Style, &TPen::SetStyle),
         Published("Width", &TPen::Width, &TPen::SetWidth)}};
    return &info;
}
TClass TPen::ClassType() const { return StaticClass(); }

void TPen::SetColor(TColor value) { if (value != FColor) { FColor = value; Changed(); } }
void TPen::SetStyle(TPenStyle value) { if (value != FStyle) { FStyle = value; Changed(); } }
void TPen::SetMode(TPenMode value) { if (value != FMode) { FMode = value; Changed(); } }
void TPen::SetWidth(int value) { if (value != FWidth) { FWidth = value; Changed(); } }

void TPen::Assign(const TPersistent* source)
{
    auto* p = dynamic_cast<const TPen*>(source);
    if (!p)
        return TPersistent::Assign(source);
    FColor = p->FColor;
    FStyle = p->FStyle;
    FMode = p->FMode;
    FWidth = p->FWidth;
    Changed();
}

TClass TBrush::StaticClass()
{
    static const TClassInfo info{"TBrush", TGraphicsObject::StaticClass(), {},
        {PublishedColor("Color", &TBrush::Color, &TBrush::SetColor),
         PublishedEnum<TBrush, TBrushStyle>("Style", {{"bsSolid", bsSolid}, {"bsClear", bsClear}},
                                            &TBrush::Style, &TBrush::SetStyle)}};
    return &info;
}
TClass TBrush::ClassType() const { return StaticClass(); }

void TBrush::SetColor(TColor value) { if (value != FColor) { FColor = value; Changed(); } }
void TBrush::SetStyle(TBrushStyle value) { if (value != FStyle) { FStyle = value; Changed(); } }

void TBrush::Assign(const TPersistent* source)
{
    auto* b = dynamic_cast<const TBrush*>(source);
    if (!b)
        return TPersistent::Assign(source);
    FColor = b->FColor;
    FStyle = b->FStyle;
    Changed();
}

// ---- bitmaps ---------------------------------------------------------------------------------

TClass TBitmap::StaticClass()
{
    static const TClassInfo info{"TBitmap", TGraphicsObject::StaticClass(), {},
        {PublishedBinary("Data", &TBitmap::ReadData, &TBitmap::WriteData)}};
    return &info;
}
TClass TBitmap::ClassType() const { return StaticClass(); }

TBitmap::TBitmap() : FImage(std::make_unique<TBitmapImage>()) {}
TBitmap::~TBitmap() = default;

bool TBitmap::Empty() const { return FImage->Image.isNull(); }
int TBitmap::Width() const { return FImage->Image.width(); }
int TBitmap::Height() const { return FImage->Image.height(); }

void TBitmap::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    Changed();
}

TColor TBitmap::TransparentColor() const
{
    if (FTransparentMode == tmFixed && FTransparentColor != clDefault)
        return FTransparentColor;
    if (Empty())
        return clDefault;
    if (FImage->Monochrome)
        return clWhite;
    return Pixel(0, Height() - 1);
}

void TBitmap::SetTransparentColor(TColor value)
{
    if (value == FTransparentColor)
        return;
    FTransparentColor = value;
    FTransparentMode = value == clDefault ? tmAuto : tmFixed;
    FImage->MaskValid = false;
    Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode value)
{
    if (value == FTransparentMode)
        return;
    if (value == tmAuto)
        FTransparentColor = clDefault;
    else if (FTransparentColor == clDefault)
        FTransparentColor = TransparentColor();
    FTransparentMode = value;
    FImage->MaskValid = false;
    Changed();
}

TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return clNone;
    return FromQColor(QColor::fromRgb(FImage->Image.pixel(x, y)));
}

void TBitmap::ImageChanged()
{
    auto& img = *FImage;
    img.Opaque = img.Image.isNull() ? QImage() : img.Image.convertToFormat(QImage::Format_RGB32);
    img.Masked = QImage();
    img.MaskValid = false;
    Changed();
}

void TBitmap::Assign(const TPersistent* source)
{
    if (!source) {
        FImage->Image = QImage();
        FImage->Monochrome = false;
        ImageChanged();
        return;
    }
    auto* b = dynamic_cast<const TBitmap*>(source);
    if (!b)
        return TPersistent::Assign(source);
    if (b == this) {
        Changed();
        return;
    }
    FImage->Image = b->FImage->Image;
    FImage->Monochrome = b->FImage->Monochrome;
    FTransparent = b->FTransparent;
    FTransparentColor = b->FTransparentColor;
    FTransparentMode = b->FTransparentMode;
    FFile = b->FFile;
    FFileKey = b->FFileKey;
    ImageChanged();
}

void TBitmapAccess::SetImage(TBitmap& bitmap, const QImage& image)
{
    bitmap.FImage->Image = image;
    bitmap.FImage->Monochrome = false;
    bitmap.ImageChanged();
}

void TBitmap::SaveToFile(const String& fileName) const
{
    if (!FImage->Image.save(ToQString(fileName)))
        throw EFilerError("Cannot create file \"" + fileName + "\"");
}

void TBitmap::SetSize(int width, int height)
{
    if (width < 0 || height < 0 || width > 32768 || height > 32768)
        throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    FImage->Image = width && height ? QImage(width, height, QImage::Format_RGB32) : QImage();
    if (!FImage->Image.isNull())
        FImage->Image.fill(Qt::white);
    ImageChanged();
}

namespace {

std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

[[noreturn]] void Invalid(const String& why) { throw EInvalidGraphic("Invalid bitmap: " + why); }

// Decodes an uncompressed Windows bitmap file; every size is checked before it is used.
QImage DecodeBmp(const std::uint8_t* data, std::size_t size)
{
    constexpr int MaxSide = 16384;
    if (size < 14 + 40)
        Invalid("the data is too short for a bitmap file");
    if (data[0] != 'B' || data[1] != 'M')
        Invalid("the data does not begin with \"BM\"");
    std::uint32_t offBits = U32(data + 10);
    std::uint32_t headerSize = U32(data + 14);
    if (headerSize < 40 || headerSize > size - 14)
        Invalid("unsupported header size " + std::to_string(headerSize));
    auto width = std::int32_t(U32(data + 18));
    auto height = std::int32_t(U32(data + 22));
    int planes = U16(data + 26);
    int bpp = U16(data + 28);
    std::uint32_t compression = U32(data + 30);
    std::uint32_t colorsUsed = U32(data + 46);
    constexpr std::int64_t MaxPixels = 1 << 22;
    if (width <= 0 || width > MaxSide || height == 0 || height < -MaxSide || height > MaxSide ||
        std::int64_t(width) * std::abs(std::int64_t(height)) > MaxPixels)
        Invalid("unsupported size " + std::to_string(width) + " x " + std::to_string(height));
    if (planes != 1)
        Invalid("the plane count is not 1");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        Invalid("unsupported bit depth " + std::to_string(bpp));
    if (compression != 0)
        Invalid("compressed bitmaps are not supported");
    int rows = height < 0 ? -height : height;
    std::size_t stride = ((std::size_t(width) * std::size_t(bpp) + 31) / 32) * 4;
    if (offBits > size || stride * std::size_t(rows) > size - offBits)
        Invalid("the pixel data runs past the end of the file");
    if (offBits < 14 + std::size_t(headerSize))
        Invalid("the pixel data overlaps the header");

    QImage image;
    if (bpp <= 8) {
        std::uint32_t maxColors = 1u << bpp;
        std::uint32_t colors = colorsUsed ? colorsUsed : maxColors;
        if (colors > maxColors)
            Invalid("the colour table has more entries than the bit depth allows");
        std::size_t tableAt = 14 + std::size_t(headerSize);
        if (tableAt + std::size_t(colors) * 4 > offBits)
            Invalid("the colour table overlaps the pixel data");
        QList<QRgb> table(maxColors, qRgb(0, 0, 0));
        for (std::uint32_t i = 0; i < colors; ++i) {
            const std::uint8_t* q = data + tableAt + i * 4;
            table[qsizetype(i)] = qRgb(q[2], q[1], q[0]);
        }
        image = QImage(width, rows, QImage::Format_Indexed8);
        if (image.isNull())
            Invalid("out of memory for a " + std::to_string(width) + " x " + std::to_string(rows) + " image");
        image.setColorTable(table);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = data + offBits + stride * std::size_t(height < 0 ? y : rows - 1 - y);
            uchar* dst = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                int bit = x * bpp;
                int index = (src[bit / 8] >> (8 - bpp - bit % 8)) & int(maxColors - 1);
                dst[x] = uchar(index);
            }
        }
    } else {
        image = QImage(width, rows, QImage::Format_RGB32);
        if (image.isNull())
            Invalid("out of memory for a " + std::to_string(width) + " x " + std::to_string(rows) + " image");
        int bytes = bpp / 8;
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = data + offBits + stride * std::size_t(height < 0 ? y : rows - 1 - y);
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                dst[x] = qRgb(src[x * bytes + 2], src[x * bytes + 1], src[x * bytes]);
        }
    }
    return image;
}

} // namespace

void TBitmap::LoadFromBmp(const std::uint8_t* data, std::size_t size)
{
    FImage->Image = DecodeBmp(data, size);
    FImage->Monochrome = U16(data + 28) == 1;
    FFile.assign(data, data + size);
    FFileKey = FImage->Image.cacheKey();
    ImageChanged();
}

namespace {

void PutU16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// A bottom-up, uncompressed Windows bitmap file of the image.
std::vector<std::uint8_t> EncodeBmp(const QImage& image)
{
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const QImage source = indexed ? image : image.convertToFormat(QImage::Format_RGB32);
    const int width = source.width(), height = source.height();
    const int bpp = indexed ? 8 : 24;
    const std::uint32_t colors = indexed ? std::uint32_t(source.colorCount()) : 0;
    const std::uint32_t stride = ((std::uint32_t(width) * bpp + 31) / 32) * 4;
    const std::uint32_t offBits = 14 + 40 + colors * 4;
    const std::uint32_t fileSize = offBits + stride * std::uint32_t(height);
    std::vector<std::uint8_t> out;
    out.reserve(fileSize);
    out.push_back('B');
    out.push_back('M');
    PutU32(out, fileSize);
    PutU32(out, 0);
    PutU32(out, offBits);
    PutU32(out, 40);
    PutU32(out, std::uint32_t(width));
    PutU32(out, std::uint32_t(height));
    PutU16(out, 1);
    PutU16(out, unsigned(bpp));
    PutU32(out, 0);
    PutU32(out, stride * std::uint32_t(height));
    PutU32(out, 3780); // 96 pixels per inch, in pixels per metre
    PutU32(out, 3780);
    PutU32(out, colors);
    PutU32(out, 0);
    for (std::uint32_t i = 0; i < colors; ++i) {
        const QRgb c = source.color(int(i));
        out.push_back(std::uint8_t(qBlue(c)));
        out.push_back(std::uint8_t(qGreen(c)));
        out.push_back(std::uint8_t(qRed(c)));
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        const uchar* line = source.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            if (indexed) {
                out.push_back(line[x]);
            } else {
                const QRgb c = reinterpret_cast<const QRgb*>(line)[x];
                out.push_back(std::uint8_t(qBlue(c)));
                out.push_back(std::uint8_t(qGreen(c)));
                out.push_back(std::uint8_t(qRed(c)));
            }
        }
        out.resize(rowStart + stride, 0);
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> TBitmap::WriteData() const
{
    if (Empty())
        return {};
    const bool kept = !FFile.empty() && FFileKey == FImage->Image.cacheKey();
    std::vector<std::uint8_t> file = kept ? FFile : EncodeBmp(FImage->Image);
    std::vector<std::uint8_t> block;
    block.reserve(file.size() + 4);
    PutU32(block, std::uint32_t(file.size()));
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

void TBitmap::ReadData(const std::vector<std::uint8_t>& block)
{
    if (block.size() < 4)
        Invalid("the data block has no byte count");
    std::uint32_t count = U32(block.data());
    if (count != block.size() - 4)
        Invalid("the byte count " + std::to_string(count) + " does not match the " +
                std::to_string(block.size() - 4) + " bytes that follow it");
    LoadFromBmp(block.data() + 4, count);
}

// ---- fonts on this desktop -------------------------------------------------------------------

namespace {

// Korean face names of the original layout, and what this desktop offers in their place, best
// first. scripts/setup.sh installs the first two; only the first has corrections below.
const char* const GulimNames[] = {"굴림", "Gulim", "굴림체", "GulimChe", "돋움", "Dotum"};
const char* const GulimStandIns[] = {"Baekmuk Gulim", "UnDotum", "NanumGothic", "Noto Sans CJK KR"};

bool IsGulimName(const String& name)
{
    for (auto* n : GulimNames)
        if (name == n)
            return true;
    return false;
}

// How the stand-in differs from the face the form was laid out with, at a given size and style.
struct TFontCorrection {
    double LetterSpacing = 0; // added to every glyph's advance
    double SpaceAdvance = 0;  // the advance of a space; 0 keeps the face's own
    int LineHeight = 0;       // 0 keeps the face's own
};

// Baekmuk Gulim has Gulim's cell: line height = pixel size, Hangul one em, the space half an em
// at the regular weight. It has no bold face; Qt's emboldening widens each glyph by a pixel,
// which the stored layout has no room for. A bold space of 0.4 em is what makes Label1 measure
// the 261 pixels it was laid out with.
TFontCorrection CorrectionFor(const TFont& font, const QString& family, int pixelSize)
{
    TFontCorrection c;
    if (family != QLatin1String("Baekmuk Gulim"))
        return c;
    c.LineHeight = pixelSize;
    if (font.Style() & fsBold) {
        c.LetterSpacing = -1;
        c.SpaceAdvance = 0.4 * pixelSize;
    }
    return c;
}

int PixelSizeOf(const TFont& font) { return std::max(1, font.Height() < 0 ? -font.Height() : font.Height()); }

} // namespace

QString ResolveFontFamily(const String& name)
{
    // The font database doesn't change while the program runs; looking a family up does cost.
    static QHash<QString, QString> cache;
    QString family = ToQString(name);
    if (auto it = cache.constFind(family); it != cache.constEnd())
        return *it;
    QString resolved = family;
    if (!QFontDatabase::hasFamily(family) && IsGulimName(name)) {
        for (auto* candidate : GulimStandIns)
            if (QFontDatabase::hasFamily(QString::fromUtf8(candidate))) {
                resolved = QString::fromUtf8(candidate);
                break;
            }
        // Without any of them every Korean text shows as empty boxes; say so once, and how to mend it.
        static bool warned = false;
        if (resolved == family && !warned) {
            warned = true;
            String standIns;
            for (auto* candidate : GulimStandIns)
                standIns += String(standIns.empty() ? "" : ", ") + candidate;
            std::fprintf(stderr, "%s: warning: the Korean font %s is not installed, nor any stand-in for it (%s); "
                                 "Korean text will show as empty boxes. On Debian or Ubuntu install the package "
                                 "fonts-baekmuk (apt-get install fonts-baekmuk).\n",
                         program_invocation_short_name, name.c_str(), standIns.c_str());
        }
    }
    cache.insert(family, resolved);
    return resolved;
}

QFont ToQFont(const TFont& font)
{
    QString family = ResolveFontFamily(font.Name());
    QFont f(family);
    int size = PixelSizeOf(font);
    f.setPixelSize(size);
    f.setBold(font.Style() & fsBold);
    f.setItalic(font.Style() & fsItalic);
    f.setUnderline(font.Style() & fsUnderline);
    f.setStrikeOut(font.Style() & fsStrikeOut);
    if (double spacing = CorrectionFor(font, family, size).LetterSpacing; spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

int FontLineHeight(const TFont& font)
{
    QFont f = ToQFont(font);
    if (int fixed = CorrectionFor(font, f.family(), PixelSizeOf(font)).LineHeight)
        return fixed;
    return QFontMetrics(f).height();
}

namespace {

// One line of text as the canvas sets it: runs of glyphs at their pixel positions.
struct TTextRun {
    QString Text;
    int X;
};

struct TTextLine {
    std::vector<TTextRun> Runs;
    int Width = 0;
};

// Glyph runs keep the stand-in's own advances; runs of spaces take the corrected advance, and
// each run starts on the pixel nearest its exact position.
TTextLine LayOutLine(const TFont& font, const QFont& qfont, const QString& text)
{
    TTextLine line;
    QFontMetricsF metrics(qfont);
    double space = CorrectionFor(font, qfont.family(), PixelSizeOf(font)).SpaceAdvance;
    if (space <= 0) {
        line.Runs.push_back({text, 0});
        line.Width = int(std::lround(metrics.horizontalAdvance(text)));
        return line;
    }
    double x = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == QLatin1Char(' ')) {
            x += space;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && text[end] != QLatin1Char(' '))
            ++end;
        QString run = text.mid(i, end - i);
        line.Runs.push_back({run, int(std::lround(x))});
        x += metrics.horizontalAdvance(run);
        i = end;
    }
    line.Width = int(std::lround(x));
    return line;
}

} // namespace

TPreparedText PrepareText(const TFont& font, const String& text)
{
    TPreparedText prepared;
    QFont f = ToQFont(font);
    int ascent = QFontMetrics(f).ascent();
    TTextLine line = LayOutLine(font, f, ToQString(text));
    prepared.Width = line.Width;
    prepared.Pen = QPen(ToQColor(font.Color()));
    if (font.Style() & (fsUnderline | fsStrikeOut)) {
        prepared.Font = f;
        for (const TTextRun& run : line.Runs)
            prepared.Decorated.push_back({run.Text, QPoint(run.X, ascent)});
        return prepared;
    }
    for (const TTextRun& run : line.Runs) {
        QTextLayout layout(run.Text, f);
        layout.beginLayout();
        QTextLine laid = layout.createLine();
        layout.endLayout();
        if (!laid.isValid())
            continue;
        // TextOut puts each run's baseline at the font's ascent.
        QPointF shift(run.X, ascent - laid.ascent());
        for (QGlyphRun glyphs : layout.glyphRuns()) {
            QList<QPointF> positions = glyphs.positions();
            for (QPointF& p : positions)
                p += shift;
            glyphs.setPositions(positions);
            prepared.Runs.push_back(std::move(glyphs));
        }
    }
    return prepared;
}

void DrawPreparedText(QPainter& painter, int x, int y, const TPreparedText& text)
{
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(text.Pen);
    for (const QGlyphRun& run : text.Runs)
        painter.drawGlyphRun(QPointF(x, y), run);
    if (!text.Decorated.empty()) {
        painter.setFont(text.Font);
        for (const auto& [run, at] : text.Decorated)
            painter.drawText(QPoint(x + at.x(), y + at.y()), run);
    }
}

// ---- canvas ----------------------------------------------------------------------------------

TClass TCanvas::StaticClass()
{
    static const TClassInfo info{"TCanvas", TPersistent::StaticClass()};
    return &info;
}
TClass TCanvas::ClassType() const { return StaticClass(); }

TCanvas::TCanvas()
    : FImpl(std::make_unique<TCanvasImpl>()), FPen(std::make_unique<TPen>()),
      FBrush(std::make_unique<TBrush>()), FFont(std::make_unique<TFont>())
{
}

TCanvas::~TCanvas() = default;

bool TCanvas::HandleAllocated() const { return FImpl->Painter != nullptr; }

namespace {

QPainter& RequirePainter(const TCanvasImpl& impl)
{
    if (!impl.Painter)
        throw EInvalidOperation("Canvas does not allow drawing");
    return *impl.Painter;
}

// The pen's binary raster operation; pmNop draws nothing and never gets here.
QPainter::CompositionMode CompositionFor(TPenMode mode)
{
    switch (mode) {
    case pmBlack: return QPainter::RasterOp_ClearDestination;
    case pmWhite: return QPainter::RasterOp_SetDestination;
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmNotCopy: return QPainter::RasterOp_NotSource;
    case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// On and off runs of the platform's cosmetic dash styles, in pixels.
struct TDashPattern { int Runs[6]; int Count; };

TDashPattern PatternFor(TPenStyle style)
{
    switch (style) {
    case psDash: return {{18, 6}, 2};
    case psDot: return {{3, 3}, 2};
    case psDashDot: return {{9, 6, 3, 6}, 4};
    case psDashDotDot: return {{9, 3, 3, 3, 3, 3}, 6};
    default: return {{1}, 1};
    }
}

} // namespace

void TCanvas::Draw(int x, int y, const TBitmap* graphic)
{
    QPainter& p = RequirePainter(*FImpl);
    if (!graphic || graphic->Empty())
        return;
    const TBitmapImage& img = graphic->Image();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!graphic->Transparent()) {
        p.drawImage(QPoint(x, y), img.Opaque);
        return;
    }
    TColor key = graphic->TransparentColor();
    if (!img.MaskValid || img.MaskColor != key) {
        img.Masked = img.Opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QRgb keyRgb = ToQColor(key).rgb() & 0xFFFFFF;
        for (int row = 0; row < img.Masked.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(img.Masked.scanLine(row));
            for (int col = 0; col < img.Masked.width(); ++col)
                if ((line[col] & 0xFFFFFF) == keyRgb)
                    line[col] = 0;
        }
        img.MaskColor = key;
        img.MaskValid = true;
    }
    p.drawImage(QPoint(x, y), img.Masked);
}

void TCanvas::FillRect(int x1, int y1, int x2, int y2)
{
    QPainter& p = RequirePainter(*FImpl);
    if (FBrush->Style() == bsClear || x2 <= x1 || y2 <= y1)
        return;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(FBrush->Color()));
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    QPainter& p = RequirePainter(*FImpl);
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    if (FPen->Mode() == pmNop)
        return;
    p.setCompositionMode(CompositionFor(FPen->Mode()));
    bool outline = FPen->Style() != psClear;
    int w = outline ? std::max(1, FPen->Width()) : 0;
    // Without an outline the fill stops a pixel short of the right and bottom edges, as the
    // platform's own rectangle does.
    QRect fill = outline ? QRect(x1 + w, y1 + w, x2 - x1 - 2 * w, y2 - y1 - 2 * w)
                         : QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
    if (FBrush->Style() != bsClear && fill.width() > 0 && fill.height() > 0)
        p.fillRect(fill, ToQColor(FBrush->Color()));
    if (outline && x2 > x1 && y2 > y1) {
        QColor color = ToQColor(FPen->Color());
        if (w > 1 || FPen->Style() == psSolid || FPen->Style() == psInsideFrame) {
            p.fillRect(QRect(x1, y1, x2 - x1, w), color);
            p.fillRect(QRect(x1, y2 - w, x2 - x1, w), color);
            p.fillRect(QRect(x1, y1 + w, w, std::max(0, y2 - y1 - 2 * w)), color);
            p.fillRect(QRect(x2 - w, y1 + w, w, std::max(0, y2 - y1 - 2 * w)), color);
        } else {
            // Walk the outline clockwise from the top-left corner, continuing the pattern round
            // the corners the way a cosmetic dashed pen does; the gaps are left as they were.
            TDashPattern pattern = PatternFor(FPen->Style());
            int run = 0, left = pattern.Runs[0];
            auto plot = [&](int x, int y) {
                if (run % 2 == 0)
                    p.fillRect(QRect(x, y, 1, 1), color);
                if (--left == 0) {
                    run = (run + 1) % pattern.Count;
                    left = pattern.Runs[run];
                }
            };
            int r = x2 - 1, b = y2 - 1;
            for (int x = x1; x < r; ++x) plot(x, y1);
            for (int y = y1; y < b; ++y) plot(r, y);
            for (int x = r; x > x1; --x) plot(x, b);
            for (int y = b; y > y1; --y) plot(x1, y);
            if (r == x1 && b == y1)
                plot(x1, y1);
        }
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::TextOut(int x, int y, const String& text)
{
    QPainter& p = RequirePainter(*FImpl);
    QFont f = ToQFont(*FFont);
    QFontMetrics m(f);
    TTextLine line = LayOutLine(*FFont, f, ToQString(text));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (FBrush->Style() != bsClear)
        p.fillRect(QRect(x, y, line.Width, FontLineHeight(*FFont)), ToQColor(FBrush->Color()));
    p.setFont(f);
    p.setPen(ToQColor(FFont->Color()));
    for (auto& run : line.Runs)
        p.drawText(QPoint(x + run.X, y + m.ascent()), run.Text);
}

int TCanvas::TextWidth(const String& text) const
{
    QFont f = ToQFont(*FFont);
    return LayOutLine(*FFont, f, ToQString(text)).Width;
}

int TCanvas::TextHeight(const String&) const { return FontLineHeight(*FFont); }

TColor published_detail::ColorOf(const TFormValue& v, const String& prop)
{
    if (v.Type == TValueType::vaIdent) {
        TColor c;
        if (IdentToColor(v.Text, c))
            return c;
        InvalidValue(prop);
    }
    return TColor(IntegerOf(v, prop));
}
