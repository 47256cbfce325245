// An unchanged bitmap writes back the very file it was read from, byte for byte, in whatever
// layout that file had, although it keeps the pixel rows of 1-, 4-, 8-, 24- and 32-bit files only once;
// bitmaps loaded from the same bytes share one picture until one of them changes.
#include "OneProcessor.h"
#include "BmpBuilder.h"
#include "PngBytes.h"
#include "TestSupport.h"
#include "blockprover.h"
#include "graphics_p.h"
#include "QLXImageButton.h"
#include "formstream.h"
#include "forms.h"
#include "reader.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TLayout {
    const char* Name;
    int Width, Height; // a negative height stores the rows top first
    int Bpp;
    std::uint32_t Colors; // colour table entries written
    std::uint8_t Padding; // what fills the end of each row
    std::uint32_t Gap;    // bytes between the colour table and the rows
    std::uint32_t Tail;   // bytes after the rows
    std::uint8_t Reserved; // the fourth byte of each table entry
    bool RowsKeptOnce = false; // the image holds the rows, and the file is kept without them
    std::uint32_t HeaderSize = 40;
    std::uint32_t Compression = 0;
    std::vector<std::uint32_t> Masks = {};
    int Fourth = -1; // the fourth byte of each 32-bit pixel; -1 for one that varies
};

// Rows of palette indices (or colour bytes) in a pattern, each row's end filled with Padding.
Bytes File(const TLayout& l)
{
    const int rows = l.Height < 0 ? -l.Height : l.Height;
    const std::uint32_t stride = bmp::Stride(l.Width, l.Bpp);
    const std::uint32_t pixelBytes = (std::uint32_t(l.Width) * std::uint32_t(l.Bpp) + 7) / 8;
    bmp::TFile f;
    f.Width = l.Width;
    f.Height = l.Height;
    f.Bpp = l.Bpp;
    f.Described = true;
    for (std::uint32_t i = 0; i < l.Colors; ++i)
        f.Palette.push_back(((i * 0x030507u) & 0xFFFFFF) | std::uint32_t(l.Reserved) << 24);
    f.HeaderSize = l.HeaderSize;
    f.Compression = l.Compression;
    f.Masks = l.Masks;
    for (int y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < pixelBytes; ++x) {
            const bool fourth = l.Bpp == 32 && x % 4 == 3;
            f.Pixels.push_back(fourth && l.Fourth >= 0 ? std::uint8_t(l.Fourth)
                                                       : std::uint8_t((x * 7 + std::uint32_t(y) * 13) % (l.Colors ? l.Colors : 256)));
        }
        f.Pixels.insert(f.Pixels.end(), stride - pixelBytes, l.Padding);
    }
    f.Gap = l.Gap;
    f.Tail = l.Tail;
    return bmp::Build(f);
}

Bytes Block(const Bytes& file)
{
    Bytes block;
    bmp::Put(block, std::uint32_t(file.size()), 4);
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

class WriteBack : public testing::TestWithParam<TLayout> {};

const std::vector<std::uint32_t> ArgbMasks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};

INSTANTIATE_TEST_SUITE_P(Layouts, WriteBack, testing::Values(
    TLayout{"EightBitsWholeRows", 8, 5, 8, 256, 0, 0, 0, 0, true},
    TLayout{"EightBitsPaddedRows", 7, 5, 8, 256, 0, 0, 0, 0, true},
    TLayout{"EightBitsGarbageInThePadding", 7, 5, 8, 256, 0xEE, 0, 0, 0},
    TLayout{"EightBitsTopFirst", 7, -5, 8, 256, 0, 0, 0, 0, true},
    TLayout{"EightBitsShortTable", 9, 3, 8, 16, 0, 0, 0, 0, true},
    TLayout{"EightBitsGapAndTail", 6, 4, 8, 256, 0, 10, 7, 0, true},
    TLayout{"EightBitsReservedBytesSet", 6, 4, 8, 256, 0, 0, 0, 0x11, true},
    TLayout{"OneBit", 11, 4, 1, 2, 0, 0, 0, 0, true},
    TLayout{"FourBits", 9, 4, 4, 16, 0, 0, 0, 0}, // the last byte's second half is no pixel, yet not zero
    TLayout{"FourBitsEvenWidth", 10, 4, 4, 16, 0, 0, 0, 0, true},
    TLayout{"TrueColour", 5, 3, 24, 0, 0, 0, 0, 0, true},
    TLayout{"TrueColourWholeRows", 4, 3, 24, 0, 0, 0, 0, 0, true},
    TLayout{"TrueColourGarbageInThePadding", 5, 3, 24, 0, 0x77, 0, 0, 0},
    TLayout{"TrueColourTopFirstWithTail", 5, -3, 24, 0, 0, 0, 9, 0, true},
    TLayout{"ThirtyTwoBitsFourthByteZero", 5, 3, 32, 0, 0, 0, 0, 0, true, 40, 0, {}, 0},
    TLayout{"ThirtyTwoBitsFourthByteVaries", 5, 3, 32, 0, 0, 0, 0, 0, false},
    TLayout{"ThirtyTwoBitsFourthByteSetAlike", 5, 3, 32, 0, 0, 0, 0, 0, true, 40, 0, {}, 0xFF},
    TLayout{"ThirtyTwoBitsAlphaV5Header", 5, 3, 32, 0, 0, 0, 0, 0, true, 124, 3, ArgbMasks},
    TLayout{"ThirtyTwoBitsAlphaTopFirst", 5, -3, 32, 0, 0, 0, 0, 0, true, 124, 3, ArgbMasks},
    TLayout{"ThirtyTwoBitsBitFieldsNoAlpha", 5, 3, 32, 0, 0, 0, 0, 0, false, 40, 3, {0xFF0000, 0xFF00, 0xFF}},
    TLayout{"ThirtyTwoBitsBitFieldsFourthZero", 5, 3, 32, 0, 0, 0, 0, 0, true, 40, 3, {0xFF0000, 0xFF00, 0xFF}, 0}),
    [](const testing::TestParamInfo<TLayout>& info) { return std::string(info.param.Name); });

TEST_P(WriteBack, AnUnchangedBitmapWritesItsFileByteForByte)
{
    const Bytes block = Block(File(GetParam()));
    TBitmap bitmap;
    bitmap.ReadData(block);
    ASSERT_FALSE(bitmap.Empty());
    EXPECT_EQ(bitmap.WriteData(), block);
    TBitmap copy;
    copy.Assign(&bitmap);
    EXPECT_EQ(copy.WriteData(), block) << "a copy writes the same file";
    // Read back, the written file shows the same pixels.
    TBitmap back;
    back.ReadData(bitmap.WriteData());
    for (int y = 0; y < back.Height(); ++y)
        for (int x = 0; x < back.Width(); ++x)
            ASSERT_EQ(back.Pixel(x, y), bitmap.Pixel(x, y)) << x << "," << y;
}

TEST_P(WriteBack, ThePixelRowsAreKeptOnlyInTheImageWhereTheyCanBeMadeAgain)
{
    const Bytes file = File(GetParam());
    TBitmap bitmap;
    bitmap.ReadData(Block(file));
    const TBitmapImage& picture = bitmap.Image();
    const std::size_t rows = std::size_t(bitmap.Height()) * bmp::Stride(bitmap.Width(), GetParam().Bpp);
    EXPECT_EQ(picture.File.size(), GetParam().RowsKeptOnce ? file.size() - rows : file.size());
    EXPECT_EQ(bitmap.KeptFile(), file);
}

TEST_P(WriteBack, AChangedBitmapNoLongerWritesTheFile)
{
    const Bytes block = Block(File(GetParam()));
    TBitmap bitmap;
    bitmap.ReadData(block);
    bitmap.SetSize(bitmap.Width(), bitmap.Height());
    EXPECT_NE(bitmap.WriteData(), block);
}

// ---- pictures shared by their bytes ---------------------------------------------------------

QImage Pattern(QImage::Format format)
{
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixel(x, y, qRgba(x * 36, y * 60, (x * y * 17) % 256, 255 - x * 30));
    return image.convertToFormat(format);
}

struct TPngKind {
    const char* Name;
    QImage::Format Format;
};

// Every kind of PNG a tool writes comes back byte for byte, from a file's bytes and from a
// description's data block, and reads back to the same pixels.
TEST(KeptFiles, EveryPngKindIsKeptByteForByte)
{
    for (const TPngKind& kind : {TPngKind{"palette", QImage::Format_Indexed8}, TPngKind{"RGB", QImage::Format_RGB32},
                                 TPngKind{"RGBA", QImage::Format_ARGB32}, TPngKind{"16-bit RGBA", QImage::Format_RGBA64},
                                 TPngKind{"grey", QImage::Format_Grayscale8}}) {
        const Bytes file = PngBytes(Pattern(kind.Format));
        TBitmap bitmap;
        bitmap.LoadFromData(file.data(), file.size());
        EXPECT_EQ(bitmap.KeptFile(), file) << kind.Name;
        // A description's data block carries it as it came, and reads it back the same.
        TBitmap read;
        read.ReadData(Block(file));
        EXPECT_EQ(read.WriteData(), Block(file)) << kind.Name;
        TBitmap back;
        const Bytes kept = bitmap.KeptFile();
        back.LoadFromData(kept.data(), kept.size());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(back.Pixel(x, y), bitmap.Pixel(x, y)) << kind.Name << " " << x << "," << y;
    }
}

TEST(SharedPictures, BitmapsReadFromTheSameBytesHoldOnePictureUntilOneChanges)
{
    const std::size_t before = ListedPictures();
    const Bytes file = File(TLayout{"TrueColour", 5, 3, 24, 0, 0, 0, 0, 0});
    Bytes other = file;
    other[other.size() - 2] ^= 1; // the top row's last pixel, before the row's padding byte
    {
        TBitmap a, b, c;
        a.ReadData(Block(file));
        b.ReadData(Block(file));
        c.ReadData(Block(other));
        EXPECT_EQ(&a.Image(), &b.Image());
        EXPECT_NE(&a.Image(), &c.Image()) << "a picture that differs in one byte is its own";
        EXPECT_NE(a.Pixel(4, 0), c.Pixel(4, 0));
        EXPECT_EQ(ListedPictures(), before + 2);

        // One of them changes: the other keeps its pixels and its file.
        const TColor corner = b.Pixel(0, 0);
        a.SetSize(2, 2);
        EXPECT_EQ(b.Width(), 5);
        EXPECT_EQ(b.Pixel(0, 0), corner);
        EXPECT_EQ(b.WriteData(), Block(file));
        EXPECT_NE(a.WriteData(), Block(file));

        // Assigned, a bitmap shares the picture, its variants and its file.
        TBitmap sharp;
        sharp.SetSize(10, 6);
        b.SetVariant(2, sharp);
        TBitmap d;
        d.Assign(&b);
        EXPECT_EQ(&d.Image(), &b.Image());
        EXPECT_EQ(d.KeptFile(), file);
        ASSERT_EQ(d.VariantCount(), 1);
        // Its data holds the variant with the file: read back, both are there.
        TBitmap e;
        e.ReadData(d.WriteData());
        EXPECT_EQ(e.KeptFile(), file);
        EXPECT_EQ(e.VariantCount(), 1);
        // Until one changes its variants: the other keeps them, and both keep the file.
        d.ClearVariants();
        EXPECT_EQ(d.VariantCount(), 0);
        EXPECT_EQ(b.VariantCount(), 1);
        EXPECT_EQ(d.WriteData(), Block(file));
        EXPECT_EQ(b.KeptFile(), file);
    }
    EXPECT_EQ(ListedPictures(), before) << "a picture no bitmap holds is gone";
}

// Read from one description, bitmaps share the picture of equal bytes and only of equal bytes,
// whether it was read just before or long before; nothing they hold refers to the description,
// and a read that fails holds no picture.
TEST(SharedPictures, ButtonsOfOneDescriptionShareThePicturesOfEqualBytesOnly)
{
    RegisterClass(TQLXImageButton::StaticClass());
    const std::size_t before = ListedPictures();
    const Bytes rgb = File(TLayout{"TrueColour", 5, 3, 24, 0, 0, 0, 0, 0});
    auto oneByteOff = [](Bytes file, std::size_t fromEnd) {
        file[file.size() - fromEnd] ^= 0x55;
        return file;
    };
    std::vector<Bytes> glyphs = {rgb, oneByteOff(rgb, 2), rgb, File(TLayout{"EightBits", 5, 3, 8, 256, 0, 0, 0, 0}),
                                 PngBytes(Pattern(QImage::Format_ARGB32)), rgb};
    // More pictures than are tried before the others, of the same size and header, then the first again.
    for (std::size_t i = 0; i < 10; ++i)
        glyphs.push_back(oneByteOff(rgb, 3 + i));
    glyphs.push_back(rgb);
    auto description = [&](const Bytes* last) {
        TFormObject root;
        root.ClassName = "TForm";
        root.Name = "Shared";
        for (std::size_t i = 0; i < glyphs.size() + (last ? 1 : 0); ++i) {
            TFormObject b;
            b.ClassName = "TQLXImageButton";
            b.Name = "B" + std::to_string(i);
            TFormValue glyph, over;
            glyph.Type = over.Type = TValueType::vaBinary;
            glyph.Bytes = Block(i < glyphs.size() ? glyphs[i] : *last);
            over.Bytes = Block(glyphs[1]);
            b.Properties = {{"Glyph.Data", glyph}, {"GlyphOver.Data", over}};
            root.Children.push_back(std::move(b));
        }
        return std::make_unique<Bytes>(WriteFormStream(root));
    };
    {
        auto input = description(nullptr);
        std::unique_ptr<TForm> form(new TForm(nullptr, 0));
        ReadComponentData(form.get(), input->data(), input->size());
        std::fill(input->begin(), input->end(), std::uint8_t(0));
        input.reset();
        auto button = [&](std::size_t i) {
            return static_cast<TQLXImageButton*>(form->FindComponent("B" + std::to_string(i)));
        };
        auto glyph = [&](std::size_t i) { return &button(i)->Glyph()->Image(); };
        EXPECT_EQ(glyph(0), glyph(2));
        EXPECT_EQ(glyph(0), glyph(5));
        EXPECT_EQ(glyph(0), glyph(glyphs.size() - 1)) << "a picture read long before is found too";
        EXPECT_EQ(glyph(1), &button(0)->GlyphOver()->Image());
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            SCOPED_TRACE("button " + std::to_string(i));
            for (std::size_t j = 0; j < i; ++j) {
                if (glyphs[j] != glyphs[i]) {
                    EXPECT_NE(glyph(i), glyph(j)) << "against button " << j;
                }
            }
            // Byte for byte, with the description gone.
            EXPECT_EQ(button(i)->Glyph()->WriteData(), Block(glyphs[i]));
            EXPECT_EQ(button(i)->GlyphOver()->WriteData(), Block(glyphs[1]));
        }
        EXPECT_EQ(ListedPictures(), before + 14);
    }
    EXPECT_EQ(ListedPictures(), before);

    const Bytes broken = oneByteOff(Bytes(rgb.begin(), rgb.begin() + 20), 1);
    auto input = description(&broken);
    std::unique_ptr<TForm> form(new TForm(nullptr, 0));
    EXPECT_THROW(ReadComponentData(form.get(), input->data(), input->size()), EInvalidGraphic);
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_EQ(ListedPictures(), before) << "a failed read holds no picture";
}

// A PNG that one bitmap holds is still no Windows bitmap file for another.
TEST(SharedPictures, APngHeldElsewhereIsStillRefusedAsABmp)
{
    const Bytes file = PngBytes(Pattern(QImage::Format_ARGB32));
    TBitmap png;
    png.LoadFromData(file.data(), file.size());
    TBitmap bmp;
    bmp.SetSize(3, 2);
    EXPECT_THROW(bmp.LoadFromBmp(file.data(), file.size()), EInvalidGraphic);
    EXPECT_EQ(bmp.Width(), 3) << "a refused file leaves the bitmap as it was";
}

TEST(SharedPictures, ASharedPictureDrawsOpaqueAndSeeThroughForItsBitmapsAlike)
{
    const Bytes file = File(TLayout{"EightBitsPaddedRows", 7, 5, 8, 256, 0, 0, 0, 0});
    TBitmap opaque, seeThrough;
    opaque.ReadData(Block(file));
    seeThrough.ReadData(Block(file));
    seeThrough.SetTransparent(true);
    ASSERT_EQ(&opaque.Image(), &seeThrough.Image());
    const TColor key = seeThrough.TransparentColor();
    qint64 firstShown = 0, firstCut = 0;
    for (int round = 0; round < 2; ++round) {
        const QImage& shown = DrawableImage(opaque);
        const QImage& cut = DrawableImage(seeThrough);
        if (round == 0) {
            firstShown = shown.cacheKey();
            firstCut = cut.cacheKey();
        }
        // Drawn in turn, neither is converted again: each keeps its own form with the picture.
        EXPECT_EQ(shown.cacheKey(), firstShown);
        EXPECT_EQ(cut.cacheKey(), firstCut);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                EXPECT_EQ(qAlpha(shown.pixel(x, y)), 255);
                EXPECT_EQ(qAlpha(cut.pixel(x, y)) == 0, opaque.Pixel(x, y) == key) << x << "," << y;
            }
    }
}

} // namespace

namespace {

Bytes Concatenated(const std::vector<const Bytes*>& parts, std::vector<TFormSpan>& spans, Bytes& storage)
{
    std::size_t total = 0;
    for (const Bytes* p : parts)
        total += p->size() + 3;
    storage.assign(total, 0xEE); // three bytes of something else between blocks
    spans.clear();
    std::size_t at = 0;
    for (const Bytes* p : parts) {
        std::copy(p->begin(), p->end(), storage.begin() + std::ptrdiff_t(at));
        spans.push_back({storage.data() + at, p->size()});
        at += p->size() + 3;
    }
    return storage;
}

} // namespace

// Proven equal means equal in every byte, at one place in both blocks; with no thread nothing is
// proven, and the reader compares as it always did.
TEST(ProvenPictures, BlocksAreProvenEqualOnlyWhenEveryByteIs)
{
    Bytes a(4096), b(4096);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = std::uint8_t(i * 7);
        b[i] = std::uint8_t(i * 7 + (i > 4000));
    }
    Bytes lastByteOff = a, firstByteOff = a, shorter(a.begin(), a.end() - 1);
    lastByteOff.back() ^= 1;
    firstByteOff.front() ^= 1;
    // Repeats within a few blocks of each other, as a form's buttons have them, and in runs of
    // more blocks than one thread takes at a time.
    std::vector<const Bytes*> order = {&a, &b, &a, &b, &lastByteOff, &a, &firstByteOff, &a, &shorter, &b, &a, &lastByteOff};
    for (int i = 0; i < 150; ++i)
        order.push_back(i % 3 == 0 ? &a : i % 3 == 1 ? &b : &lastByteOff);
    std::vector<TFormSpan> spans;
    Bytes storage;
    Concatenated(order, spans, storage);
    for (std::size_t threads : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::size_t startedBefore = TBlockProver::ThreadsStarted();
        TBlockProver prover(threads);
        for (const TFormSpan& s : spans)
            prover.Binary(s);
        prover.Close();
        prover.Finish();
        EXPECT_EQ(prover.Threads(), threads);
        EXPECT_EQ(TBlockProver::ThreadsStarted(), startedBefore + threads);
        std::vector<TBlockProver::TPlace> whole, inside;
        for (const TFormSpan& s : spans) {
            whole.push_back(prover.Locate(s.At, s.Size));
            inside.push_back(prover.Locate(s.At + 4, s.Size - 4));
        }
        for (std::size_t i = 0; i < spans.size(); ++i) {
            ASSERT_EQ(whole[i].Block, std::int32_t(i));
            EXPECT_EQ(inside[i].Offset, 4u);
            EXPECT_EQ(prover.Proven(whole[i]), threads > 0);
            for (std::size_t j = 0; j < i; ++j) {
                const bool equal = *order[i] == *order[j];
                EXPECT_EQ(prover.SameBytes(whole[i], whole[j]), threads > 0 && equal) << i << " against " << j;
                EXPECT_EQ(prover.SameBytes(inside[j], inside[i]), threads > 0 && equal) << i << " against " << j;
                EXPECT_FALSE(prover.SameBytes(inside[i], whole[j])) << "another place in the block";
            }
        }
        // Bytes in no block, or reaching past the end of one, are in none.
        EXPECT_EQ(prover.Locate(spans[1].At - 2, 1).Block, -1);
        EXPECT_EQ(prover.Locate(spans[1].At + 1, spans[1].Size).Block, -1);
        EXPECT_EQ(prover.Locate(storage.data() + storage.size(), 0).Block, -1);
    }
}

namespace {

// Buttons whose pictures come to more than a megabyte: enough for the reader to prove them
// equal on other processors.
Bytes LargeDescription(const std::vector<Bytes>& glyphs, const Bytes& over)
{
    TFormObject root;
    root.ClassName = "TForm";
    root.Name = "Large";
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        TFormObject b;
        b.ClassName = "TQLXImageButton";
        b.Name = "B" + std::to_string(i);
        TFormValue glyph, glyphOver;
        glyph.Type = glyphOver.Type = TValueType::vaBinary;
        glyph.Bytes = Block(glyphs[i]);
        glyphOver.Bytes = Block(over);
        b.Properties = {{"Glyph.Data", glyph}, {"GlyphOver.Data", glyphOver}};
        root.Children.push_back(std::move(b));
    }
    return WriteFormStream(root);
}

// The prover's threads still in the process.
std::size_t ProverThreads()
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "qlx-prover";
    }
    return n;
}

constexpr std::size_t LargeButtons = 150, LateOne = 120;

// 150 buttons of one picture but for one whose last byte differs, late in the description.
std::vector<Bytes> GlyphsWithOneLateDifference(Bytes& usual, Bytes& late)
{
    usual = File(TLayout{"TrueColour", 64, 48, 24, 0, 0, 0, 0, 0});
    late = usual;
    late.back() ^= 0x40; // the top row's last pixel, its red byte
    std::vector<Bytes> glyphs(LargeButtons, usual);
    glyphs[LateOne] = late;
    return glyphs;
}

void ExpectReadWithOneLateDifference(TForm& form, const Bytes& usual, const Bytes& late, const Bytes& over)
{
    auto button = [&](std::size_t i) { return static_cast<TQLXImageButton*>(form.FindComponent("B" + std::to_string(i))); };
    ASSERT_EQ(form.ComponentCount(), int(LargeButtons));
    const TBitmapImage* shared = &button(0)->Glyph()->Image();
    for (std::size_t i = 0; i < LargeButtons; ++i) {
        SCOPED_TRACE("button " + std::to_string(i));
        if (i == LateOne)
            EXPECT_NE(&button(i)->Glyph()->Image(), shared) << "a picture that differs in its last byte is its own";
        else
            EXPECT_EQ(&button(i)->Glyph()->Image(), shared);
        EXPECT_EQ(&button(i)->GlyphOver()->Image(), &button(0)->GlyphOver()->Image());
        EXPECT_EQ(button(i)->Glyph()->WriteData(), Block(i == LateOne ? late : usual));
        EXPECT_EQ(button(i)->GlyphOver()->WriteData(), Block(over));
    }
    EXPECT_NE(button(LateOne)->Glyph()->Pixel(63, 0), button(0)->Glyph()->Pixel(63, 0));
    EXPECT_EQ(button(LateOne)->Glyph()->Pixel(62, 0), button(0)->Glyph()->Pixel(62, 0));
}

} // namespace

// Read with the pictures proven on other processors: a picture that differs from the ones before
// it only in its last byte is its own and shows its own pixels, the others share theirs. In a
// process allowed one processor (the test runs itself again in one) no thread is started and
// the read is the same.
TEST(ProvenPictures, APictureThatDiffersOnlyInItsLastByteIsItsOwnOnAnyNumberOfProcessors)
{
    RegisterClass(TQLXImageButton::StaticClass());
    Bytes usual, late;
    const std::vector<Bytes> glyphs = GlyphsWithOneLateDifference(usual, late);
    const Bytes over = File(TLayout{"TrueColour", 63, 48, 24, 0, 0, 0, 0, 0});
    const Bytes input = LargeDescription(glyphs, over);
    ASSERT_GT(input.size(), std::size_t(2) << 20);
    const std::size_t before = ListedPictures(), started = TBlockProver::ThreadsStarted();
    {
        std::unique_ptr<TForm> form(new TForm(nullptr, 0));
        ReadComponentData(form.get(), input.data(), input.size());
        ExpectReadWithOneLateDifference(*form, usual, late, over);
        EXPECT_EQ(ListedPictures(), before + 3);
    }
    EXPECT_EQ(ListedPictures(), before);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (std::getenv("QLX_TEST_ONE_PROCESSOR")) {
        EXPECT_EQ(TBlockProver::ThreadsStarted(), started) << "a thread was started on one processor";
        return;
    }
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "this machine lets the test use one processor";
    EXPECT_GT(TBlockProver::ThreadsStarted(), started) << "the pictures were not proven beside the reader";

    const int status = RunTestOnOneProcessor(allowed, "ProvenPictures.APictureThatDiffersOnlyInItsLastByteIsItsOwnOnAnyNumberOfProcessors");
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the read on one processor went wrong or started a thread";
}

// A picture refused while the others are being proven: the read fails as it always did, holds
// no component and no picture, and leaves no thread behind.
TEST(ProvenPictures, ARefusedPictureWhileProvingLeavesNothingBehind)
{
    RegisterClass(TQLXImageButton::StaticClass());
    Bytes usual, late;
    std::vector<Bytes> glyphs = GlyphsWithOneLateDifference(usual, late);
    glyphs[LateOne + 10] = Bytes(usual.begin(), usual.begin() + 40); // its pixels cut off
    const Bytes input = LargeDescription(glyphs, File(TLayout{"TrueColour", 63, 48, 24, 0, 0, 0, 0, 0}));
    const std::size_t pictures = ListedPictures(), started = TBlockProver::ThreadsStarted();
    std::unique_ptr<TForm> form(new TForm(nullptr, 0));
    form->SetName("Kept");
    EXPECT_THROW(ReadComponentData(form.get(), input.data(), input.size()), EInvalidGraphic);
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_EQ(form->Name(), "Kept");
    EXPECT_EQ(ListedPictures(), pictures);
    EXPECT_EQ(ProverThreads(), 0u);
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1) {
        EXPECT_GT(TBlockProver::ThreadsStarted(), started) << "the read was not proving its pictures when it failed";
    }
    // And read again whole, the same form is whole.
    glyphs[LateOne + 10] = usual;
    const Bytes whole = LargeDescription(glyphs, File(TLayout{"TrueColour", 63, 48, 24, 0, 0, 0, 0, 0}));
    ReadComponentData(form.get(), whole.data(), whole.size());
    EXPECT_EQ(form->ComponentCount(), int(LargeButtons));
    EXPECT_EQ(ProverThreads(), 0u);
}
