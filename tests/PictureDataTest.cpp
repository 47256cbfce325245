// A picture's sharper copies in a description's data block: the picture set, read and written
// byte for byte, refused whole when it is not one, and what a {file '...'} block makes of the
// sharper files beside the one it names; pictures read from streams and made in memory keep
// their alpha in the block.
#include "BmpBuilder.h"
#include "ExpectRaises.h"
#include "PngBytes.h"
#include "TestSupport.h"
#include "formtext.h"
#include "graphics_p.h"
#include "pictureset.h"
#include "QLXImageButton.h"
#include "forms.h"
#include "reader.h"
#include "resources.h"
#include "streams.h"
#include "writer.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

QImage Pattern(int w, int h, QImage::Format format)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 29 % 256, y * 41 % 256, (x * y * 17) % 256, 255 - (x * 23 % 200)));
    return image.convertToFormat(format);
}

Bytes Bmp(int w, int h, int bpp)
{
    bmp::TFile f;
    f.Width = w;
    f.Height = h;
    f.Bpp = bpp;
    if (bpp == 8)
        for (std::uint32_t i = 0; i < 256; ++i)
            f.Palette.push_back((i * 0x030507u) & 0xFFFFFF);
    f.Pixels = bmp::PackRows(w, h, bpp, false, [](int x, int y) { return std::uint32_t(x * 7 + y * 13) * 0x010203u; });
    return bmp::Build(f);
}

Bytes Block(const Bytes& body)
{
    Bytes block;
    bmp::Put(block, std::uint32_t(body.size()), 4);
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

Bytes Set(const std::vector<std::pair<double, Bytes>>& files)
{
    std::vector<TPictureSetEntry> entries;
    for (auto& [scale, file] : files)
        entries.push_back({scale, file.data(), file.size()});
    return MakePictureSet(entries);
}

// The file's pixels as a bitmap of its own reads them.
void ExpectPixelsOf(const TBitmap& bitmap, const Bytes& file, const std::string& what)
{
    TBitmap alone;
    alone.LoadFromData(file.data(), file.size());
    ASSERT_EQ(bitmap.Width(), alone.Width()) << what;
    ASSERT_EQ(bitmap.Height(), alone.Height()) << what;
    EXPECT_EQ(bitmap.HasAlpha(), alone.HasAlpha()) << what;
    const QImage a = bitmap.Image().Image.convertToFormat(QImage::Format_ARGB32);
    const QImage b = alone.Image().Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << what << " at " << x << "," << y;
}

struct TKind {
    const char* Name;
    Bytes (*Make)(int w, int h);
};

const TKind Kinds[] = {
    {"BMP 24-bit", [](int w, int h) { return Bmp(w, h, 24); }},
    {"BMP 8-bit", [](int w, int h) { return Bmp(w, h, 8); }},
    {"PNG palette", [](int w, int h) { return PngBytes(Pattern(w, h, QImage::Format_Indexed8)); }},
    {"PNG RGB", [](int w, int h) { return PngBytes(Pattern(w, h, QImage::Format_RGB32)); }},
    {"PNG RGBA", [](int w, int h) { return PngBytes(Pattern(w, h, QImage::Format_ARGB32)); }},
    {"PNG 16-bit", [](int w, int h) { return PngBytes(Pattern(w, h, QImage::Format_RGBA64)); }},
    {"PNG grey", [](int w, int h) { return PngBytes(Pattern(w, h, QImage::Format_Grayscale8)); }},
};

// Every kind as the picture and as its copies at 2 and 3 (the next kind's at 3): read, the set
// gives every file back as it was and the pixels each file has alone; written, the same block.
TEST(PictureSets, EveryKindWithSharperCopiesReadsAndWritesByteForByte)
{
    const std::size_t count = std::size(Kinds);
    for (std::size_t i = 0; i < count; ++i) {
        const TKind& kind = Kinds[i];
        const Bytes one = kind.Make(5, 3), two = kind.Make(10, 6), three = Kinds[(i + 1) % count].Make(15, 9);
        const Bytes block = Block(Set({{1, one}, {2, two}, {3, three}}));
        TBitmap bitmap;
        bitmap.ReadData(block);
        EXPECT_EQ(bitmap.WriteData(), block) << kind.Name;
        EXPECT_EQ(bitmap.KeptFile(), one) << kind.Name;
        ASSERT_EQ(bitmap.VariantCount(), 2) << kind.Name;
        EXPECT_EQ(bitmap.VariantScale(0), 2.0);
        EXPECT_EQ(bitmap.VariantScale(1), 3.0);
        EXPECT_EQ(bitmap.Variant(0).KeptFile(), two) << kind.Name;
        EXPECT_EQ(bitmap.Variant(1).KeptFile(), three) << kind.Name;
        ExpectPixelsOf(bitmap, one, std::string(kind.Name) + " at 1");
        ExpectPixelsOf(bitmap.Variant(0), two, std::string(kind.Name) + " at 2");
        ExpectPixelsOf(bitmap.Variant(1), three, std::string(kind.Name) + " at 3");
        // A copy shares them; the plain file alone still reads and writes as it always did.
        TBitmap copy;
        copy.Assign(&bitmap);
        EXPECT_EQ(copy.WriteData(), block) << kind.Name;
        TBitmap plain;
        plain.ReadData(Block(one));
        EXPECT_EQ(plain.VariantCount(), 0);
        EXPECT_EQ(plain.WriteData(), Block(one)) << kind.Name;
    }
}

// A set's bytes read again give the picture already made, as a single file's do (so that many
// bitmaps of one set are drawn once); a set that differs in any file, scale or count is another.
TEST(PictureSets, TheSameSetIsOnePictureAndASetThatDiffersInAnyPartIsAnother)
{
    const Bytes one = Bmp(5, 3, 8), two = Bmp(10, 6, 8), three = Bmp(15, 9, 8);
    const Bytes block = Block(Set({{1, one}, {2, two}, {3, three}}));
    TBitmap first;
    first.ReadData(block);
    const Bytes again = block; // the same bytes at another address
    TBitmap second;
    second.ReadData(again);
    EXPECT_EQ(&second.Image(), &first.Image());
    EXPECT_EQ(second.WriteData(), block);
    const struct {
        const char* What;
        Bytes Block;
    } others[] = {
        {"another copy at 2", Block(Set({{1, one}, {2, Bmp(10, 6, 24)}, {3, three}}))},
        {"another scale", Block(Set({{1, one}, {2, two}, {2.5, Bmp(13, 8, 8)}}))},
        {"another picture at 1", Block(Set({{1, Bmp(5, 3, 24)}, {2, two}, {3, three}}))},
        {"one copy fewer", Block(Set({{1, one}, {2, two}}))},
        {"the picture at 1 alone", Block(one)},
    };
    for (auto& o : others) {
        TBitmap other;
        other.ReadData(o.Block);
        EXPECT_NE(&other.Image(), &first.Image()) << o.What;
        EXPECT_EQ(other.WriteData(), o.Block) << o.What;
    }
    EXPECT_EQ(first.WriteData(), block);
}

// Copies given in memory have no file: written as PNG, which keeps their alpha, and read back
// to the same pixels and the same block.
TEST(PictureSets, CopiesMadeInMemoryAreWrittenAsPngAndReadBack)
{
    TBitmap bitmap;
    bitmap.SetSize(4, 3);
    const QImage sharp = Pattern(8, 6, QImage::Format_ARGB32);
    TBitmap two;
    two.LoadFromPixels(8, 6, plRGBA, sharp.convertToFormat(QImage::Format_RGBA8888).constBits(), std::size_t(8 * 6 * 4));
    bitmap.SetVariant(2, two);
    TBitmap mid;
    mid.SetSize(6, 5);
    bitmap.SetVariant(1.5, mid);
    const Bytes block = bitmap.WriteData();
    ASSERT_GT(block.size(), 12u);
    EXPECT_TRUE(IsPictureSet(block.data() + 4, block.size() - 4));
    TBitmap back;
    back.ReadData(block);
    ASSERT_EQ(back.VariantCount(), 2);
    EXPECT_EQ(back.VariantScale(0), 1.5);
    EXPECT_TRUE(back.Variant(1).HasAlpha());
    const QImage got = back.Variant(1).Image().Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(got.pixel(x, y), sharp.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(back.WriteData(), block);
}

struct TBadSet {
    const char* Label;
    Bytes Body;
    const char* Says;
};

// Whatever is wrong with a set, nothing of it is kept: the bitmap keeps the picture it had.
TEST(PictureSets, ABadSetIsRefusedAndTheBitmapStaysAsItWas)
{
    const Bytes one = Bmp(3, 2, 24), two = Bmp(6, 4, 24), three = Bmp(9, 6, 24);
    const Bytes good = Set({{1, one}, {2, two}});
    const Bytes signature(PictureSetSignature, PictureSetSignature + sizeof PictureSetSignature);
    std::vector<std::pair<double, Bytes>> many{{1, one}};
    for (int i = 0; i < 9; ++i)
        many.push_back({1.5 + i * 0.5, two});
    const TBadSet cases[] = {
        {"only the signature", signature, "holds no sharper copy"},
        {"no sharper copy", Set({{1, one}}), "holds no sharper copy"},
        {"a header cut short", Bytes(good.begin(), good.begin() + std::ptrdiff_t(8 + 12 + one.size() + 7)),
         "cut short in the header of picture 2"},
        {"a file cut short", Bytes(good.begin(), good.end() - 1), "is cut short: picture 2 has"},
        {"the first not at 1", Set({{2, one}, {4, two}}), "the first is at scale 1"},
        {"scales out of order", Set({{1, one}, {3, three}, {2, two}}), "scales ascend"},
        {"the same scale twice", Set({{1, one}, {2, two}, {2, two}}), "scales ascend"},
        {"a scale above 8", Set({{1, one}, {9, two}}), "at most 8"},
        {"a scale that is no number", Set({{1, one}, {std::numeric_limits<double>::quiet_NaN(), two}}), "scales ascend"},
        {"more copies than a bitmap holds", Set(many), "more than 8 sharper copies"},
        {"a copy of another size", Set({{1, one}, {2, Bmp(4, 4, 24)}}), "Bitmap variant at scale 2 is 4 x 4 pixels"},
        {"a copy that is no picture", Set({{1, one}, {2, Bytes{1, 2, 3}}}), "copy at scale 2"},
        {"a set inside a set", Set({{1, one}, {2, good}}), "neither a Windows bitmap"},
        {"a picture that is no picture", Set({{1, Bytes{'B', 'M', 1}}, {2, two}}), "too short"},
    };
    const Bytes before = Block(Bmp(4, 4, 8));
    for (const TBadSet& c : cases) {
        TBitmap bitmap;
        bitmap.ReadData(before);
        ExpectRaises<EInvalidGraphic>([&] { bitmap.ReadData(Block(c.Body)); }, testing::HasSubstr(c.Says), c.Label);
        EXPECT_EQ(bitmap.WriteData(), before) << c.Label;
        EXPECT_EQ(bitmap.VariantCount(), 0) << c.Label;
    }
    // A reader of plain picture files takes a set for neither kind.
    TBitmap plain;
    ExpectRaises<EInvalidGraphic>([&] { plain.LoadFromData(good.data(), good.size()); },
                                  testing::HasSubstr("neither a Windows bitmap"));
    // As many as a set holds, and no more.
    TBitmap full;
    full.ReadData(Block(one));
    TBitmap sharp, near;
    sharp.SetSize(6, 4);
    near.SetSize(5, 3); // 3 x 2 times 1.5 and a little more, give or take a pixel
    for (int i = 0; i < TBitmap::MaxVariants; ++i)
        full.SetVariant(1.5 + i * 0.001, near);
    ExpectRaises<EInvalidOperation>([&] { full.SetVariant(2, sharp); }, testing::HasSubstr("at most 8 variants"));
    full.SetVariant(1.5, near); // one of the same scale is replaced
    TBitmap back;
    back.ReadData(full.WriteData());
    EXPECT_EQ(back.VariantCount(), TBitmap::MaxVariants);
}

void WriteFile(const fs::path& p, const Bytes& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const TFormProperty& Property(const TFormObject& o, const std::string& name)
{
    for (auto& p : o.Properties)
        if (p.Name == name)
            return p;
    throw EInvalidOperation("no property " + name);
}

// {file 'name'} takes name@2x.ext, @3x, @4x beside it, as LoadFromFile does; with none there its
// block is the file alone, as ever. Text and binary descriptions carry the set alike.
TEST(PictureSets, AFileBlockTakesTheSharperFilesBesideItsFile)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("qlx-picturedata-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Bytes star = PngBytes(Pattern(4, 3, QImage::Format_ARGB32)),
                star2 = PngBytes(Pattern(8, 6, QImage::Format_ARGB32)), star4 = Bmp(16, 12, 24),
                plain = Bmp(4, 3, 8);
    WriteFile(dir / "star.png", star);
    WriteFile(dir / "star@2x.png", star2);
    WriteFile(dir / "star@4x.png", star4);
    WriteFile(dir / "star@3x.bmp", plain); // another extension: not a copy of star.png
    fs::create_directories(dir / "star@3x.png"); // no file
    WriteFile(dir / "plain.bmp", plain);
    WriteFile(dir / "wrong.bmp", plain);
    WriteFile(dir / "wrong@2x.bmp", Bmp(5, 6, 24));
    const std::string text = "object A: TForm\n  Glyph.Data = {file 'star.png'}\n  GlyphDown.Data = {file 'plain.bmp'}\n"
                             "  GlyphOver.Data = {file 'wrong.bmp'}\nend\n";
    const TFormObject tree = CompileFormText(text, "t", dir);
    const Bytes set = Block(Set({{1, star}, {2, star2}, {4, star4}}));
    EXPECT_EQ(Property(tree, "Glyph.Data").Value.Bytes, set);
    EXPECT_EQ(PictureFileBlock(dir / "star.png"), set);
    EXPECT_EQ(Property(tree, "GlyphDown.Data").Value.Bytes, Block(plain));
    // The binary form and the text printed from it hold the same set.
    const Bytes stream = WriteFormStream(tree);
    const TFormObject again = ReadFormStream(stream.data(), stream.size());
    EXPECT_EQ(Property(again, "Glyph.Data").Value.Bytes, set);
    EXPECT_EQ(Property(CompileFormText(WriteFormText(again), "t2", dir), "Glyph.Data").Value.Bytes, set);
    TBitmap glyph;
    glyph.ReadData(Property(again, "Glyph.Data").Value.Bytes.ToVector());
    ASSERT_EQ(glyph.VariantCount(), 2);
    EXPECT_EQ(glyph.Variant(1).KeptFile(), star4);
    // A sharper file of the wrong size is refused when read, as LoadFromFile refuses it.
    TBitmap wrong;
    ExpectRaises<EInvalidGraphic>([&] { wrong.ReadData(Property(tree, "GlyphOver.Data").Value.Bytes.ToVector()); },
                                  testing::HasSubstr("Bitmap variant at scale 2 is 5 x 6 pixels"));
    ExpectRaises<EInvalidGraphic>([&] { wrong.LoadFromFile((dir / "wrong.bmp").string()); },
                                  testing::HasSubstr("Bitmap variant at scale 2 is 5 x 6 pixels"));
    // Bounded like every block: the file and its copies together.
    ExpectRaises<EFilerError>([&] { PictureFileBlock(dir / "star.png", std::int64_t(star.size() + star2.size())); },
                              testing::HasSubstr("sharper copy 'star@4x.png'"));
    fs::remove_all(dir);
}

// A program's LoadFromFile and a description's {file} block give the same data: every file as it
// was, the sharper ones with it (written, they were lost, and a PNG came out as a BMP without
// its alpha).
TEST(PictureSets, LoadFromFileWritesWhatTheFileBlockHolds)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("qlx-loadfromfile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteFile(dir / "a.png", PngBytes(Pattern(4, 3, QImage::Format_ARGB32)));
    WriteFile(dir / "a@2x.png", PngBytes(Pattern(8, 6, QImage::Format_ARGB32)));
    WriteFile(dir / "b.bmp", Bmp(5, 3, 8));
    WriteFile(dir / "c.png", PngBytes(Pattern(3, 3, QImage::Format_Indexed8)));
    WriteFile(dir / "c@3x.png", PngBytes(Pattern(9, 9, QImage::Format_RGBA64)));
    for (const auto& [name, variants] : {std::pair{"a.png", 1}, std::pair{"b.bmp", 0}, std::pair{"c.png", 1}}) {
        const fs::path path = dir / name;
        TBitmap bitmap;
        bitmap.LoadFromFile(path.string());
        EXPECT_EQ(bitmap.VariantCount(), variants) << name;
        const Bytes block = PictureFileBlock(path);
        EXPECT_EQ(bitmap.WriteData(), block) << name;
        TBitmap back;
        back.ReadData(block);
        EXPECT_EQ(back.VariantCount(), variants) << name;
        EXPECT_EQ(back.HasAlpha(), bitmap.HasAlpha()) << name;
    }
    fs::remove_all(dir);
}

// ---- pictures that were not read from a file of their own ------------------------------------

// A 32-bit file with an alpha mask in a v4 header, every pixel's alpha different.
Bytes BmpWithAlpha(int w, int h)
{
    bmp::TFile f;
    f.HeaderSize = 108;
    f.Width = w;
    f.Height = h;
    f.Bpp = 32;
    f.Compression = 3;
    f.Masks = {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u};
    f.Pixels = bmp::PackRows(w, h, 32, false, [w](int x, int y) {
        return std::uint32_t(x * 7 + y * 13) * 0x010203u | std::uint32_t((y * w + x) * 37 % 256) << 24;
    });
    return bmp::Build(f);
}

QImage Argb(const TBitmap& bitmap) { return bitmap.Image().Image.convertToFormat(QImage::Format_ARGB32); }

void ExpectSamePixels(const QImage& got, const QImage& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << what << " at " << x << "," << y;
}

void LoadThroughFile(TBitmap& bitmap, const Bytes& file)
{
    const fs::path path = fs::path(testing::TempDir()) / ("qlx-stream-" + std::to_string(::getpid()) + ".bin");
    WriteFile(path, file);
    {
        TFileStream stream(path.string(), fmOpenRead);
        bitmap.LoadFromStream(stream);
    }
    fs::remove(path);
}

void LoadThroughMemory(TBitmap& bitmap, const Bytes& file)
{
    TMemoryStream stream;
    const std::uint8_t before[3] = {1, 2, 3}; // read from the position on
    stream.WriteBuffer(before, 3);
    stream.WriteBuffer(file.data(), std::int64_t(file.size()));
    stream.SetPosition(3);
    bitmap.LoadFromStream(stream);
}

void LoadAsResource(TBitmap& bitmap, const Bytes& file)
{
    static std::vector<Bytes> held; // a resource lives as long as the program
    held.push_back(file);
    const std::string name = "PictureDataTest" + std::to_string(held.size());
    RegisterResource(name.c_str(), held.back().data(), held.back().size());
    bitmap.LoadFromResourceName(name);
}

Bytes RgbaOf(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return Bytes(rgba.constBits(), rgba.constBits() + rgba.sizeInBytes());
}

struct TUnkept {
    const char* Name;
    Bytes File;                                 // what was read; empty for pixels made in memory
    void (*Load)(TBitmap& bitmap, const Bytes& file);
    bool Alpha;
};

// Written with WriteData and read back: the same pixels and alpha, and a file read from a stream
// or a resource comes back byte for byte. A picture made with alpha is a 32-bit BMP that other
// readers (Qt's) read with it too; one without is the 24-bit BMP it always was.
TEST(UnkeptPictures, KeepTheirFileOrTheirAlphaInTheDataBlock)
{
    const QImage pattern = Pattern(5, 3, QImage::Format_ARGB32);
    const QImage opaque = Pattern(5, 3, QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
    static Bytes rgba, opaqueRgba, rgb;
    rgba = RgbaOf(pattern);
    opaqueRgba = RgbaOf(opaque);
    rgb.clear();
    for (std::size_t i = 0; i < opaqueRgba.size(); ++i)
        if (i % 4 != 3)
            rgb.push_back(opaqueRgba[i]);
    const TUnkept cases[] = {
        {"BMP 24-bit from memory", Bmp(5, 3, 24), &LoadThroughMemory, false},
        {"BMP 32-bit with alpha from memory", BmpWithAlpha(5, 3), &LoadThroughMemory, true},
        {"BMP 32-bit with alpha from a file stream", BmpWithAlpha(6, 4), &LoadThroughFile, true},
        {"PNG RGBA from memory", PngBytes(pattern), &LoadThroughMemory, true},
        {"PNG RGBA from a file stream", PngBytes(Pattern(7, 2, QImage::Format_ARGB32)), &LoadThroughFile, true},
        {"PNG RGBA from a resource", PngBytes(Pattern(3, 4, QImage::Format_ARGB32)), &LoadAsResource, true},
        {"BMP 8-bit from a resource", Bmp(4, 4, 8), &LoadAsResource, false},
        {"pixels with alpha", {}, [](TBitmap& b, const Bytes&) { b.LoadFromPixels(5, 3, plRGBA, rgba.data(), rgba.size()); }, true},
        {"pixels with alpha, all opaque", {},
         [](TBitmap& b, const Bytes&) { b.LoadFromPixels(5, 3, plRGBA, opaqueRgba.data(), opaqueRgba.size()); }, true},
        {"pixels without alpha", {}, [](TBitmap& b, const Bytes&) { b.LoadFromPixels(5, 3, plRGB, rgb.data(), rgb.size()); }, false},
        {"SetSize", {}, [](TBitmap& b, const Bytes&) { b.SetSize(6, 2); }, false},
    };
    for (const TUnkept& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        c.Load(bitmap, c.File);
        ASSERT_EQ(bitmap.HasAlpha(), c.Alpha);
        const Bytes block = bitmap.WriteData();
        ASSERT_GT(block.size(), 4u + 54u);
        const Bytes written(block.begin() + 4, block.end());
        if (!c.File.empty()) {
            EXPECT_EQ(bitmap.KeptFile(), c.File);
            EXPECT_EQ(block, Block(c.File));
        } else if (c.Alpha) {
            EXPECT_EQ(written[28], 32) << "bits per pixel";
            QImage other;
            ASSERT_TRUE(other.loadFromData(written.data(), int(written.size()), "BMP"));
            ExpectSamePixels(other.convertToFormat(QImage::Format_ARGB32), Argb(bitmap), "Qt's reader");
        } else {
            TMemoryStream saved;
            bitmap.SaveToStream(saved);
            EXPECT_EQ(written, Bytes(saved.Memory(), saved.Memory() + saved.Size())) << "the 24-bit file as before";
            EXPECT_EQ(written[28], 24) << "bits per pixel";
        }
        TBitmap back;
        back.ReadData(block);
        EXPECT_EQ(back.HasAlpha(), c.Alpha);
        ExpectSamePixels(Argb(back), Argb(bitmap), "read back");
        EXPECT_EQ(back.WriteData(), block);
    }
}

// A form's glyphs, one made in memory with alpha and one read from a stream, written by the
// component writer and read into another form.
TEST(UnkeptPictures, AFormWrittenAndReadBackKeepsItsGlyphsAlpha)
{
    const QImage pattern = Pattern(6, 5, QImage::Format_ARGB32);
    const Bytes rgba = RgbaOf(pattern), png = PngBytes(Pattern(6, 5, QImage::Format_ARGB32).mirrored());
    std::unique_ptr<TForm> form(new TForm(nullptr, 0));
    form->SetName("Pictures");
    auto* button = Create<TQLXImageButton>(form.get());
    button->SetName("Button");
    button->SetParent(form.get());
    button->Glyph()->LoadFromPixels(6, 5, plRGBA, rgba.data(), rgba.size());
    LoadThroughMemory(*button->GlyphOver(), png);
    const Bytes written = WriteComponentData(form.get());

    std::unique_ptr<TForm> again(new TForm(nullptr, 0));
    ReadComponentData(again.get(), written.data(), written.size());
    auto* back = static_cast<TQLXImageButton*>(again->FindComponent("Button"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Glyph()->HasAlpha());
    ExpectSamePixels(Argb(*back->Glyph()), pattern, "Glyph");
    EXPECT_EQ(back->GlyphOver()->KeptFile(), png);
    EXPECT_EQ(WriteComponentData(again.get()), written);
}

} // namespace
