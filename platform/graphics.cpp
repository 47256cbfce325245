/*
 * Implements colours, the font, pen and brush objects, bitmaps and the drawing canvas on top of
 * Qt. Loading a bitmap from file bytes goes through PictureOfFile or PictureOfSet, which look
 * among the pictures this thread has just read, then in a process-wide list keyed by a hash, and
 * decode only when both fail. The resulting picture is shared between bitmaps through a const
 * pointer, so a bitmap that changes its variants first takes a copy. Setters store the new value
 * and then call Changed, which runs the owner's handler. The canvas draws converted forms cached
 * in the shared picture, and needs a painter in its implementation object before a drawing call.
 */
#include "graphics.h"
#include "graphics_p.h"
#include "formstream.h"
#include "imagecodec.h"
#include "pictureset.h"
#include "resources.h"
#include "streams.h"



#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qlx {

// ---- colours ---------------------------------------------------------------------------------

TColor ColorToRGB(TColor color)
{
    // All bits of clSystemColor must be set before the low byte counts as a system colour index.
    // Other values are plain colours and lose whatever stands above their low 24 bits.
    if ((color & clSystemColor) != clSystemColor)
        return color & 0xFFFFFF;
    // An index without a case of its own falls back to the button face grey, so an unknown system
    // colour still gives something to paint with.
    switch (color & 0xFF) {
    case 5: return clWhite;                  // window
    case 8: return clBlack;                  // window text
    case 15: return RGB(240, 240, 240);      // button face
    case 18: return clBlack;                 // button text
    default: return RGB(240, 240, 240);
    }
}

namespace {
// Both lookups below search from the front, so if two names ever shared a value, ColorToIdent
// would report the earlier one. ColorIdents lists the names in this order too.
const std::pair<const char*, TColor> ColorNames[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clWindow", clWindow}, {"clWindowText", clWindowText}, {"clBtnFace", clBtnFace},
    {"clBtnText", clBtnText}, {"clNone", clNone}, {"clDefault", clDefault}};
} // namespace

// Leaves color untouched when the name is unknown, so the caller must look at the result before
// using it.
bool IdentToColor(const String& ident, TColor& color)
{
    for (auto& [n, c] : ColorNames)
        if (ident == n) {
            color = c;
            return true;
        }
    return false;
}

const std::vector<String>& ColorIdents()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the reference.
    static const std::vector<String> names = [] {
        std::vector<String> out;
        for (auto& entry : ColorNames)
            out.push_back(entry.first);
        return out;
    }();
    return names;
}

// Compares the stored value, not the colour it resolves to: clWindow keeps its own name here
// although ColorToRGB turns it into white. A colour outside the table leaves ident as it was.
bool ColorToIdent(TColor color, String& ident)
{
    for (auto& [n, c] : ColorNames)
        if (color == c) {
            ident = n;
            return true;
        }
    return false;
}

// A system colour must be resolved before it is split, since its low byte is an index and not a
// red component. The result is opaque.
QColor ToQColor(TColor color)
{
    TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Alpha is dropped, and a system colour that went through ToQColor comes back as plain RGB, not as
// its index.
TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// ---- graphics objects ------------------------------------------------------------------------

TClass TGraphicsObject::StaticClass()
{
    // The static is made at first use, and its initializer calls the parent's StaticClass, so a
    // parent is ready before its child whatever order the program's files are initialized in. The
    // later calls return the same address.
    static const TClassInfo info{"TGraphicsObject", TPersistent::StaticClass()};
    return &info;
}
TClass TGraphicsObject::ClassType() const { return StaticClass(); }

// Runs the handler at once, on the caller's stack. The setters store their value first, so the
// handler already reads the new state.
void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

TClass TFont::StaticClass()
{
    // A font that is stored at all is stored whole.
    static const TClassInfo info{"TFont", TGraphicsObject::StaticClass(), {},
        PublishedTable<TPropInfo>({AlwaysStored(PublishedEnum<TFont, TFontCharset>("Charset",
                                                         {{"ANSI_CHARSET", ANSI_CHARSET},
                                                          {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                                          {"HANGEUL_CHARSET", HANGEUL_CHARSET}},
                                                         &TFont::Charset, &TFont::SetCharset)),
         AlwaysStored(PublishedColor("Color", &TFont::Color, &TFont::SetColor)),
         AlwaysStored(Published("Height", &TFont::Height, &TFont::SetHeight)),
         AlwaysStored(Published("Name", &TFont::Name, &TFont::SetName)),
         AlwaysStored(PublishedSet("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, &TFont::Style,
                                   &TFont::SetStyle))})};
    return &info;
}
TClass TFont::ClassType() const { return StaticClass(); }

TFont::TFont() : FName("Tahoma"), FHeight(-11) {}

void TFont::SetName(const String& value) { if (value != FName) { FName = value; Changed(); } }
// The range is checked before anything is stored, so a refused height leaves the font as it was
// and sends no notification.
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
// Heights are negative for a size in points: -11 at 96 pixels per inch is 11 * 72 / 96 = 8.25,
// reported as 8. A positive height therefore reports a negative size.
int TFont::Size() const { return int(std::lround(-FHeight * 72.0 / FPixelsPerInch)); }
void TFont::SetSize(int points)
{
    // Worked out in double and checked before the cast, so a huge point size cannot overflow an
    // int on the way to SetHeight. Size 8 at 96 pixels per inch gives 10.67, stored as -11, which
    // Size reads back as 8.
    double height = -std::round(points * double(FPixelsPerInch) / 72.0);
    if (std::abs(height) > MaxFontHeight)
        throw ERangeError("Font size " + std::to_string(points) + " is out of range (" + std::to_string(MaxFontHeight) +
                          " pixels at most, " + std::to_string(int(MaxFontHeight * 72.0 / FPixelsPerInch)) + " points at " +
                          std::to_string(FPixelsPerInch) + " pixels per inch)");
    SetHeight(int(height));
}
// Changes only how Size and SetSize convert: the pixel height stays and no notification is sent.
// Set it before SetSize, not after, for the points to be taken at the new density. The lower bound
// keeps Size from dividing by zero.
void TFont::SetPixelsPerInch(int value)
{
    if (value < 1 || value > 10000)
        throw ERangeError("Pixels per inch " + std::to_string(value) + " is out of range (1..10000)");
    FPixelsPerInch = value;
}
void TFont::SetColor(TColor value) { if (value != FColor) { FColor = value; Changed(); } }
void TFont::SetStyle(TFontStyles value) { if (value != FStyle) { FStyle = value; Changed(); } }
void TFont::SetCharset(TFontCharset value) { if (value != FCharset) { FCharset = value; Changed(); } }

// Copies the fields directly instead of through the setters, so the handler runs once, after the
// whole font is in place, even when nothing differed. FPixelsPerInch stays this font's own, so two
// fonts of one height may report different sizes. A null source fails the cast and goes to the
// base class.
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
        PublishedTable<TPropInfo>({PublishedColor("Color", &TPen::Color, &TPen::SetColor),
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
         Published("Width", &TPen::Width, &TPen::SetWidth)})};
    return &info;
}
TClass TPen::ClassType() const { return StaticClass(); }

void TPen::SetColor(TColor value) { if (value != FColor) { FColor = value; Changed(); } }
void TPen::SetStyle(TPenStyle value) { if (value != FStyle) { FStyle = value; Changed(); } }
void TPen::SetMode(TPenMode value) { if (value != FMode) { FMode = value; Changed(); } }
// Stored as given, zero and negative widths included; Rectangle raises it to at least one pixel
// when it draws.
void TPen::SetWidth(int value) { if (value != FWidth) { FWidth = value; Changed(); } }

// One notification for the four fields together: a handler that repaints must not see a pen half
// copied.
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
        PublishedTable<TPropInfo>({PublishedColor("Color", &TBrush::Color, &TBrush::SetColor),
         PublishedEnum<TBrush, TBrushStyle>("Style", {{"bsSolid", bsSolid}, {"bsClear", bsClear}},
                                            &TBrush::Style, &TBrush::SetStyle)})};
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
    // ReadData is overloaded, so the cast is needed to pick the version taking a pointer and a
    // size, which reads the block without first copying it into a vector.
    static const TClassInfo info{"TBitmap", TGraphicsObject::StaticClass(), {},
        PublishedTable<TPropInfo>({PublishedBinary("Data", static_cast<void (TBitmap::*)(const std::uint8_t*, std::size_t)>(&TBitmap::ReadData),
                         &TBitmap::WriteData)})};
    return &info;
}
TClass TBitmap::ClassType() const { return StaticClass(); }

namespace {

// Stands in for a missing picture, so that TBitmap::Image can return a reference without its
// callers testing for null. It is not deleted, so the reference stays valid while other statics
// are being destroyed.
const TBitmapImage& NoPicture()
{
    static const TBitmapImage* none = new TBitmapImage;
    return *none;
}

// ---- pictures shared by their bytes ----

thread_local TPictureBudget* gBudget = nullptr;

// Four lanes of multiply-and-mix over eight bytes each, so that they run side by side: only a key
// to find candidates by, every match is compared byte for byte.
std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
    // The size goes into the first lane, so inputs that differ only in length start from different
    // states.
    std::uint64_t h[4] = {K ^ size, K * 3, K * 5, K * 7};
    std::size_t i = 0;
    // Takes whole 32-byte blocks; the loop after the lanes are joined takes the rest byte by byte.
    // Of 40 bytes, 32 go through the lanes and 8 through the tail.
    for (; i + 32 <= size; i += 32)
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t v;
            // The data may start at any address, so the eight bytes are copied out rather than
            // read through a cast pointer. The value depends on the machine's byte order, so a key
            // means something only inside the running process.
            std::memcpy(&v, data + i + 8 * std::size_t(lane), 8);
            h[lane] = (h[lane] ^ v) * 0x100000001B3ull;
            h[lane] ^= h[lane] >> 29;
        }
    std::uint64_t out = h[0] ^ (h[1] * 31) ^ (h[2] * 131) ^ (h[3] * 1031);
    for (; i < size; ++i)
        out = (out ^ data[i]) * 0x100000001B3ull;
    return out ^ (out >> 32);
}

// The pointers are weak, so being listed keeps no picture alive. Several entries may stand under
// one key: different bytes can hash alike, and two threads may decode the same file at the same
// time and both list it. Lock guards the map.
struct TPictureList {
    std::mutex Lock;
    std::unordered_multimap<std::uint64_t, std::weak_ptr<const TBitmapImage>> Pictures;
};

TPictureList& Pictures()
{
    static TPictureList* list = new TPictureList; // outlives every bitmap freed at exit
    return *list;
}

// Rows.At of zero means File is the whole file and can be compared directly. Otherwise the pixel
// rows were left out of File and live only in the image, so the comparison has to go through
// SameBmpFile.
bool HoldsFile(const TBitmapImage& picture, const std::uint8_t* data, std::size_t size)
{
    if (picture.Rows.At == 0)
        return picture.File.size() == size && std::memcmp(picture.File.data(), data, size) == 0;
    return SameBmpFile(data, size, picture.File, picture.Rows, picture.Image);
}

// A listed picture of this key whose bytes are these: a set's only for a set, a single file's
// only for a file. Compared with the bytes it was met from in this read where they are known,
// else by holds. A set's bytes are kept as a copy where they do not last: comparing with its
// files again is slow.
template <class Holds>
std::shared_ptr<const TBitmapImage> ListedPicture(TPictureList& list, std::uint64_t key, const std::uint8_t* data,
                                                  std::size_t size, bool set, Holds holds)
{
    std::unique_lock<std::mutex> hold(list.Lock);
    auto [from, to] = list.Pictures.equal_range(key);
    for (auto it = from; it != to; ++it) {
        auto known = it->second.lock();
        // Passes over pictures already freed and those of the other kind: with set true a picture
        // without variants is skipped, with set false one that has them.
        if (!known || known->Variants.empty() == set)
            continue;
        std::size_t seenSize = 0;
        const std::uint8_t* seen = gBudget ? gBudget->SourceOf(known.get(), seenSize) : nullptr;
        if (seen ? seenSize == size && std::memcmp(seen, data, size) == 0 : holds(*known)) {
            // KeepSource may copy a whole file, and that need not hold up other threads waiting
            // for the list.
            hold.unlock();
            if (gBudget)
                gBudget->KeepSource(known, data, size, set);
            return known;
        }
    }
    return nullptr;
}

// The picture these bytes make, shared with every bitmap that loaded the same bytes and kept
// so that they can be written back.
std::shared_ptr<const TBitmapImage> PictureOfFile(const std::uint8_t* data, std::size_t size,
                                                  TDecodedImage (*decode)(const std::uint8_t*, std::size_t))
{
    // Inside a reader, the pictures just read come first: compared as they are, not hashed.
    if (gBudget)
        if (auto recent = gBudget->Recent(data, size))
            return recent;
    // Hashing reads the whole input, so it comes only after the recent pictures have been tried.
    const std::uint64_t key = HashBytes(data, size);
    TPictureList& list = Pictures();
    if (auto known = ListedPicture(list, key, data, size, false,
                                   [&](const TBitmapImage& p) { return HoldsFile(p, data, size); }))
        return known;
    // Decoded without holding the list's lock, so a large picture does not block other threads.
    // Bad data raises here, and a picture past the budget raises on the next line, both before
    // anything is listed.
    TDecodedImage decoded = decode(data, size);
    TPictureBudget::Charge(PictureCost(decoded.Image), std::int64_t(size));
    std::shared_ptr<TBitmapImage> picture(new TBitmapImage);
    picture->Image = std::move(decoded.Image);
    picture->Monochrome = decoded.Monochrome;
    // Where the split succeeds, the rows are not held twice: File keeps the rest and KeptFile
    // joins the two again. Otherwise File takes the bytes whole.
    if (!SplitBmpFile(data, size, picture->Image, picture->File, picture->Rows))
        picture->File.assign(data, data + size);
    // The destructor finds the list entry by Key and does nothing when Listed is false, so both
    // must be set before the picture enters the list.
    picture->Key = key;
    picture->Listed = true;
    // Rows of 24 and 32 bits are slow to make again for a comparison: their bytes are copied
    // where they do not last; the others compare as kept.
    if (gBudget)
        gBudget->KeepSource(picture, data, size, picture->Rows.Bpp >= 24);
    std::lock_guard<std::mutex> hold(list.Lock);
    list.Pictures.emplace(key, picture);
    return picture;
}

// A null image gives a null pointer, so an emptied bitmap holds no picture at all. The picture
// made here has no file bytes and is not listed, so it is not found by its content, and WriteData
// has to encode it.
std::shared_ptr<const TBitmapImage> PictureOf(TDecodedImage&& decoded)
{
    if (decoded.Image.isNull())
        return nullptr;
    auto picture = std::make_shared<TBitmapImage>();
    picture->Image = std::move(decoded.Image);
    picture->Monochrome = decoded.Monochrome;
    return picture;
}

// A picture of its own for a bitmap about to change its variants: the same pixels, shared by
// Qt, the same file, the same variants.
std::shared_ptr<TBitmapImage> CopyOf(const TBitmapImage& source)
{
    // Key and Listed are not copied: the copy is about to differ from the bytes the source was
    // listed under, so it must not be found by them.
    auto copy = std::make_shared<TBitmapImage>();
    copy->Image = source.Image;
    copy->Monochrome = source.Monochrome;
    copy->File = source.File;
    copy->Rows = source.Rows;
    // A picture owns its variant bitmaps alone, so each needs a new TBitmap. Assign shares the
    // pictures inside them, so no pixels are copied.
    for (const TBitmapVariant& v : source.Variants) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(v.Bitmap.get());
        copy->Variants.push_back({v.Scale, std::move(bitmap)});
    }
    return copy;
}

} // namespace

// By now the last strong reference is gone, so this picture's own entry counts as expired. The
// loop clears every expired entry under the key, which may include another picture whose
// destructor is still waiting for the lock; that one then finds nothing left to erase.
TBitmapImage::~TBitmapImage()
{
    if (!Listed)
        return;
    TPictureList& list = Pictures();
    std::lock_guard<std::mutex> hold(list.Lock);
    auto [from, to] = list.Pictures.equal_range(Key);
    for (auto it = from; it != to;)
        it = it->second.expired() ? list.Pictures.erase(it) : std::next(it);
}

// Entries already expired but not yet removed by their destructor are left out of the count.
std::size_t ListedPictures()
{
    TPictureList& list = Pictures();
    std::lock_guard<std::mutex> hold(list.Lock);
    std::size_t n = 0;
    for (auto& [key, picture] : list.Pictures)
        n += !picture.expired();
    return n;
}

// Counts the decoded pixels and the forms DrawableImage may add, at 4 bytes a pixel. A 100 x 100
// RGB32 image costs 40000 bytes, nothing for the opaque form, which shares its pixels, and 40000
// for the see-through form: 80000. An ARGB32 image of that size also costs 80000, as it has a
// single drawn form. The products are 64-bit, so large sizes do not wrap.
std::int64_t PictureCost(const QImage& image)
{
    const std::int64_t pixels = std::int64_t(image.width()) * image.height();
    const bool drawnAsIs = image.format() == QImage::Format_RGB32;
    // Without alpha, bitmaps sharing the picture may draw it opaque and see-through: two forms.
    const std::int64_t seeThrough = image.hasAlphaChannel() ? 0 : 4 * pixels;
    return std::int64_t(image.sizeInBytes()) + (drawnAsIs ? 0 : 4 * pixels) + seeThrough;
}

// Only the outermost budget on a thread takes effect. One made while another is active is not
// installed, so its pool goes unused and charges fall on the outer one.
TPictureBudget::TPictureBudget(std::int64_t pool) : FOuter(gBudget), FLeft(pool)
{
    if (!gBudget)
        gBudget = this;
}

// A nested budget was not installed, so its end changes nothing; only the installed one clears the
// thread's pointer.
TPictureBudget::~TPictureBudget()
{
    if (gBudget == this)
        gBudget = FOuter;
}

// The caller promises that these bytes stay in place and unchanged while the budget compares with
// them. KeepSource then records pointers into them instead of copies. Null data withdraws the
// promise for pictures met later.
void TPictureBudget::SetLastingBytes(const std::uint8_t* data, std::size_t size)
{
    FLasting = data;
    FLastingSize = data ? size : 0;
}

std::shared_ptr<const TBitmapImage> TPictureBudget::Recent(const std::uint8_t* data, std::size_t size)
{
    // Moves entry i to the front and keeps the order of the others: using the third of a, b, c, d
    // gives c, a, b, d. The entry least recently used thus ends up last, where KeepSource drops
    // it.
    auto use = [&](std::size_t i) {
        std::rotate(FRecent.begin(), FRecent.begin() + std::ptrdiff_t(i), FRecent.begin() + std::ptrdiff_t(i) + 1);
        return FRecent.front()->Picture;
    };
    // Proven equal on the prover's threads already: these bytes need not be read here.
    if (FProver && !FRecent.empty()) {
        const TBlockProver::TPlace place = FProver->Locate(data, size);
        if (FProver->Proven(place))
            for (std::size_t i = 0; i < FRecent.size(); ++i)
                if (FRecent[i]->Size == size && FProver->SameBytes(FRecent[i]->Place, place))
                    return use(i);
    }
    // Reached also when the prover has no answer, so its silence costs time but misses no match.
    // Sizes are compared first, which spares most of the byte comparisons.
    for (std::size_t i = 0; i < FRecent.size(); ++i) {
        const TSource& source = *FRecent[i];
        if (source.Size == size && std::memcmp(source.At, data, size) == 0)
            return use(i);
    }
    return nullptr;
}

// Leaves size untouched when the picture is not known, so size counts only when the result is not
// null.
const std::uint8_t* TPictureBudget::SourceOf(const TBitmapImage* picture, std::size_t& size) const
{
    auto it = FSources.find(picture);
    if (it == FSources.end())
        return nullptr;
    size = it->second.Size;
    return it->second.At;
}

void TPictureBudget::KeepSource(std::shared_ptr<const TBitmapImage> picture, const std::uint8_t* data, std::size_t size,
                                bool copy)
{
    const auto at = reinterpret_cast<std::uintptr_t>(data), from = reinterpret_cast<std::uintptr_t>(FLasting);
    // The addresses are compared as integers because data may belong to another buffer, and each
    // subtraction is made only once it cannot wrap. With 1000 lasting bytes, 200 bytes at offset
    // 900 are refused, since only 100 remain from there.
    const bool lasting = FLasting && at >= from && at - from <= FLastingSize && size <= FLastingSize - (at - from);
    if (!lasting && !copy)
        return;
    const TBitmapImage* key = picture.get();
    // Keyed by the picture's address. The entry also holds a strong reference, so that address
    // cannot pass to another picture while the entry stands. A picture met again keeps the bytes
    // recorded first.
    auto [it, made] = FSources.try_emplace(key);
    TSource& source = it->second;
    if (made) {
        source.Picture = std::move(picture);
        if (lasting) {
            source.At = data;
            if (FProver)
                source.Place = FProver->Locate(data, size);
        } else {
            // The caller's bytes may be gone after this call, so At has to point into the entry's
            // own copy.
            source.Copy.assign(data, data + size);
            source.At = source.Copy.data();
        }
        source.Size = size;
    }
    // FRecent holds pointers to the entries in FSources, so an entry must not move or be erased
    // while it is listed there. Dropping the last one only shortens the search: its source stays
    // known to SourceOf.
    auto seen = std::find(FRecent.begin(), FRecent.end(), &source);
    if (seen == FRecent.end()) {
        if (FRecent.size() == RecentPictures)
            FRecent.pop_back();
        FRecent.insert(FRecent.begin(), &source);
    } else {
        std::rotate(FRecent.begin(), seen, seen + 1);
    }
}

// A nested budget reports what is left in the active one, since that is where charges go. With
// none active on the calling thread it reports its own pool.
std::int64_t TPictureBudget::Left() const { return gBudget == this ? FLeft : gBudget ? gBudget->FLeft : FLeft; }

// Each file byte pays for a fixed number of picture bytes, and only the excess comes out of the
// pool: a cost of 5000 against an allowance of 4000 takes 1000. Using up the pool exactly is
// allowed, and a refused charge takes nothing. Without a budget on this thread there is no limit.
// A picture found already loaded is not decoded again, so it is not charged either.
void TPictureBudget::Charge(std::int64_t cost, std::int64_t fileBytes)
{
    if (!gBudget)
        return;
    const std::int64_t beyond = cost - PictureBytesPerByte * fileBytes;
    if (beyond <= 0)
        return;
    if (beyond > gBudget->FLeft)
        throw EInvalidGraphic("Bitmap too large for its data: " + std::to_string(cost) + " bytes decoded and drawn from " +
                              std::to_string(fileBytes) + " bytes, past what the pictures of one description may take (" +
                              std::to_string(PictureBytesPerByte) + " bytes a byte, and " +
                              std::to_string(gBudget->FLeft) + " bytes more left of the pool)");
    gBudget->FLeft -= beyond;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

const TBitmapImage& TBitmap::Image() const { return FImage ? *FImage : NoPicture(); }

bool TBitmap::Empty() const { return !FImage || FImage->Image.isNull(); }
int TBitmap::Width() const { return FImage ? FImage->Image.width() : 0; }
int TBitmap::Height() const { return FImage ? FImage->Image.height() : 0; }
bool TBitmap::HasAlpha() const { return FImage && FImage->Image.hasAlphaChannel(); }

void TBitmap::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    Changed();
}

// An explicit colour wins only in fixed mode. Otherwise an empty bitmap has no key, a monochrome
// one uses white, and the rest use the bottom-left pixel, which in a 16 x 16 bitmap is Pixel(0,
// 15).
TColor TBitmap::TransparentColor() const
{
    if (TransparentMode() == tmFixed && FTransparentColor != clDefault)
        return FTransparentColor;
    if (Empty())
        return clDefault;
    if (FImage->Monochrome)
        return clWhite;
    return Pixel(0, Height() - 1);
}

// Colour and mode move together: clDefault returns the bitmap to automatic mode, another colour
// fixes it.
void TBitmap::SetTransparentColor(TColor value)
{
    if (value == FTransparentColor)
        return;
    FTransparentColor = value;
    FTransparentMode = value == clDefault ? tmAuto : tmFixed;
    Changed();
}

// Switching to fixed mode without a colour freezes the one automatic mode gives at this moment, so
// later pictures keep that key. On an empty bitmap the colour stays clDefault, and
// TransparentColor goes on deriving it from the picture.
void TBitmap::SetTransparentMode(TTransparentMode value)
{
    if (value == TransparentMode())
        return;
    if (value == tmAuto)
        FTransparentColor = clDefault;
    else if (FTransparentColor == clDefault)
        FTransparentColor = TransparentColor();
    FTransparentMode = std::uint8_t(value);
    Changed();
}

// Out-of-range positions give clNone, and so does every position of an empty bitmap, whose width
// and height are 0. Alpha is not reported.
TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return clNone;
    return FromQColor(QColor::fromRgb(FImage->Image.pixel(x, y)));
}

const QImage& DrawableImage(const TBitmap& bitmap) { return DrawableImage(bitmap, bitmap); }

// Takes the pixels from one bitmap and the transparency from the other. Draw needs this for a
// sharper variant, which must be keyed by the settings of the bitmap it stands for.
const QImage& DrawableImage(const TBitmap& bitmap, const TBitmap& keyFrom)
{
    const bool transparent = keyFrom.Transparent();
    return DrawableImage(bitmap.Image(), transparent, transparent ? keyFrom.TransparentColor() : clNone);
}

// Returns a reference into a small ring of converted forms kept in the picture, so bitmaps sharing
// the picture share the conversions too. The reference lasts until later requests for other forms
// come round to the same slot, so use it at once and do not store it.
const QImage& DrawableImage(const TBitmapImage& img, bool transparent, TColor key)
{
    const bool alpha = img.Image.hasAlphaChannel();
    const bool masked = !alpha && transparent;
    // Without a mask the key has no effect, so it is set to one fixed value; otherwise the same
    // opaque form would be cached once for each key.
    if (!masked)
        key = clNone;
    for (const TDrawnForm& d : img.Drawn)
        if (d.Valid && d.Masked == masked && d.Key == key)
            return d.Image;
    TDrawnForm& d = img.Drawn[img.NextDrawn];
    img.NextDrawn = std::uint8_t((img.NextDrawn + 1) % std::size(img.Drawn));
    // Cleared before converting, so that a conversion that raises cannot leave the slot marked
    // valid with a mismatched image.
    d.Valid = false;
    if (alpha) {
        d.Image = img.Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else if (!masked) {
        // An RGB32 image is drawn as it is: the copy shares its pixels.
        d.Image = img.Image.convertToFormat(QImage::Format_RGB32);
    } else {
        // The source has no alpha here, so its pixels are opaque and premultiplying leaves their
        // colours exact for the comparison with the key. Zero is the fully transparent pixel of
        // this format.
        d.Image = img.Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRgb keyRgb = ToQColor(key).rgb() & 0xFFFFFF;
        for (int row = 0; row < d.Image.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(d.Image.scanLine(row));
            for (int col = 0; col < d.Image.width(); ++col)
                if ((line[col] & 0xFFFFFF) == keyRgb)
                    line[col] = 0;
        }
    }
    d.Valid = true;
    d.Masked = masked;
    d.Key = key;
    return d.Image;
}

void TBitmap::ImageChanged() { Changed(); }

namespace {

// Prints 2 as "2" and 1.5 as "1.5", where std::to_string would add six decimals.
String FormatScale(double scale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", scale);
    return text;
}

} // namespace

void TBitmap::Assign(const TPersistent* source)
{
    // Null empties the bitmap but keeps its transparency settings. ReadData uses this for an empty
    // block.
    if (!source) {
        FImage.reset();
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
    // The picture is shared, variants and file with it, until either bitmap changes its own.
    FImage = b->FImage;
    FTransparent = b->FTransparent;
    FTransparentColor = b->FTransparentColor;
    FTransparentMode = b->FTransparentMode;
    ImageChanged();
}

// Does not notify, unlike SetImage: PictureOfSet uses it to fill a variant that nobody else holds
// yet.
void TBitmapAccess::SetPicture(TBitmap& bitmap, std::shared_ptr<const TBitmapImage> picture)
{
    bitmap.FImage = std::move(picture);
}

void TBitmapAccess::SetImage(TBitmap& bitmap, const QImage& image)
{
    if (!image.isNull())
        CheckBitmapSize(image.width(), image.height());
    bitmap.FImage = PictureOf({image, false});
    bitmap.ImageChanged();
}

// Starts afresh: the old pixels, variants and kept file go, and the new area is white. If either
// side is 0 the image stays null and the bitmap becomes empty.
void TBitmap::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    CheckBitmapSize(width, height);
    QImage image;
    if (width && height) {
        image = QImage(width, height, QImage::Format_RGB32);
        if (image.isNull())
            throw EInvalidGraphic("Out of memory for a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap");
        image.fill(Qt::white);
    }
    FImage = PictureOf({image, false});
    ImageChanged();
}

void TBitmap::LoadFromBmp(const std::uint8_t* data, std::size_t size)
{
    // Shared pictures are found by their bytes alone, and LoadFromData shares PNG files too:
    // bytes that are no Windows bitmap file are refused before they can find one.
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        DecodeBmp(data, size);
    // PictureOfFile raises on bad data before the assignment, so a failed load leaves the old
    // picture in place.
    FImage = PictureOfFile(data, size, &DecodeBmp);
    ImageChanged();
}

void TBitmap::LoadFromData(const std::uint8_t* data, std::size_t size)
{
    FImage = PictureOfFile(data, size, &DecodePicture);
    ImageChanged();
}

// An empty result means there is no original file to give back, as for a picture made in memory,
// and tells WriteData to encode one.
std::vector<std::uint8_t> TBitmap::KeptFile() const
{
    if (!FImage || FImage->File.empty())
        return {};
    return FImage->Rows.At ? JoinBmpFile(FImage->File, FImage->Rows, FImage->Image) : FImage->File;
}

// SetVariant limits a bitmap by the first constant and a picture set is limited by the second.
// They must agree, or a bitmap could hold more variants than WriteData can store.
static_assert(std::size_t(TBitmap::MaxVariants) == PictureSetMaxVariants);

namespace {

// A variant's size is the base size times its scale; Qt's files round, some tools truncate.
void CheckVariantSize(double scale, int width, int height, int baseWidth, int baseHeight)
{
    // One pixel of difference is allowed either way. A base width of 15 at scale 1.5 is 22.5, so
    // 22 and 23 both pass and 24 is refused.
    const double w = baseWidth * scale, h = baseHeight * scale;
    if (std::abs(width - w) > 1.0 || std::abs(height - h) > 1.0)
        throw EInvalidGraphic("Bitmap variant at scale " + FormatScale(scale) + " is " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels, not " + std::to_string(int(std::lround(w))) + " x " +
                              std::to_string(int(std::lround(h))) + " (" + std::to_string(baseWidth) + " x " +
                              std::to_string(baseHeight) + " times " + FormatScale(scale) + ")");
}

// Whether a picture made from a set holds these entries: the same scales, the same files.
bool HoldsSet(const TBitmapImage& picture, const std::vector<TPictureSetEntry>& entries)
{
    // Entry 0 is the base picture, so the variants number one fewer than the entries, and variant
    // i - 1 answers to entry i. The order counts as well as the content.
    if (picture.Variants.size() + 1 != entries.size() || !HoldsFile(picture, entries[0].Data, entries[0].Size))
        return false;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const TBitmapVariant& v = picture.Variants[i - 1];
        if (v.Scale != entries[i].Scale || !HoldsFile(v.Bitmap->Image(), entries[i].Data, entries[i].Size))
            return false;
    }
    return true;
}

// A picture and its sharper copies from a picture set, each file kept for writing back; all
// decoded before anything is given out. Shared by the set's bytes as a single file is, so that a
// form of many bitmaps of one set draws it once.
std::shared_ptr<const TBitmapImage> PictureOfSet(const std::uint8_t* data, std::size_t size)
{
    if (gBudget)
        if (auto recent = gBudget->Recent(data, size))
            return recent;
    const std::vector<TPictureSetEntry> entries = SplitPictureSet(data, size);
    const std::uint64_t key = HashBytes(data, size);
    TPictureList& list = Pictures();
    if (auto known = ListedPicture(list, key, data, size, true,
                                   [&](const TBitmapImage& p) { return HoldsSet(p, entries); }))
        return known;
    auto decoded = [](const TPictureSetEntry& e) {
        try {
            // Going through PictureOfFile, each file of the set is shared and charged to the
            // budget on its own, even when other sets hold the same file.
            return PictureOfFile(e.Data, e.Size, &DecodePicture);
        } catch (EInvalidGraphic& error) {
            // The error is caught by reference, so the bare throw passes on the same exception
            // with its longer message. The base picture's error stays as it is.
            if (e.Scale != 1.0)
                error.SetMessage(error.Message() + " (the picture set's copy at scale " + FormatScale(e.Scale) + ")");
            throw;
        }
    };
    const auto base = decoded(entries[0]);
    // The variants belong to the picture: this one is the set's own, the base's file with it.
    std::shared_ptr<TBitmapImage> picture = CopyOf(*base);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        auto variant = decoded(entries[i]);
        // A copy of the wrong size raises here, before the set's picture is listed or given out;
        // no bitmap gets half a set.
        CheckVariantSize(entries[i].Scale, variant->Image.width(), variant->Image.height(), base->Image.width(),
                         base->Image.height());
        auto bitmap = std::make_unique<TBitmap>();
        TBitmapAccess::SetPicture(*bitmap, std::move(variant));
        picture->Variants.push_back({entries[i].Scale, std::move(bitmap)});
    }
    picture->Key = key;
    picture->Listed = true;
    if (gBudget)
        gBudget->KeepSource(picture, data, size, true);
    std::lock_guard<std::mutex> hold(list.Lock);
    list.Pictures.emplace(key, picture);
    return picture;
}

} // namespace

std::vector<std::uint8_t> TBitmap::WriteData() const
{
    if (Empty())
        return {};
    std::vector<std::uint8_t> file = KeptFile();
    // A picture made in memory: 24 bits as it always was, unless that would drop its alpha.
    if (file.empty())
        file = FImage->Image.hasAlphaChannel() ? EncodeBmpWithAlpha(FImage->Image) : EncodeBmp(FImage->Image);
    if (!FImage->Variants.empty()) {
        // The sharper copies as their own files, or as PNG, which keeps their alpha.
        std::vector<std::vector<std::uint8_t>> files;
        // The entries only point into file and files, so those buffers must stay as they are until
        // MakePictureSet has returned; file is replaced only with its result.
        std::vector<TPictureSetEntry> entries{{1.0, file.data(), file.size()}};
        files.reserve(FImage->Variants.size());
        for (const TBitmapVariant& v : FImage->Variants) {
            files.push_back(v.Bitmap->KeptFile());
            if (files.back().empty())
                files.back() = EncodePng(v.Bitmap->Image().Image);
            entries.push_back({v.Scale, files.back().data(), files.back().size()});
        }
        file = MakePictureSet(entries);
    }
    std::vector<std::uint8_t> block;
    block.reserve(file.size() + 4);
    // The byte count goes first, lowest byte first: a file of 300 bytes starts with 44, 1, 0, 0.
    // ReadData checks it against what follows.
    for (int i = 0; i < 4; ++i)
        block.push_back(std::uint8_t(file.size() >> (8 * i)));
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

void TBitmap::ReadData(const std::vector<std::uint8_t>& block)
{
    ReadData(block.data(), block.size());
}

void TBitmap::ReadData(const std::uint8_t* block, std::size_t size)
{
    // What an empty bitmap writes ("{}"), so that a designer's reset reads back.
    if (size == 0) {
        Assign(nullptr);
        return;
    }
    if (size < 4)
        throw EInvalidGraphic("Invalid bitmap: the data block has no byte count");
    // The top byte is widened to unsigned before the shift, because shifting a value of 128 or
    // more by 24 would not fit a signed int.
    std::uint32_t count = std::uint32_t(block[0] | (block[1] << 8) | (block[2] << 16) | (std::uint32_t(block[3]) << 24));
    // The count must match exactly: a block of 10 bytes has to say 6. This also guarantees that
    // the count handed on below stays within the block.
    if (count != size - 4)
        throw EInvalidGraphic("Invalid bitmap: the byte count " + std::to_string(count) + " does not match the " +
                              std::to_string(size - 4) + " bytes that follow it");
    if (IsPictureSet(block + 4, count)) {
        FImage = PictureOfSet(block + 4, count);
        ImageChanged();
        return;
    }
    LoadFromData(block + 4, count);
}

namespace {

std::vector<std::uint8_t> ReadRest(TStream& stream)
{
    // Refuses an oversized file before reading it. The limit goes to ReadToEnd as well, so the
    // read itself is bounded and does not rest on the reported size alone.
    const std::int64_t left = stream.Size() - stream.Position();
    if (left > TBitmap::MaxFileBytes)
        throw EInvalidGraphic("Bitmap file too large: " + std::to_string(left) + " bytes (limit " +
                              std::to_string(TBitmap::MaxFileBytes) + ")");
    return ReadToEnd(stream, TBitmap::MaxFileBytes);
}

// The picture of a file's bytes, kept for writing back as LoadFromData keeps them.
std::shared_ptr<const TBitmapImage> PictureOfNamedFile(const String& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    std::vector<std::uint8_t> bytes = ReadRest(file);
    // The decoder sees only bytes, so the file's name is added here. LoadFromFile reads several
    // files in one call, and the message has to tell which one failed.
    try {
        return PictureOfFile(bytes.data(), bytes.size(), &DecodePicture);
    } catch (EInvalidGraphic& e) {
        e.SetMessage(e.Message() + " (\"" + fileName + "\")");
        throw;
    }
}

} // namespace

// The file is kept as LoadFromFile keeps it: written into a description, it comes back byte for
// byte, alpha and all.
void TBitmap::LoadFromStream(TStream& stream)
{
    // A stream in memory is decoded where it lies, without a copy.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        // A position past the end is pulled back to it; otherwise the remaining size would be
        // negative and turn into a huge unsigned count.
        const std::int64_t at = std::min(memory->Position(), memory->Size());
        auto picture = PictureOfFile(memory->Memory() + at, std::size_t(memory->Size() - at), &DecodePicture);
        // Moved only after decoding succeeds, so a failed load leaves the stream where it stood.
        memory->Seek(0, soEnd);
        FImage = std::move(picture);
        ImageChanged();
        return;
    }
    std::vector<std::uint8_t> bytes = ReadRest(stream);
    FImage = PictureOfFile(bytes.data(), bytes.size(), &DecodePicture);
    ImageChanged();
}

void TBitmap::LoadFromResourceName(const String& name)
{
    TResourceData data = FindResource(name);
    FImage = PictureOfFile(data.data(), data.size(), &DecodePicture);
    ImageChanged();
}

// Expects rows from top to bottom with the bytes in the order red, green, blue and, for plRGBA,
// alpha. A stride of 0 means the rows follow each other without gaps. The pixels are copied, so
// the caller's buffer is free again on return.
void TBitmap::LoadFromPixels(int width, int height, TPixelLayout layout, const std::uint8_t* pixels,
                             std::size_t size, std::size_t stride)
{
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    CheckBitmapSize(width, height);
    const std::size_t row = std::size_t(width) * (layout == plRGBA ? 4 : 3);
    if (stride == 0)
        stride = row;
    if (stride < row)
        throw EInvalidGraphic("Pixel rows of " + std::to_string(stride) + " bytes are too short for " +
                              std::to_string(width) + " pixels");
    // The rows before the last cannot take more than the bytes there are: checked by division,
    // since stride * (height - 1) wraps for a stride near SIZE_MAX.
    const std::size_t given = pixels ? size : 0;
    // The last row needs only its pixels, not the padding after them. For 10 x 4 pixels of 3 bytes
    // in rows of 32, that is 3 * 32 + 30 = 126 bytes: (126 - 30) / 3 gives 32 and passes, while
    // 125 bytes give 31 and are refused.
    const std::size_t gaps = std::size_t(height - 1);
    if (given < row || (gaps > 0 && stride > (given - row) / gaps))
        throw EInvalidGraphic("Pixels of a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap in rows of " +
                              std::to_string(stride) + " bytes need more than the " + std::to_string(given) + " bytes given");
    QImage image(width, height, layout == plRGBA ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw EInvalidGraphic("Out of memory for a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap");
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + stride * std::size_t(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += layout == plRGBA ? 4 : 3)
            out[x] = layout == plRGBA ? qRgba(in[0], in[1], in[2], in[3]) : qRgb(in[0], in[1], in[2]);
    }
    FImage = PictureOf({image, false});
    ImageChanged();
}

void TBitmap::LoadFromFile(const String& fileName)
{
    // Each file kept as read: written into a description, they come back byte for byte.
    const auto base = PictureOfNamedFile(fileName);
    std::vector<TBitmapVariant> variants;
    // A sharper copy that is not there is skipped, but one that exists and is damaged or of the
    // wrong size fails the whole load. FImage is set only after the loop, so the bitmap then keeps
    // its old picture. Counting upwards leaves the variants in ascending scale, as VariantFor
    // needs them.
    for (int scale = 2; scale <= 4; ++scale) {
        const String name = SharperFileName(fileName, scale);
        std::error_code error;
        if (!std::filesystem::is_regular_file(name, error))
            continue;
        auto decoded = PictureOfNamedFile(name);
        CheckVariantSize(scale, decoded->Image.width(), decoded->Image.height(), base->Image.width(), base->Image.height());
        auto variant = std::make_unique<TBitmap>();
        variant->FImage = std::move(decoded);
        variants.push_back({double(scale), std::move(variant)});
    }
    if (variants.empty()) {
        FImage = base;
    } else {
        // The variants belong to the picture: this one is the file's own, its bytes with it.
        std::shared_ptr<TBitmapImage> picture = CopyOf(*base);
        picture->Variants = std::move(variants);
        FImage = std::move(picture);
    }
    ImageChanged();
}

// Writes the base picture alone, newly encoded as a bitmap file: the variants and the kept
// original are not used.
void TBitmap::SaveToStream(TStream& stream) const
{
    if (Empty())
        throw EInvalidGraphic("Cannot save an empty bitmap");
    std::vector<std::uint8_t> bytes = EncodeBmp(FImage->Image);
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

void TBitmap::SaveToFile(const String& fileName) const
{
    // Encoded in memory first: a file that cannot be written then fails with the system's reason,
    // and the file it was to replace stays as it was.
    const std::vector<std::uint8_t> bytes = FileBytes(fileName);
    SaveFileBytes(fileName, bytes.data(), bytes.size());
}

// Picks the format from the extension, in either case of letters. A name without a dot gives an
// empty extension and is refused, as is one whose last dot stands in a folder name: "a.b/c" yields
// ".b/c".
std::vector<std::uint8_t> TBitmap::FileBytes(const String& fileName) const
{
    if (Empty())
        throw EInvalidGraphic("Cannot save an empty bitmap to \"" + fileName + "\"");
    const auto dot = fileName.find_last_of('.');
    String extension = dot == String::npos ? String() : fileName.substr(dot);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // plain char can give for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension != ".bmp" && extension != ".png")
        throw EInvalidGraphic("Cannot save a bitmap as \"" + fileName + "\": the name must end in .bmp or .png");
    return extension == ".bmp" ? EncodeBmp(FImage->Image) : EncodePng(FImage->Image);
}

int TBitmap::VariantCount() const { return FImage ? int(FImage->Variants.size()) : 0; }

namespace {

const TBitmapVariant& VariantAt(const TBitmapImage& img, int index)
{
    if (index < 0 || index >= int(img.Variants.size()))
        throw EInvalidOperation("Bitmap variant index " + std::to_string(index) + " out of range (" +
                                std::to_string(img.Variants.size()) + " variants)");
    return img.Variants[std::size_t(index)];
}

} // namespace

double TBitmap::VariantScale(int index) const { return VariantAt(Image(), index).Scale; }
const TBitmap& TBitmap::Variant(int index) const { return *VariantAt(Image(), index).Bitmap; }

void TBitmap::SetVariant(double scale, const TBitmap& source)
{
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(scale > 1.0 && scale <= 8.0))
        throw EInvalidOperation("Invalid bitmap variant scale " + FormatScale(scale) + " (it must be above 1, at most 8)");
    if (Empty())
        throw EInvalidOperation("Cannot give an empty bitmap a variant");
    if (source.Empty())
        throw EInvalidGraphic("A bitmap variant cannot be empty");
    CheckVariantSize(scale, source.Width(), source.Height(), Width(), Height());
    // As many as a description's picture data holds.
    const auto& held = FImage->Variants;
    // A full bitmap still accepts a scale it already has, since that replaces a variant and adds
    // none.
    if (held.size() >= std::size_t(MaxVariants) &&
        std::none_of(held.begin(), held.end(), [&](const TBitmapVariant& v) { return v.Scale == scale; }))
        throw EInvalidOperation("A bitmap holds at most " + std::to_string(MaxVariants) + " variants");
    auto copy = std::make_unique<TBitmap>();
    // Takes only the pixels of the source; its file, variants and transparency settings stay
    // behind, so WriteData stores this copy as PNG.
    copy->FImage = PictureOf({source.Image().Image, false});
    // Variants belong to the picture, which other bitmaps may share: this one takes its own.
    std::shared_ptr<TBitmapImage> picture = CopyOf(*FImage);
    auto& variants = picture->Variants;
    // Finds the first variant not below the new scale, which is either the one to replace or the
    // place to insert. Adding 3 to variants 2 and 4 puts it before 4, so the list stays ascending.
    auto at = std::find_if(variants.begin(), variants.end(), [&](const TBitmapVariant& v) { return v.Scale >= scale; });
    if (at != variants.end() && at->Scale == scale)
        at->Bitmap = std::move(copy);
    else
        variants.insert(at, {scale, std::move(copy)});
    FImage = std::move(picture);
    Changed();
}

// Other bitmaps may share the picture, so the variants are removed from a copy. The base keeps its
// file, and nothing is signalled when there was nothing to remove.
void TBitmap::ClearVariants()
{
    if (!FImage || FImage->Variants.empty())
        return;
    std::shared_ptr<TBitmapImage> picture = CopyOf(*FImage);
    picture->Variants.clear();
    FImage = std::move(picture);
    Changed();
}

// Relies on ascending scales: it returns the first variant at least as dense as the surface, else
// the densest. With variants 2 and 3, a ratio of 1.25 gives 2, 2.5 gives 3 and 4 also gives 3. A
// ratio of 1 or less, or NaN, gives the bitmap itself. The reference belongs to this bitmap's
// picture and may die when that is replaced.
const TBitmap& TBitmap::VariantFor(double devicePixelRatio) const
{
    const auto& variants = Image().Variants;
    if (variants.empty() || !(devicePixelRatio > 1.0))
        return *this;
    for (auto& v : variants)
        if (v.Scale >= devicePixelRatio)
            return *v.Bitmap;
    return *variants.back().Bitmap;
}

// ---- canvas ----------------------------------------------------------------------------------

TClass TCanvas::StaticClass()
{
    static const TClassInfo info{"TCanvas", TPersistent::StaticClass()};
    return &info;
}
TClass TCanvas::ClassType() const { return StaticClass(); }

TCanvas::TCanvas() : FImpl(std::make_unique<TCanvasImpl>()) {}

// Made on first use, even through a const canvas, so a canvas that only draws bitmaps creates no
// pen, brush or font. The canvas owns the object, and the pointer lasts as long as the canvas
// does.
TPen* TCanvas::Pen() const
{
    if (!FPen)
        FPen = std::make_unique<TPen>();
    return FPen.get();
}

TBrush* TCanvas::Brush() const
{
    if (!FBrush)
        FBrush = std::make_unique<TBrush>();
    return FBrush.get();
}

TFont* TCanvas::Font() const
{
    if (!FFont)
        FFont = std::make_unique<TFont>();
    return FFont.get();
}

TCanvas::~TCanvas() = default;

bool TCanvas::HandleAllocated() const { return FImpl->Painter != nullptr; }

namespace {

// The drawing methods call this before looking at their arguments, so drawing without a painter
// fails even when there would be nothing to draw. Measuring text does not need a painter.
QPainter& RequirePainter(const TCanvasImpl& impl)
{
    if (!impl.Painter)
        throw EInvalidOperation("Canvas does not allow drawing");
    return *impl.Painter;
}

// How many device pixels one layout pixel covers on the painter's surface: the screen's ratio
// and any scaling the painter itself applies.
double DevicePixelsPerPixel(const QPainter& p)
{
    const QTransform t = p.deviceTransform();
    // Unrotated, as nearly always, the scale itself; std::hypot would be the program's only
    // reason to fault in libm's constant tables at start-up.
    if (t.m12() == 0)
        return std::abs(t.m11());
    return std::sqrt(t.m11() * t.m11() + t.m12() * t.m12());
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
    // pmCopy comes here: it simply paints over what is there.
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// On and off runs of the platform's cosmetic dash styles, in pixels.
struct TDashPattern { int Runs[6]; int Count; };

// The runs alternate, starting with an on run, and the dashed styles have an even count, so an
// even run index means drawing even after wrapping round. The default has a single run, index 0,
// and so draws without gaps.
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
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // On a high-density surface a bitmap is scaled by nearest neighbour, never smoothed, whatever
    // hints the painter came with; a sharper variant, where there is one, takes its place.
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    if (smooth)
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The variant is squeezed into the original's layout size: on a surface of ratio 2, a 32 x 32
    // variant of a 16 x 16 bitmap covers 32 x 32 device pixels, one for one.
    const TBitmap& shown = graphic->VariantFor(DevicePixelsPerPixel(p));
    if (&shown == graphic)
        p.drawImage(QPoint(x, y), DrawableImage(*graphic));
    else
        p.drawImage(QRect(x, y, graphic->Width(), graphic->Height()), DrawableImage(shown, *graphic));
    if (smooth)
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// The right and bottom edges are excluded: from 0, 0 to 10, 5 the fill covers columns 0 to 9 and
// rows 0 to 4. Reversed corners draw nothing here, whereas Rectangle swaps them.
void TCanvas::FillRect(int x1, int y1, int x2, int y2)
{
    QPainter& p = RequirePainter(*FImpl);
    if (Brush()->Style() == bsClear || x2 <= x1 || y2 <= y1)
        return;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(Brush()->Color()));
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    QPainter& p = RequirePainter(*FImpl);
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    if (Pen()->Mode() == pmNop)
        return;
    // The pen's mode governs the fill as well as the outline, so it is set before both and put
    // back at the end.
    p.setCompositionMode(CompositionFor(Pen()->Mode()));
    bool outline = Pen()->Style() != psClear;
    // A clear pen takes no width, and another style at least one pixel. From 0, 0 to 10, 10 with a
    // width of 1, the fill is 8 x 8 starting at 1, 1; with a clear pen it is 9 x 9 starting at 0,
    // 0.
    int w = outline ? std::max(1, Pen()->Width()) : 0;
    // Without an outline the fill stops a pixel short of the right and bottom edges, as the
    // platform's own rectangle does.
    QRect fill = outline ? QRect(x1 + w, y1 + w, x2 - x1 - 2 * w, y2 - y1 - 2 * w)
                         : QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
    if (Brush()->Style() != bsClear && fill.width() > 0 && fill.height() > 0)
        p.fillRect(fill, ToQColor(Brush()->Color()));
    if (outline && x2 > x1 && y2 > y1) {
        QColor color = ToQColor(Pen()->Color());
        // Dashes exist only at a width of one pixel; a wider pen is drawn solid whatever its
        // style.
        if (w > 1 || Pen()->Style() == psSolid || Pen()->Style() == psInsideFrame) {
            p.fillRect(QRect(x1, y1, x2 - x1, w), color);
            p.fillRect(QRect(x1, y2 - w, x2 - x1, w), color);
            // The side bars run between the top and bottom ones, so the corners are not painted a
            // second time, which modes such as pmXor would show.
            p.fillRect(QRect(x1, y1 + w, w, std::max(0, y2 - y1 - 2 * w)), color);
            p.fillRect(QRect(x2 - w, y1 + w, w, std::max(0, y2 - y1 - 2 * w)), color);
        } else {
            // Walk the outline clockwise from the top-left corner, continuing the pattern round
            // the corners the way a cosmetic dashed pen does; the gaps are left as they were.
            // Each dash is one fill (a designed form of a thousand controls paints a frame each).
            TDashPattern pattern = PatternFor(Pen()->Style());
            // Shared by the four calls of side, which is how the pattern carries on round a
            // corner. With psDash, a side of 30 pixels draws steps 0 to 17 and 24 to 29, and the
            // next side begins with the 12 pixels still left of that dash.
            int run = 0, left = pattern.Runs[0];
            // n pixels from (x, y) in steps of (dx, dy).
            auto side = [&](int x, int y, int dx, int dy, int n) {
                int from = -1; // where the dash being walked began, as a step along the side
                auto dash = [&](int to) {
                    if (from < 0)
                        return;
                    // Walking left or up makes b lie before a, so the corners are sorted first. A
                    // QRect made from two points includes both, hence to - 1.
                    const QPoint a(x + dx * from, y + dy * from), b(x + dx * (to - 1), y + dy * (to - 1));
                    p.fillRect(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                     QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()))), color);
                    from = -1;
                };
                for (int i = 0; i < n; ++i) {
                    if (run % 2 != 0)
                        dash(i);
                    else if (from < 0)
                        from = i;
                    if (--left == 0) {
                        run = (run + 1) % pattern.Count;
                        left = pattern.Runs[run];
                    }
                }
                // Closes a dash still open at the corner, since one fill can only cover a straight
                // run; its remainder is drawn by the next side.
                dash(n);
            };
            int r = x2 - 1, b = y2 - 1;
            // Each side stops one pixel short and leaves the corner to the next one. A 10 x 10
            // frame is four sides of 9 steps, its 36 border pixels. A frame of one pixel has four
            // sides of no length, so its pixel is drawn separately below.
            side(x1, y1, 1, 0, r - x1);
            side(r, y1, 0, 1, b - y1);
            side(r, b, -1, 0, r - x1);
            side(x1, b, 0, -1, b - y1);
            if (r == x1 && b == y1)
                side(x1, y1, 1, 0, 1);
        }
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::DrawFocusRect(int x1, int y1, int x2, int y2)
{
    QPainter& p = RequirePainter(*FImpl);
    if (x2 <= x1 || y2 <= y1)
        return;
    // Inverts what is there, so drawing the same rectangle a second time removes it. For that
    // reason a pixel must not be visited twice in one call.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    // The dots lie where x + y is even, on every side alike, as the platform's brush pattern has them.
    auto dot = [&](int x, int y) {
        if (((x + y) & 1) == 0)
            p.fillRect(QRect(x, y, 1, 1), Qt::black);
    };
    int r = x2 - 1, b = y2 - 1;
    for (int x = x1; x <= r; ++x) {
        dot(x, y1);
        // In a rectangle one pixel high, the top and bottom rows are the same, and a second
        // inversion would wipe out the first. The column loop guards a width of one likewise, and
        // leaves the corners to this loop.
        if (b != y1)
            dot(x, b);
    }
    for (int y = y1 + 1; y < b; ++y) {
        dot(x1, y);
        if (r != x1)
            dot(r, y);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::TextOut(int x, int y, const String& text)
{
    QPainter& p = RequirePainter(*FImpl);
    QFont f = ToQFont(*Font());
    QFontMetrics m(f);
    TTextLine line = LayOutLine(*Font(), f, ToQString(text));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The background covers exactly the laid-out width and one line height, and is painted first
    // so that it does not hide the text.
    if (Brush()->Style() != bsClear)
        p.fillRect(QRect(x, y, line.Width, FontLineHeight(*Font())), ToQColor(Brush()->Color()));
    p.setFont(f);
    p.setPen(ToQColor(Font()->Color()));
    // y is the top of the line, but drawText expects the baseline, so the ascent is added. Each
    // run brings its own offset from the start of the line.
    for (auto& run : line.Runs)
        p.drawText(QPoint(x + run.X, y + m.ascent()), run.Text);
}

// Uses the same layout as TextOut, so the width measured is the width its background fills.
int TCanvas::TextWidth(const String& text) const
{
    QFont f = ToQFont(*Font());
    return LayOutLine(*Font(), f, ToQString(text)).Width;
}

// Depends on the font alone, so an empty text is as high as any other.
int TCanvas::TextHeight(const String&) const { return FontLineHeight(*Font()); }

// An identifier must be one of the names in ColorNames, or the property is reported as invalid.
// Other values are read as an integer and taken as the colour unchanged, system colour values
// included.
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

} // namespace qlx
