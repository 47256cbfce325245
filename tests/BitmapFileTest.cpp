// Bitmaps from files and streams: every BMP form that common tools write and PNG decode to the
// right pixels; malformed and oversized files are refused with their exact message and leave the
// bitmap as it was; alpha is drawn with alpha; saved files read back the same; sharper variants
// are found beside a file; the stream classes behave as streams.
#include "BmpBuilder.h"
#include "PngBytes.h"
#include "TestSupport.h"
#include "graphics_p.h"
#include "streams.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace qlx;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes the most significant byte first, the order PNG uses for its integers: 13 goes out as 0,
// 0, 0, 13. BMP fields are little-endian, so this helper serves the hand-made PNG headers alone.
void PutBig(Bytes& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// ---- the sample picture ---------------------------------------------------------------------------

// 4 x 2, top row first. Indexed forms use Table, in which these are entries 1 2 3 4 / 0 5 6 7.
constexpr int W = 4, H = 2;
// Entry 0 must stay black: the run-length jump case expects skipped pixels to show entry 0, and
// the colour-key test relies on the bottom-left pixel being black.
const std::array<TColor, 8> Table = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                                     RGB(255, 255, 255), RGB(128, 64, 32), RGB(255, 255, 0), RGB(0, 255, 255)};
// The eight entries are all different, so a swapped, mirrored or shifted pixel shows up as a wrong
// colour. None is above 7, so the same picture also fits in 4 bits per pixel.
const std::array<int, W * H> Indices = {1, 2, 3, 4, 0, 5, 6, 7};

std::vector<TColor> SampleColors()
{
    std::vector<TColor> c;
    for (int i : Indices)
        c.push_back(Table[std::size_t(i)]);
    return c;
}

// The defaults describe a plain 24-bit file with a 40-byte header, and a case sets only what
// differs. Several blocks reuse one spec for a number of files, so a field set for one case still
// holds for the next unless it is set again.
struct TBmpSpec {
    std::uint32_t HeaderSize = 40;
    int Width = W, Height = H; // a negative height stores the rows top-down
    int Bpp = 24;
    std::uint32_t Compression = 0;
    std::vector<std::uint32_t> Masks; // red, green, blue and maybe alpha
    std::vector<TColor> Colors;       // the colour table
    Bytes Pixels;                     // as stored: padded rows, or run-length codes
};

// Puts blue in the low byte and red in the third, so that the little-endian file holds blue,
// green, red. RGB(255, 0, 0) becomes 0x00FF0000.
std::uint32_t Bgr(TColor c) { return std::uint32_t(GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16)); }

// Only the colour table is converted here, through Bgr. Masks and pixels go in as they stand, so
// the caller must supply pixels that already match the depth, compression and row order of the
// spec. The fields are not checked against each other, which is how BadInputs gets its
// contradictory files.
Bytes MakeFile(const TBmpSpec& s)
{
    bmp::TFile f;
    f.HeaderSize = s.HeaderSize;
    f.Width = s.Width;
    f.Height = s.Height;
    f.Bpp = s.Bpp;
    f.Compression = s.Compression;
    f.Masks = s.Masks;
    for (TColor c : s.Colors)
        f.Palette.push_back(Bgr(c));
    f.Pixels = s.Pixels;
    f.Described = true;
    return bmp::Build(f);
}

using bmp::PackRows;

// Row 0 is the top of the picture, whatever order a file stores its rows in. IndexAt(1, 1) reads
// Indices[1 * 4 + 1], which is 5.
int IndexAt(int x, int y) { return Indices[std::size_t(y * W + x)]; }
TColor ColorAt(int x, int y) { return Table[std::size_t(IndexAt(x, y))]; }

// The topDown flag has to agree with the sign of the height in the spec; otherwise the file
// describes the picture upside down.
Bytes Indexed(int bpp, bool topDown = false)
{
    return PackRows(W, H, bpp, topDown, [](int x, int y) { return std::uint32_t(IndexAt(x, y)); });
}

// Entries past the eighth get RGB(9, 9, 9), a colour the sample does not contain, so a decoder
// that reads a wrong index is noticed. With n = 16 the entries 8 to 15 are this filler.
std::vector<TColor> TableColors(std::size_t n)
{
    std::vector<TColor> c(Table.begin(), Table.end());
    c.resize(n, RGB(9, 9, 9));
    return c;
}

// A field of n bits read back to 8: its value stretched over the whole range, so that white
// stays white.
int Stretch(int v8, int bits) { const int v = v8 >> (8 - bits), max = (1 << bits) - 1; return (v * 255 + max / 2) / max; }
// Gives the colour a 5-6-5 file can still hold. For RGB(128, 64, 32) red keeps 16 of 31, green 16
// of 63 and blue 4 of 31, which stretch back to (132, 65, 33).
TColor Rgb565Color(TColor c) { return RGB(Stretch(GetRValue(c), 5), Stretch(GetGValue(c), 6), Stretch(GetBValue(c), 5)); }
// Green has one bit less than in 5-6-5, so the expected values differ: RGB(128, 64, 32) comes back
// as (132, 66, 33), with green 8 of 31 instead of 16 of 63.
TColor Rgb555Color(TColor c) { return RGB(Stretch(GetRValue(c), 5), Stretch(GetGValue(c), 5), Stretch(GetBValue(c), 5)); }
// Drops the low bits without rounding, just as Stretch does, so stored and expected values agree.
// RGB(128, 64, 32) packs to 0x8000 + 0x0200 + 0x0004 = 0x8204.
std::uint32_t Pack565(TColor c) { return std::uint32_t(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3)); }
// Leaves bit 15 clear, and the 1-5-5-5 case puts its alpha bit there. RGB(128, 64, 32) packs to
// 0x4000 + 0x0100 + 0x0004 = 0x4104.
std::uint32_t Pack555(TColor c) { return std::uint32_t(((GetRValue(c) >> 3) << 10) | ((GetGValue(c) >> 3) << 5) | (GetBValue(c) >> 3)); }

// Alpha of the sample's pixels in the 32-bit forms with alpha: opaque, half, clear, ...
const std::array<int, W * H> Alphas = {255, 128, 0, 255, 255, 64, 255, 200};

// The colours are stored unmultiplied, so even the clear pixel keeps its colour: the blue one at
// (2, 0) is stored as 0x000000FF with alpha 0 and must still read back as blue.
Bytes Argb32Rows(bool withAlpha)
{
    return PackRows(W, H, 32, false, [withAlpha](int x, int y) {
        // Without alpha the fourth byte is whatever a tool left there; it must not show.
        std::uint32_t a = withAlpha ? std::uint32_t(Alphas[std::size_t(y * W + x)]) : 0x5Au;
        return Bgr(ColorAt(x, y)) | (a << 24);
    });
}

// Run-length codes for the sample, bottom row first. RLE8: the bottom row given pixel by pixel,
// the top row as runs (red twice, then blue, white: entries 1 1 3 4).
Bytes Rle8Sample() { return {0, 4, 0, 5, 6, 7, 0, 0, 2, 1, 1, 3, 1, 4, 0, 0, 0, 1}; }
// Starts from the sample and changes only the top row, where the runs give entries 1 1 3 4 instead
// of 1 2 3 4. The RLE4 sample unpacks to the same picture, so its case uses this list too.
std::vector<TColor> Rle8Colors()
{
    auto c = SampleColors();
    c[1] = Table[1];
    c[2] = Table[3];
    return c;
}
// RLE4: the bottom row pixel by pixel, the top row as a run of two 1s and a run that alternates
// 3 and 4.
Bytes Rle4Sample() { return {0, 4, 0x05, 0x67, 0, 0, 2, 0x11, 2, 0x34, 0, 1}; }

// Alpha is what HasAlpha must answer after the load. AlphaValues follows the pixel order of
// Colors, and when it is left empty the per-pixel alpha check runs zero times.
struct TDecodeCase {
    const char* Form;
    Bytes File;
    std::vector<TColor> Colors; // top row first
    bool Alpha = false;
    std::vector<int> AlphaValues = {}; // checked when given
};

std::vector<int> SampleAlphas() { return std::vector<int>(Alphas.begin(), Alphas.end()); }

// The pixels are set in ARGB32, which is not premultiplied, so colours under a low alpha keep
// their full values. The conversion comes last; for RGB32 it drops the alpha and leaves the
// colours.
QImage SampleImage(QImage::Format format)
{
    QImage image(W, H, QImage::Format_ARGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            TColor c = ColorAt(x, y);
            image.setPixel(x, y, qRgba(GetRValue(c), GetGValue(c), GetBValue(c), Alphas[std::size_t(y * W + x)]));
        }
    return image.convertToFormat(format);
}

std::vector<TDecodeCase> DecodeCases()
{
    const auto sample = SampleColors();
    std::vector<TDecodeCase> cases;
    // Two colours: the first three pixels of each row black, the last white.
    {
        TBmpSpec s;
        s.Bpp = 1;
        s.Colors = {RGB(0, 0, 0), RGB(255, 255, 255)};
        s.Pixels = PackRows(W, H, 1, false, [](int x, int) { return x == 3 ? 1u : 0u; });
        std::vector<TColor> c = {0, 0, 0, clWhite, 0, 0, 0, clWhite};
        cases.push_back({"1 bit", MakeFile(s), c});
    }
    {
        TBmpSpec s;
        s.Bpp = 4;
        s.Colors = TableColors(16);
        s.Pixels = Indexed(4);
        cases.push_back({"4 bits", MakeFile(s), sample});
    }
    {
        TBmpSpec s;
        s.Bpp = 8;
        s.Colors = TableColors(8); // a short table, as tools write for few colours
        s.Pixels = Indexed(8);
        cases.push_back({"8 bits, 8 colours", MakeFile(s), sample});
        s.Height = -H;
        s.Pixels = Indexed(8, true);
        cases.push_back({"8 bits, top-down", MakeFile(s), sample});
    }
    {
        TBmpSpec s;
        s.Bpp = 8;
        s.Compression = 1;
        s.Colors = TableColors(8);
        s.Pixels = Rle8Sample();
        cases.push_back({"RLE8", MakeFile(s), Rle8Colors()});
        // A jump over the two middle pixels of the top row leaves them at entry 0.
        s.Pixels = {0, 4, 0, 5, 6, 7, 0, 0, 1, 1, 0, 2, 2, 0, 1, 4, 0, 1};
        std::vector<TColor> jumped = sample;
        jumped[1] = jumped[2] = Table[0];
        cases.push_back({"RLE8 with a jump", MakeFile(s), jumped});
    }
    {
        TBmpSpec s;
        s.Bpp = 4;
        s.Compression = 2;
        s.Colors = TableColors(16);
        s.Pixels = Rle4Sample();
        cases.push_back({"RLE4", MakeFile(s), Rle8Colors()});
    }
    {
        TBmpSpec s;
        s.Bpp = 24;
        s.Pixels = PackRows(W, H, 24, false, [](int x, int y) { return Bgr(ColorAt(x, y)); });
        cases.push_back({"24 bits", MakeFile(s), sample});
        s.Height = -H;
        s.Pixels = PackRows(W, H, 24, true, [](int x, int y) { return Bgr(ColorAt(x, y)); });
        cases.push_back({"24 bits, top-down", MakeFile(s), sample});
    }
    {
        TBmpSpec s;
        s.Bpp = 32;
        s.Pixels = Argb32Rows(false);
        cases.push_back({"32 bits, no alpha", MakeFile(s), sample});
    }
    {
        // What image editors write for a picture with alpha: the 124-byte header with four masks.
        TBmpSpec s;
        s.HeaderSize = 124;
        s.Bpp = 32;
        s.Compression = 3;
        s.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        s.Pixels = Argb32Rows(true);
        cases.push_back({"32 bits, bit fields with alpha", MakeFile(s), sample, true, SampleAlphas()});
        s.Compression = 0;
        cases.push_back({"32 bits, alpha mask without bit fields", MakeFile(s), sample, true, SampleAlphas()});
    }
    {
        TBmpSpec s;
        s.Bpp = 32;
        s.Compression = 3;
        s.Masks = {0x0000FF00, 0x00FF0000, 0xFF000000}; // bytes in another order
        s.Pixels = PackRows(W, H, 32, false, [](int x, int y) {
            TColor c = ColorAt(x, y);
            return std::uint32_t((GetRValue(c) << 8) | (GetGValue(c) << 16) | (GetBValue(c) << 24));
        });
        cases.push_back({"32 bits, bit fields after a 40-byte header", MakeFile(s), sample});
    }
    {
        std::vector<TColor> c565, c555;
        for (TColor c : sample) {
            c565.push_back(Rgb565Color(c));
            c555.push_back(Rgb555Color(c));
        }
        TBmpSpec s;
        s.Bpp = 16;
        s.Compression = 3;
        s.Masks = {0xF800, 0x07E0, 0x001F};
        s.Pixels = PackRows(W, H, 16, false, [](int x, int y) { return Pack565(ColorAt(x, y)); });
        cases.push_back({"16 bits, 5-6-5 bit fields", MakeFile(s), c565});
        TBmpSpec t;
        t.Bpp = 16;
        t.Pixels = PackRows(W, H, 16, false, [](int x, int y) { return Pack555(ColorAt(x, y)); });
        cases.push_back({"16 bits, 5-5-5", MakeFile(t), c555});
        // One bit of alpha: set is opaque, not half transparent.
        TBmpSpec a;
        a.HeaderSize = 124;
        a.Bpp = 16;
        a.Compression = 3;
        a.Masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        a.Pixels = PackRows(W, H, 16, false, [](int x, int y) {
            return Pack555(ColorAt(x, y)) | (Alphas[std::size_t(y * W + x)] >= 128 ? 0x8000u : 0u);
        });
        std::vector<int> oneBit;
        for (int v : Alphas)
            oneBit.push_back(v >= 128 ? 255 : 0);
        cases.push_back({"16 bits, 1-5-5-5 with alpha", MakeFile(a), c555, true, oneBit});
    }
    {
        TBmpSpec s;
        s.HeaderSize = 12;
        s.Bpp = 24;
        s.Pixels = PackRows(W, H, 24, false, [](int x, int y) { return Bgr(ColorAt(x, y)); });
        cases.push_back({"OS/2 core header, 24 bits", MakeFile(s), sample});
        s.Bpp = 8;
        s.Colors = TableColors(256);
        s.Pixels = Indexed(8);
        cases.push_back({"OS/2 core header, 8 bits", MakeFile(s), sample});
    }
    cases.push_back({"PNG, RGBA", PngBytes(SampleImage(QImage::Format_ARGB32)), sample, true, SampleAlphas()});
    cases.push_back({"PNG, RGB", PngBytes(SampleImage(QImage::Format_RGB32)), sample});
    cases.push_back({"PNG, 16 bits a channel", PngBytes(SampleImage(QImage::Format_RGBA64)), sample, true, SampleAlphas()});
    {
        QImage indexed = SampleImage(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        cases.push_back({"PNG, palette", PngBytes(indexed), sample});
    }
    {
        QImage gray(W, H, QImage::Format_Grayscale8);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                gray.setPixel(x, y, qRgb(x * 80, x * 80, x * 80));
        cases.push_back({"PNG, grey", PngBytes(gray),
                         {RGB(0, 0, 0), RGB(80, 80, 80), RGB(160, 160, 160), RGB(240, 240, 240), RGB(0, 0, 0),
                          RGB(80, 80, 80), RGB(160, 160, 160), RGB(240, 240, 240)}});
    }
    return cases;
}

// A directory of its own for each test, removed afterwards.
class TTempDir {
public:
    TTempDir()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // string afterwards holds the real path. That is why FPath is assigned only after the
        // call.
        std::string pattern = (fs::temp_directory_path() / "qlx-bitmaps-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempDir()
    {
        // The overload with an error code does not throw for file system errors. An exception
        // leaving a destructor would end the whole test program, so a directory that cannot be
        // removed is simply left.
        std::error_code ignored;
        fs::remove_all(FPath, ignored);
    }
    // Returns a string so that paths can be joined straight into the expected messages. An empty
    // name gives the directory itself with a trailing slash, which the test of unopenable files
    // uses.
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }
private:
    fs::path FPath;
};

// Opening the stream this way truncates an existing file, so tests may write one path again and
// again. The stream is closed on return, and the content can be loaded straight after.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Turns a colour into text so that a failed comparison prints readable channels. Comparing these
// texts looks at red, green and blue only.
std::string Describe(TColor c)
{
    return "(" + std::to_string(GetRValue(c)) + ", " + std::to_string(GetGValue(c)) + ", " + std::to_string(GetBValue(c)) + ")";
}

// The height follows from the list: eight colours at width 4 mean two rows, so the list must hold
// whole rows. If a size is wrong the ASSERT leaves this helper before a pixel outside the bitmap
// is asked for, but the calling test carries on.
void ExpectPixels(const TBitmap& bitmap, int width, const std::vector<TColor>& colors, const std::string& what)
{
    const int height = int(colors.size()) / width;
    ASSERT_EQ(bitmap.Width(), width) << what;
    ASSERT_EQ(bitmap.Height(), height) << what;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(Describe(bitmap.Pixel(x, y)), Describe(colors[std::size_t(y * width + x)]))
                << what << ", pixel " << x << "," << y;
}

TEST(BitmapFiles, EveryCommonFormDecodesToItsPixelsFromFileStreamAndDataBlock)
{
    TTempDir dir;
    for (const auto& c : DecodeCases()) {
        // The first byte tells the forms apart, since a BMP starts with the letter B and a PNG
        // with 0x89. Cases of the same kind overwrite the same file, which is loaded before the
        // next one is written.
        const std::string path = dir / (std::string("case") + (c.File[0] == 'B' ? ".bmp" : ".png"));
        WriteFile(path, c.File);
        TBitmap fromFile;
        fromFile.LoadFromFile(path);
        ExpectPixels(fromFile, W, c.Colors, std::string(c.Form) + " from a file");
        EXPECT_EQ(fromFile.HasAlpha(), c.Alpha) << c.Form;
        // The index is turned back into a position: i = 5 is pixel (1, 1), whose alpha is 64. The
        // alpha is read from the underlying QImage because Pixel gives only the colour.
        for (std::size_t i = 0; i < c.AlphaValues.size(); ++i)
            EXPECT_EQ(qAlpha(fromFile.Image().Image.pixel(int(i) % W, int(i) / W)), c.AlphaValues[i]) << c.Form << ", pixel " << i;

        TMemoryStream stream;
        stream.WriteBuffer(c.File.data(), std::int64_t(c.File.size()));
        // Writing leaves the position at the end, and loading starts at the current position, so
        // without this rewind the bitmap would find no data.
        stream.SetPosition(0);
        TBitmap fromStream;
        fromStream.LoadFromStream(stream);
        ExpectPixels(fromStream, W, c.Colors, std::string(c.Form) + " from a stream");

        // LoadFromBmp is tried with BMP data only; the PNG cases are covered by the file and the
        // stream.
        if (c.File[0] == 'B') {
            TBitmap fromBlock;
            fromBlock.LoadFromBmp(c.File.data(), c.File.size());
            ExpectPixels(fromBlock, W, c.Colors, std::string(c.Form) + " from memory");
        }
    }
}

TEST(BitmapFiles, AStreamIsReadFromItsPositionToItsEnd)
{
    TTempDir dir;
    Bytes file = DecodeCases()[0].File;
    Bytes prefixed = {'j', 'u', 'n', 'k'};
    prefixed.insert(prefixed.end(), file.begin(), file.end());
    WriteFile(dir / "p.bin", prefixed);
    TMemoryStream memory;
    memory.LoadFromFile(dir / "p.bin");
    TFileStream onDisk(dir / "p.bin", fmOpenRead);
    // The casts give both pointers the same type, which the braced list needs, and let one body
    // check the memory stream and the file stream alike.
    for (TStream* s : {static_cast<TStream*>(&memory), static_cast<TStream*>(&onDisk)}) {
        TBitmap bitmap;
        // Skips the four junk bytes, so the picture begins in mid-stream. Offsets inside the BMP
        // count from its own first byte, so a loader that measured them from the start of the
        // stream would fail here.
        s->SetPosition(4);
        bitmap.LoadFromStream(*s);
        EXPECT_EQ(bitmap.Width(), W);
        EXPECT_EQ(s->Position(), s->Size());
        // From position 0 the data starts with the junk and must be refused. The width check that
        // follows shows that the bitmap still holds the picture loaded just before.
        s->SetPosition(0);
        EXPECT_THROW(bitmap.LoadFromStream(*s), EInvalidGraphic) << "the junk is not a picture";
        EXPECT_EQ(bitmap.Width(), W);
    }
}

TEST(BitmapFiles, TheDemoBitmapsReadFromTheirFilesAsFromTheirBlocks)
{
    for (auto& entry : fs::directory_iterator(RESOURCES_DIR)) {
        if (entry.path().extension() != ".bmp")
            continue;
        TBitmap fromFile, fromBytes;
        fromFile.LoadFromFile(entry.path().string());
        // The same bytes are decoded by both routes, so the comparison needs no stored picture of
        // what each demo bitmap looks like.
        auto bytes = ReadFileBytes(entry.path().string());
        fromBytes.LoadFromBmp(bytes.data(), bytes.size());
        ASSERT_EQ(fromFile.Width(), fromBytes.Width());
        ASSERT_EQ(fromFile.Height(), fromBytes.Height());
        EXPECT_FALSE(fromFile.HasAlpha());
        // ASSERT stops at the first wrong pixel, so one bad bitmap does not fill the log with a
        // message for every pixel.
        for (int y = 0; y < fromFile.Height(); ++y)
            for (int x = 0; x < fromFile.Width(); ++x)
                ASSERT_EQ(fromFile.Pixel(x, y), fromBytes.Pixel(x, y)) << entry.path() << " " << x << "," << y;
    }
}

// ---- refusals ------------------------------------------------------------------------------------------

struct TBadInput {
    // Why only labels the case in a failure report. Says is the whole message expected from a
    // stream; when the same bytes come from a file, the path in brackets is added to it by the
    // test.
    const char* Why;
    Bytes File;
    std::string Says;
};

// Builds a signature and one IHDR chunk: 8 bytes, then 4 for the length, 4 for the type, 13 of
// data and 4 for the CRC. That makes 33 bytes, the number quoted in the message about too many
// pixels for the data.
Bytes PngWithHeader(std::uint32_t width, std::uint32_t height, int depth, int colorType)
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutBig(b, 13);
    for (char ch : std::string("IHDR"))
        b.push_back(std::uint8_t(ch));
    PutBig(b, width);
    PutBig(b, height);
    b.push_back(std::uint8_t(depth));
    b.push_back(std::uint8_t(colorType));
    // The last three IHDR bytes are compression, filter and interlace method; zero is a valid
    // value for each, so a refusal comes from the size, depth or colour type given by the caller.
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    PutBig(b, 0); // a CRC no reader gets far enough to check
    return b;
}

std::vector<TBadInput> BadInputs()
{
    std::vector<TBadInput> cases;
    const std::string limit = " (limit 16777216 pixels, 32767 a side)";
    auto rle8 = [](Bytes codes, int height = H) {
        TBmpSpec s;
        s.Bpp = 8;
        s.Compression = 1;
        s.Height = height;
        s.Colors = TableColors(8);
        s.Pixels = std::move(codes);
        return MakeFile(s);
    };
    cases.push_back({"a run longer than its row", rle8({5, 1, 0, 1}), "Invalid bitmap: a run-length run goes past the end of its row"});
    cases.push_back({"pixels given one by one past the row", rle8({2, 1, 0, 3, 1, 2, 3, 0, 0, 1}),
                     "Invalid bitmap: a run-length run goes past the end of its row"});
    cases.push_back({"no end-of-bitmap mark", rle8({4, 1, 0, 0, 4, 2}),
                     "Invalid bitmap: the run-length data ends without an end-of-bitmap mark"});
    cases.push_back({"pixels given one by one past the data", rle8({0, 3, 1, 2}),
                     "Invalid bitmap: the run-length data ends without an end-of-bitmap mark"});
    cases.push_back({"three row ends in two rows", rle8({0, 0, 0, 0, 0, 0, 0, 1}),
                     "Invalid bitmap: the run-length data has more rows than the image"});
    cases.push_back({"a jump below the image", rle8({0, 2, 0, 3, 0, 1}), "Invalid bitmap: a run-length jump leaves the image"});
    cases.push_back({"a run after the last row", rle8({0, 0, 0, 0, 1, 1, 0, 1}),
                     "Invalid bitmap: a run-length run goes past the end of its row"});
    cases.push_back({"run-length and top-down", rle8(Rle8Sample(), -H), "Invalid bitmap: a top-down bitmap cannot be run-length compressed"});
    {
        TBmpSpec s;
        s.Bpp = 4;
        s.Compression = 1;
        s.Colors = TableColors(16);
        s.Pixels = Rle8Sample();
        cases.push_back({"RLE8 on 4 bits", MakeFile(s), "Invalid bitmap: RLE8 compression needs 8 bits per pixel, not 4"});
        s.Bpp = 8;
        s.Compression = 2;
        cases.push_back({"RLE4 on 8 bits", MakeFile(s), "Invalid bitmap: RLE4 compression needs 4 bits per pixel, not 8"});
        s.HeaderSize = 52;
        s.Masks = {0, 0, 0};
        s.Compression = 1;
        cases.push_back({"run-length with a 52-byte header", MakeFile(s), "Invalid bitmap: unsupported header size 52 for this kind of bitmap"});
    }
    {
        TBmpSpec s;
        s.Bpp = 32;
        s.Compression = 3;
        s.Masks = {0x00FF0000, 0x0000FF00, 0x0000FFFF};
        s.Pixels = Argb32Rows(false);
        cases.push_back({"overlapping masks", MakeFile(s), "Invalid bitmap: unsupported bit-field masks"});
        s.Masks = {0x00FF0000, 0x0000FF00, 0x00000F0F};
        cases.push_back({"a mask in two pieces", MakeFile(s), "Invalid bitmap: unsupported bit-field masks"});
        s.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
        cases.push_back({"10-bit masks", MakeFile(s), "Invalid bitmap: unsupported bit-field masks"});
        s.Masks = {0x00FF0000, 0, 0x000000FF};
        cases.push_back({"an empty mask", MakeFile(s), "Invalid bitmap: unsupported bit-field masks"});
        Bytes file = MakeFile(s);
        file[10] = 14 + 40 + 4; // the pixels start inside the masks
        cases.push_back({"masks under the pixels", file, "Invalid bitmap: the bit-field masks overlap the pixel data"});
        s.Compression = 4;
        s.Masks = {};
        cases.push_back({"JPEG inside", MakeFile(s), "Invalid bitmap: unsupported compression 4 (JPEG)"});
        s.Compression = 7;
        cases.push_back({"an unknown compression", MakeFile(s), "Invalid bitmap: unsupported compression 7"});
        s.Compression = 3;
        s.Bpp = 24;
        s.Masks = {0xFF0000, 0xFF00, 0xFF};
        s.Pixels = PackRows(W, H, 24, false, [](int, int) { return 0u; });
        cases.push_back({"bit fields on 24 bits", MakeFile(s), "Invalid bitmap: bit-field compression needs 16 or 32 bits per pixel, not 24"});
    }
    {
        TBmpSpec s;
        s.HeaderSize = 12;
        s.Bpp = 8;
        s.Colors = TableColors(16); // a core header always has the full table
        s.Pixels = Indexed(8);
        cases.push_back({"core header with a short table", MakeFile(s), "Invalid bitmap: the colour table overlaps the pixel data"});
        s.Bpp = 32;
        s.Colors = {};
        cases.push_back({"core header with 32 bits", MakeFile(s), "Invalid bitmap: unsupported bit depth 32"});
    }
    {
        TBmpSpec s;
        s.Width = 40000;
        s.Height = 30000;
        cases.push_back({"40000 x 30000", MakeFile(s), "Bitmap too large: 40000 x 30000 pixels" + limit});
        s.Width = 32768;
        s.Height = 1;
        cases.push_back({"one side past the limit", MakeFile(s), "Bitmap too large: 32768 x 1 pixels" + limit});
        s.Width = 4097;
        s.Height = -4096;
        cases.push_back({"just past the pixel limit, top-down", MakeFile(s), "Bitmap too large: 4097 x 4096 pixels" + limit});
        // A few bytes of run-length codes may not stand for millions of pixels.
        Bytes tiny = rle8({0, 1}, 2048);
        std::uint32_t w = 2048;
        for (int i = 0; i < 4; ++i)
            tiny[18 + std::size_t(i)] = std::uint8_t(w >> (8 * i));
        cases.push_back({"2048 x 2048 in a few bytes", tiny,
                         "Bitmap too large for its data: 2048 x 2048 pixels from " + std::to_string(tiny.size()) +
                             " bytes (limit 256 pixels per byte above 1048576 pixels)"});
    }
    cases.push_back({"PNG 40000 x 30000", PngWithHeader(40000, 30000, 8, 6), "Bitmap too large: 40000 x 30000 pixels" + limit});
    cases.push_back({"PNG 2048 x 2048 in a few bytes", PngWithHeader(2048, 2048, 8, 6),
                     "Bitmap too large for its data: 2048 x 2048 pixels from 33 bytes (limit 256 pixels per byte above 1048576 pixels)"});
    cases.push_back({"PNG of no width", PngWithHeader(0, 5, 8, 6), "Invalid bitmap: unsupported size 0 x 5"});
    cases.push_back({"PNG colour type 5", PngWithHeader(2, 2, 8, 5), "Invalid bitmap: unsupported PNG header (bit depth 8, colour type 5)"});
    cases.push_back({"PNG RGB of 4 bits", PngWithHeader(2, 2, 4, 2), "Invalid bitmap: unsupported PNG header (bit depth 4, colour type 2)"});
    {
        Bytes b = PngWithHeader(2, 2, 8, 6);
        b[12] = 'I', b[13] = 'D', b[14] = 'A', b[15] = 'T';
        cases.push_back({"PNG without IHDR first", b, "Invalid bitmap: the PNG file does not begin with its IHDR header"});
        b.resize(20);
        cases.push_back({"PNG cut short", b, "Invalid bitmap: the data is too short for a PNG file"});
        Bytes noData = PngWithHeader(2, 2, 8, 6);
        cases.push_back({"PNG with no image data", noData, "Invalid bitmap: the PNG data cannot be decoded (Unable to read image data)"});
        Bytes good = PngBytes(SampleImage(QImage::Format_ARGB32));
        good[8 + 8 + 13] ^= 0xFF; // the header's CRC
        cases.push_back({"PNG with a damaged header", good, "Invalid bitmap: the PNG data cannot be decoded (Unable to read image data)"});
    }
    cases.push_back({"neither BMP nor PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0},
                     "Invalid bitmap: the data is neither a Windows bitmap (\"BM\") nor a PNG file"});
    cases.push_back({"nothing at all", Bytes{}, "Invalid bitmap: the data is neither a Windows bitmap (\"BM\") nor a PNG file"});
    return cases;
}

TEST(BitmapFiles, MalformedAndOversizedFilesAreRefusedWithTheirMessageAndChangeNothing)
{
    TTempDir dir;
    for (const auto& c : BadInputs()) {
        TBitmap bitmap;
        Bytes good = PngBytes(SampleImage(QImage::Format_ARGB32));
        TMemoryStream goodStream;
        goodStream.WriteBuffer(good.data(), std::int64_t(good.size()));
        goodStream.SetPosition(0);
        bitmap.LoadFromStream(goodStream);
        int changes = 0;
        bitmap.OnChange = [&](TObject*) { ++changes; };

        TMemoryStream stream;
        stream.WriteBuffer(c.File.data(), std::int64_t(c.File.size()));
        stream.SetPosition(0);
        ExpectRaises<EInvalidGraphic>([&] { bitmap.LoadFromStream(stream); }, c.Says, c.Why);
        const std::string path = dir / "bad.bmp";
        WriteFile(path, c.File);
        ExpectRaises<EInvalidGraphic>([&] { bitmap.LoadFromFile(path); }, c.Says + " (\"" + path + "\")",
                                      std::string(c.Why) + ", from the file");
        EXPECT_EQ(changes, 0) << c.Why;
        ExpectPixels(bitmap, W, SampleColors(), std::string(c.Why) + ": the old image stays");
        EXPECT_TRUE(bitmap.HasAlpha()) << c.Why;
    }
}

TEST(BitmapFiles, SetSizeHasTheSameCapAndKeepsTheOldImageWhenRefused)
{
    TBitmap bitmap;
    bitmap.SetSize(3, 2);
    const std::string limit = " (limit 16777216 pixels, 32767 a side)";
    // INT_MIN has no positive counterpart in an int, so a check that first took the absolute value
    // would go wrong on it. Negative sizes have their own message; a negative height does not mean
    // top-down here as it does in a file.
    const struct { int Width, Height; std::string Says; } cases[] = {
        {40000, 30000, "Bitmap too large: 40000 x 30000 pixels" + limit},
        {32768, 32768, "Bitmap too large: 32768 x 32768 pixels" + limit},
        {32768, 1, "Bitmap too large: 32768 x 1 pixels" + limit},
        {4097, 4096, "Bitmap too large: 4097 x 4096 pixels" + limit},
        {-1, 5, "Invalid bitmap size -1 x 5"},
        {5, INT_MIN, "Invalid bitmap size 5 x -2147483648"},
    };
    for (auto& c : cases) {
        ExpectRaises<EInvalidGraphic>([&] { bitmap.SetSize(c.Width, c.Height); }, c.Says,
                                      std::to_string(c.Width) + " x " + std::to_string(c.Height));
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Height(), 2);
    }
    // 4096 x 4096 is exactly 16777216, so this and the 32767 below show that both limits are
    // inclusive.
    bitmap.SetSize(4096, 4096);
    EXPECT_EQ(bitmap.Width(), 4096) << "the limit itself is allowed";
    bitmap.SetSize(32767, 1);
    EXPECT_EQ(bitmap.Width(), 32767);
}

TEST(BitmapFiles, LoadFromPixelsRefusesStridesAndSizesThatWouldReadPastTheBytesGiven)
{
    // 4 rows of 2 RGB pixels, 8 bytes apart: pixel (x, y) is red x, green y, blue 9.
    Bytes pixels(4 * 8 - 2, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) {
            pixels[std::size_t(y * 8 + x * 3)] = std::uint8_t(x);
            pixels[std::size_t(y * 8 + x * 3 + 1)] = std::uint8_t(y);
            pixels[std::size_t(y * 8 + x * 3 + 2)] = 9;
        }
    constexpr std::size_t max = SIZE_MAX;
    const struct {
        const char* What;
        int Width, Height;
        TPixelLayout Layout;
        const std::uint8_t* Data;
        std::size_t Size, Stride;
        std::string Says;  // empty: loaded
    } cases[] = {
        {"a stride that wraps to two bytes before", 1, 2, plRGB, pixels.data(), 3, max - 1, "rows of 18446744073709551614 bytes need more than the 3 bytes"},
        {"the largest stride", 1, 2, plRGB, pixels.data(), 3, max, "need more than the 3 bytes"},
        {"a stride that wraps to 0 over two rows", 1, 3, plRGB, pixels.data(), 3, max / 2 + 1, "need more than the 3 bytes"},
        // 4095 strides of this come to 8 bytes past a multiple of 2^64: "need" wrapped to 14.
        {"a stride that wraps over the tallest picture", 2, 4096, plRGB, pixels.data(), pixels.size(), 9221119687151026168u,
         "need more than the 30 bytes"},
        {"a size past the end of memory", 2, 2, plRGB, pixels.data(), max, max - 2, "need more than"},
        {"no pixels, any size", 1, 1, plRGB, nullptr, max, 0, "need more than the 0 bytes"},
        {"one byte short", 2, 4, plRGB, pixels.data(), pixels.size() - 1, 8, "need more than the 29 bytes"},
        {"a stride shorter than a row", 2, 1, plRGBA, pixels.data(), pixels.size(), 7, "Pixel rows of 7 bytes are too short for 2 pixels"},
        {"exactly the bytes of four rows", 2, 4, plRGB, pixels.data(), pixels.size(), 8, ""},
        {"one row ignores its stride", 2, 1, plRGB, pixels.data(), 6, max, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TBitmap bitmap;
        bitmap.SetSize(5, 3);
        int changes = 0;
        bitmap.OnChange = [&](TObject*) { ++changes; };
        if (!c.Says.empty()) {
            ExpectRaises<EInvalidGraphic>([&] { bitmap.LoadFromPixels(c.Width, c.Height, c.Layout, c.Data, c.Size, c.Stride); },
                                          testing::HasSubstr(c.Says), c.What);
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(bitmap.Width(), 5);
            EXPECT_EQ(bitmap.Height(), 3);
            continue;
        }
        bitmap.LoadFromPixels(c.Width, c.Height, c.Layout, c.Data, c.Size, c.Stride);
        ASSERT_EQ(bitmap.Width(), c.Width);
        ASSERT_EQ(bitmap.Height(), c.Height);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                EXPECT_EQ(bitmap.Pixel(x, y), RGB(x, y, 9)) << x << "," << y;
    }
}

TEST(BitmapFiles, FilesThatCannotBeOpenedOrWrittenSayWhy)
{
    TTempDir dir;
    TBitmap bitmap;
    const std::string missing = dir / "missing.bmp";
    ExpectRaises<EFOpenError>([&] { bitmap.LoadFromFile(missing); },
                              "Cannot open file \"" + missing + "\": No such file or directory");
    ExpectRaises<EFOpenError>([&] { bitmap.LoadFromFile(dir / ""); },
                              "Cannot open file \"" + (dir / "") + "\": Is a directory", "a directory");
    // A file too large to be a picture within the caps is refused before it is read.
    const std::string huge = dir / "huge.bmp";
    WriteFile(huge, Bytes{'B', 'M'});
    // The file gets its size without any data being written by the test. One byte above the limit
    // is enough, and the message proves that the size is looked at first, since two letters and
    // zeros would otherwise be reported as a malformed bitmap.
    fs::resize_file(huge, std::uintmax_t(TBitmap::MaxFileBytes) + 1);
    ExpectRaises<EInvalidGraphic>([&] { bitmap.LoadFromFile(huge); },
                                  "Bitmap file too large: 68157441 bytes (limit 68157440)", "a huge file");
    // The bitmap is still empty here, as the loads above were refused. It gets a size before the
    // next checks so that they fail because of the path and not for want of pixels.
    EXPECT_THROW(bitmap.SaveToFile(dir / "empty.bmp"), EInvalidGraphic);
    bitmap.SetSize(2, 2);
    const std::string nowhere = dir / "no/such/dir.bmp";
    ExpectRaises<EFCreateError>([&] { bitmap.SaveToFile(nowhere); },
                                "Cannot create file \"" + nowhere + "\": No such file or directory");
    // PNG files must report a bad path with the same exception and wording as BMP files.
    ExpectRaises<EFCreateError>([&] { bitmap.SaveToFile(dir / "no/such/dir.png"); },
                                "Cannot create file \"" + (dir / "no/such/dir.png") + "\": No such file or directory");
    ExpectRaises<EInvalidGraphic>([&] { bitmap.SaveToFile(dir / "picture.jpg"); },
                                  "Cannot save a bitmap as \"" + (dir / "picture.jpg") + "\": the name must end in .bmp or .png");
}

// ---- saving --------------------------------------------------------------------------------------------

std::uint16_t FileBpp(const std::string& path) { auto b = ReadFileBytes(path); return std::uint16_t(b[28] | (b[29] << 8)); }

TEST(BitmapFiles, SavedBitmapsReadBackPixelForPixel)
{
    TTempDir dir;
    // 8 bits: a demo bitmap, indexed as loaded, stays indexed.
    TBitmap glyph;
    LoadResourceBitmap(glyph, "QLXImageButton2.GlyphOver");
    glyph.SaveToFile(dir / "glyph.bmp");
    EXPECT_EQ(FileBpp(dir / "glyph.bmp"), 8);
    // 24 bits: a generated bitmap of many colours.
    TBitmap colours;
    colours.SetSize(37, 5);
    {
        TBmpSpec s;
        s.Width = 37;
        s.Height = 5;
        // The values stay within a byte: red reaches 252, green 200, and blue goes down to 219.
        // The 185 pixels all differ and would fit in a table of 256, yet the saved file must have
        // 24 bits. A row of 37 pixels takes 111 bytes, so row padding is exercised too.
        s.Pixels = PackRows(37, 5, 24, false, [](int x, int y) { return Bgr(RGB(x * 7, y * 50, 255 - x)); });
        Bytes file = MakeFile(s);
        colours.LoadFromBmp(file.data(), file.size());
    }
    // The upper-case extension is deliberate test data: it must be accepted as a BMP name.
    colours.SaveToFile(dir / "colours.BMP");
    EXPECT_EQ(FileBpp(dir / "colours.BMP"), 24);
    // And through a stream, and as PNG.
    TMemoryStream stream;
    colours.SaveToStream(stream);
    glyph.SaveToFile(dir / "glyph.png");

    // The lambdas hold references to dir and stream and the table points at the two bitmaps, so
    // these must outlive the loop. The stream entry rewinds first because saving left the position
    // at its end.
    struct { const TBitmap* Source; std::function<void(TBitmap&)> Reload; const char* What; } cases[] = {
        {&glyph, [&](TBitmap& b) { b.LoadFromFile(dir / "glyph.bmp"); }, "8-bit BMP"},
        {&colours, [&](TBitmap& b) { b.LoadFromFile(dir / "colours.BMP"); }, "24-bit BMP"},
        {&colours, [&](TBitmap& b) { stream.SetPosition(0); b.LoadFromStream(stream); }, "24-bit BMP stream"},
        {&glyph, [&](TBitmap& b) { b.LoadFromFile(dir / "glyph.png"); }, "PNG"},
    };
    for (auto& c : cases) {
        TBitmap back;
        c.Reload(back);
        ASSERT_EQ(back.Width(), c.Source->Width()) << c.What;
        ASSERT_EQ(back.Height(), c.Source->Height()) << c.What;
        for (int y = 0; y < back.Height(); ++y)
            for (int x = 0; x < back.Width(); ++x)
                ASSERT_EQ(back.Pixel(x, y), c.Source->Pixel(x, y)) << c.What << " " << x << "," << y;
        EXPECT_EQ(back.TransparentColor(), c.Source->TransparentColor()) << c.What;
    }
}

TEST(BitmapFiles, AlphaSurvivesAPngRoundTripButNotABmpOne)
{
    TTempDir dir;
    TBitmap bitmap;
    Bytes png = PngBytes(SampleImage(QImage::Format_ARGB32));
    WriteFile(dir / "a.png", png);
    bitmap.LoadFromFile(dir / "a.png");
    bitmap.SaveToFile(dir / "b.png");
    bitmap.SaveToFile(dir / "b.bmp");
    TBitmap png2, bmp2;
    png2.LoadFromFile(dir / "b.png");
    bmp2.LoadFromFile(dir / "b.bmp");
    EXPECT_TRUE(png2.HasAlpha());
    EXPECT_FALSE(bmp2.HasAlpha());
    ExpectPixels(bmp2, W, SampleColors(), "the colours stay in the BMP");
}

// ---- drawing with alpha ----------------------------------------------------------------------------------

constexpr TColor Background = RGB(200, 120, 60);

// A control that does nothing but draw one bitmap at its own corner, so the test goes through the
// normal painting of a form.
class TDrawProbe : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    // Borrowed, not owned: the bitmap must stay alive until the form has been painted.
    const TBitmap* Picture = nullptr;
    void Paint() override { Canvas()->Draw(0, 0, Picture); }
};

// The bitmap drawn at (0, 0) on a form of the background colour, read back as pixels.
void DrawOnForm(const TBitmap& picture, TBitmap& shot)
{
    TForm form(nullptr, 0);
    static_cast<TControl&>(form).SetColor(Background);
    // The form is larger than the 4 x 2 sample, so the picture lies wholly inside it and pixel (x,
    // y) of the shot is pixel (x, y) of the picture.
    form.SetBounds(0, 0, 40, 30);
    auto* probe = new TDrawProbe(&form);
    probe->SetParent(&form);
    probe->SetBounds(0, 0, picture.Width(), picture.Height());
    // Has to be set before PaintTo, which is what leads to the probe's Paint. The probe is not
    // deleted here; it was given the form as its owner and parent.
    probe->Picture = &picture;
    form.PaintTo(shot);
}

// Adding 127 before the division rounds to the nearest value. The green pixel with alpha 128 over
// the background (200, 120, 60) gives (100, 188, 30).
int Blend(int over, int under, int alpha) { return (over * alpha + under * (255 - alpha) + 127) / 255; }

// Adds nothing to its base; it gives the drawing tests a suite of their own on top of
// TFreshApplication.
class BitmapDrawing : public TFreshApplication {};

TEST_F(BitmapDrawing, AnImageWithAlphaIsDrawnWithItsAlphaWhateverTransparentSays)
{
    TBitmap picture;
    Bytes png = PngBytes(SampleImage(QImage::Format_ARGB32));
    TMemoryStream stream;
    stream.WriteBuffer(png.data(), std::int64_t(png.size()));
    stream.SetPosition(0);
    picture.LoadFromStream(stream);
    for (bool transparent : {false, true}) {
        picture.SetTransparent(transparent);
        TBitmap shot;
        DrawOnForm(picture, shot);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int a = Alphas[std::size_t(y * W + x)];
                const TColor c = ColorAt(x, y), got = shot.Pixel(x, y);
                EXPECT_NEAR(GetRValue(got), Blend(GetRValue(c), GetRValue(Background), a), 1) << x << "," << y << " " << transparent;
                EXPECT_NEAR(GetGValue(got), Blend(GetGValue(c), GetGValue(Background), a), 1) << x << "," << y << " " << transparent;
                EXPECT_NEAR(GetBValue(got), Blend(GetBValue(c), GetBValue(Background), a), 1) << x << "," << y << " " << transparent;
            }
    }
}

TEST_F(BitmapDrawing, WithoutAlphaTheColourKeyRuleStays)
{
    // The bottom-left pixel is black; with Transparent on, only the black pixels are left out.
    TBitmap picture;
    TBmpSpec s;
    s.Bpp = 32;
    s.Pixels = Argb32Rows(false); // fourth bytes set, but no alpha
    Bytes file = MakeFile(s);
    picture.LoadFromBmp(file.data(), file.size());
    ASSERT_FALSE(picture.HasAlpha());
    for (bool transparent : {false, true}) {
        picture.SetTransparent(transparent);
        TBitmap shot;
        DrawOnForm(picture, shot);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // In the sample only (0, 1) is black, so with Transparent on exactly one pixel
                // shows the background. The comparison is exact, since without alpha nothing is
                // blended.
                TColor expected = transparent && ColorAt(x, y) == clBlack ? Background : ColorAt(x, y);
                EXPECT_EQ(Describe(shot.Pixel(x, y)), Describe(expected)) << x << "," << y << " " << transparent;
            }
    }
}

// ---- sharper variants ----------------------------------------------------------------------------------

Bytes Solid24(int width, int height, TColor color)
{
    TBmpSpec s;
    s.Width = width;
    s.Height = height;
    s.Pixels = PackRows(width, height, 24, false, [color](int, int) { return Bgr(color); });
    return MakeFile(s);
}

TEST(BitmapVariants, LoadFromFileFindsTheSharperFilesBesideIt)
{
    TTempDir dir;
    WriteFile(dir / "icon.bmp", Solid24(5, 3, clRed));
    WriteFile(dir / "icon@2x.bmp", Solid24(10, 6, clGreen));
    WriteFile(dir / "icon@4x.bmp", Solid24(20, 12, clBlue));
    WriteFile(dir / "icon@2x.png", PngBytes(QImage(1, 1, QImage::Format_RGB32))); // another extension: not a variant
    TBitmap bitmap;
    bitmap.LoadFromFile(dir / "icon.bmp");
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    ASSERT_EQ(bitmap.VariantCount(), 2);
    EXPECT_EQ(bitmap.VariantScale(0), 2.0);
    EXPECT_EQ(bitmap.VariantScale(1), 4.0);
    EXPECT_EQ(bitmap.Variant(0).Pixel(9, 5), clGreen);
    EXPECT_EQ(bitmap.Variant(1).Width(), 20);
    const struct { double Ratio; TColor Shows; } fits[] = {{1, clRed}, {0.5, clRed}, {1.25, clGreen}, {2, clGreen},
                                                           {2.5, clBlue}, {4, clBlue}, {6, clBlue}};
    for (auto& f : fits)
        EXPECT_EQ(bitmap.VariantFor(f.Ratio).Pixel(0, 0), f.Shows) << f.Ratio;

    // Copies carry them; a new image of another kind drops them.
    TBitmap copy;
    copy.Assign(&bitmap);
    EXPECT_EQ(copy.VariantCount(), 2);
    EXPECT_EQ(copy.VariantFor(2).Pixel(0, 0), clGreen);
    Bytes plain = Solid24(5, 3, clWhite);
    copy.LoadFromBmp(plain.data(), plain.size());
    EXPECT_EQ(copy.VariantCount(), 0);
    EXPECT_EQ(&copy.VariantFor(2), &copy);
    EXPECT_EQ(bitmap.VariantCount(), 2) << "the source keeps its own";
}

TEST(BitmapVariants, AVariantOfTheWrongSizeOrBrokenFailsTheWholeLoad)
{
    TTempDir dir;
    TBitmap bitmap;
    // A yellow picture of another size, so that any part of the failed loads that got through
    // would show in the width, the pixel or the variant count.
    Bytes before = Solid24(2, 2, clYellow);
    bitmap.LoadFromBmp(before.data(), before.size());
    WriteFile(dir / "b.bmp", Solid24(5, 3, clRed));
    WriteFile(dir / "b@2x.bmp", Solid24(11, 8, clGreen));
    ExpectRaises<EInvalidGraphic>([&] { bitmap.LoadFromFile(dir / "b.bmp"); },
                                  "Bitmap variant at scale 2 is 11 x 8 pixels, not 10 x 6 (5 x 3 times 2)");
    // The broken variant is named by its own path in the message, although the caller asked for
    // b.bmp. The base file is fine, and still nothing of it may be kept.
    WriteFile(dir / "b@2x.bmp", Bytes{'B', 'M', 1});
    ExpectRaises<EInvalidGraphic>([&] { bitmap.LoadFromFile(dir / "b.bmp"); },
                                  "Invalid bitmap: the data is too short for a bitmap file (\"" + (dir / "b@2x.bmp") + "\")");
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Pixel(1, 1), clYellow);
    EXPECT_EQ(bitmap.VariantCount(), 0);
    // Sizes that round either way are accepted.
    WriteFile(dir / "b@2x.bmp", Solid24(11, 7, clGreen));
    // The variant is 11 x 7 where 10 x 6 is exact, so one pixel too many on each side passes. The
    // 11 x 8 above was two rows too high.
    bitmap.LoadFromFile(dir / "b.bmp");
    EXPECT_EQ(bitmap.VariantCount(), 1);
}

TEST(BitmapVariants, SetVariantKeepsThemInOrderAndReplacesOneOfTheSameScale)
{
    TBitmap base, two, three, other, empty;
    // The sizes fit their scales: 4 x 2 times 2 is 8 x 4, and times 1.5 is 6 x 3. The white bitmap
    // has the size of the blue one so that it can take its place.
    Bytes b = Solid24(4, 2, clRed), b2 = Solid24(8, 4, clGreen), b3 = Solid24(6, 3, clBlue), b3b = Solid24(6, 3, clWhite);
    base.LoadFromBmp(b.data(), b.size());
    two.LoadFromBmp(b2.data(), b2.size());
    three.LoadFromBmp(b3.data(), b3.size());
    other.LoadFromBmp(b3b.data(), b3b.size());
    int changes = 0;
    base.OnChange = [&](TObject*) { ++changes; };
    base.SetVariant(2, two);
    // Added after the variant at 2 but expected at index 0, so the list is sorted by scale and not
    // by order of insertion.
    base.SetVariant(1.5, three);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(base.VariantCount(), 2);
    EXPECT_EQ(base.VariantScale(0), 1.5);
    EXPECT_EQ(base.VariantFor(1.5).Pixel(0, 0), clBlue);
    base.SetVariant(1.5, other);
    EXPECT_EQ(base.VariantCount(), 2);
    // The smallest scale that covers 1.2 is 1.5, and it must now show the white replacement
    // instead of blue.
    EXPECT_EQ(base.VariantFor(1.2).Pixel(0, 0), clWhite);

    // Ordered comparisons with NaN are false, so a check that only looked for scales too small or
    // too large would let it pass. The scale of 3 is in range, but the bitmap has the wrong size
    // for it.
    const struct { double Scale; const TBitmap* Source; std::string Says; } refused[] = {
        {1, &two, "Invalid bitmap variant scale 1 (it must be above 1, at most 8)"},
        {9, &two, "Invalid bitmap variant scale 9 (it must be above 1, at most 8)"},
        {std::nan(""), &two, "Invalid bitmap variant scale nan (it must be above 1, at most 8)"},
        {3, &two, "Bitmap variant at scale 3 is 8 x 4 pixels, not 12 x 6 (4 x 2 times 3)"},
        {2, &empty, "A bitmap variant cannot be empty"},
    };
    for (auto& r : refused) {
        // The common base class is caught here, so these cases fix the wording of the refusals and
        // not the exception type.
        ExpectRaises<Exception>([&] { base.SetVariant(r.Scale, *r.Source); }, r.Says);
    }
    EXPECT_EQ(base.VariantCount(), 2);
    // Two variants are left, so 2 is the first index past the end. In the last of these checks the
    // receiver is the empty bitmap: without a base image there is nothing a scale could refer to.
    EXPECT_THROW(base.Variant(2), EInvalidOperation);
    EXPECT_THROW(base.VariantScale(-1), EInvalidOperation);
    EXPECT_THROW(empty.SetVariant(2, two), EInvalidOperation);
    base.ClearVariants();
    EXPECT_EQ(base.VariantCount(), 0);
}

// ---- streams -------------------------------------------------------------------------------------------

TEST(Streams, AMemoryStreamReadsWritesAndSeeksLikeAFile)
{
    TTempDir dir;
    TMemoryStream memory;
    // fmCreate must allow reading as well as writing, since the loop reads back what it has just
    // written.
    TFileStream file(dir / "s.bin", fmCreate);
    for (TStream* s : {static_cast<TStream*>(&memory), static_cast<TStream*>(&file)}) {
        s->WriteBuffer("hello", 5);
        EXPECT_EQ(s->Position(), 5);
        EXPECT_EQ(s->Seek(-2, soEnd), 3);
        char two[2];
        s->ReadBuffer(two, 2);
        EXPECT_EQ(std::string(two, 2), "lo");
        // Read reports the end by returning 0, while ReadBuffer treats anything short of the
        // requested count as an error.
        EXPECT_EQ(s->Read(two, 2), 0) << "at the end";
        EXPECT_THROW(s->ReadBuffer(two, 1), EReadError);
        // Seeking past the end is allowed and does not change the size by itself. The write at 7
        // makes the size 8 and leaves bytes 5 and 6 as the gap.
        EXPECT_EQ(s->Seek(7, soBeginning), 7);
        s->WriteBuffer("!", 1);
        EXPECT_EQ(s->Size(), 8);
        s->SetPosition(0);
        char all[8];
        s->ReadBuffer(all, 8);
        // The length is passed explicitly, because a string built from the bare literal would stop
        // at the first zero.
        EXPECT_EQ(std::string(all, 8), std::string("hello\0\0!", 8)) << "the gap is zeros";
        // From position 8 this would lead to -1.
        EXPECT_THROW(s->Seek(-9, soCurrent), EFilerError);
        EXPECT_EQ(s->Position(), 8) << "a refused seek moves nothing";
    }
    TMemoryStream copy;
    file.SetPosition(1);
    // A count of 0 copies the rest of the source from its current position: 8 bytes less the 1
    // skipped gives 7.
    EXPECT_EQ(copy.CopyFrom(file, 0), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Memory()), 7), std::string("ello\0\0!", 7));
    EXPECT_THROW(memory.SetSize(TMemoryStream::MaxSize + 1), EWriteError);
    memory.SetSize(2);
    // The position was 8 after the loop, so shrinking the stream has to pull it back to the new
    // end.
    EXPECT_EQ(memory.Position(), 2);
    memory.SaveToFile(dir / "m.bin");
    TMemoryStream loaded;
    loaded.LoadFromFile(dir / "m.bin");
    EXPECT_EQ(loaded.Size(), 2);
}

TEST(Streams, OpeningAFileSaysWhatWentWrong)
{
    TTempDir dir;
    // The name with a zero byte is built with its length so that the zero is kept. A C file
    // function would stop there and create a file called x, so such a name must be refused
    // beforehand.
    const struct { std::string Name; TFileMode Mode; std::string Says; } cases[] = {
        {dir / "none", fmOpenRead, "Cannot open file \"" + (dir / "none") + "\": No such file or directory"},
        {dir / "none", fmOpenReadWrite, "Cannot open file \"" + (dir / "none") + "\": No such file or directory"},
        {dir / "a/b", fmCreate, "Cannot create file \"" + (dir / "a/b") + "\": No such file or directory"},
        {"", fmOpenRead, "Cannot open file \"\": the name is empty or invalid"},
        {std::string("x\0y", 3), fmCreate, "Cannot create file \"" + std::string("x\0y", 3) + "\": the name is empty or invalid"},
    };
    for (auto& c : cases) {
        // Catches the common base class, then checks the exact kind: EFCreateError is expected for
        // fmCreate and must not appear for the two open modes.
        ExpectRaises<EFilerError>([&] { TFileStream s(c.Name, c.Mode); }, c.Says, {}, [&](const EFilerError& e) {
            EXPECT_EQ(c.Mode == fmCreate, dynamic_cast<const EFCreateError*>(&e) != nullptr) << c.Says;
        });
    }
    { TFileStream s(dir / "r", fmCreate); s.WriteBuffer("x", 1); }
    // The block above closes its stream on leaving the scope, so the file exists with its one byte
    // before it is opened again.
    TFileStream readOnly(dir / "r", fmOpenRead);
    EXPECT_THROW(readOnly.WriteBuffer("y", 1), EWriteError);
}

} // namespace
