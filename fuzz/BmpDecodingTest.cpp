// The bitmap decoder behind TBitmap's data blocks: every bit depth it accepts decodes to the
// right pixels in both row orders, and the files the fuzzer taught it to refuse are refused
// with the invalid-graphic error.
#include "BmpBuilder.h"
#include "TestSupport.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low bytes of v, lowest first: 0x0102 in 4 bytes becomes 02 01 00 00.
void Put(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// A 3 x 2 image whose pixel (x, y) has the colour Expected(x, y); indexed depths use a palette
// in which entry i is Palette(i).
TColor Palette(int i) { return RGB(10 + i, 200 - i, 7 * i); }
// Over the six pixels the sum runs from 1 to 6, so 4 and 8 bits give six different entries, while
// 1 bit wraps to 1, 0, 1 in row 0 and 0, 1, 0 in row 1.
int IndexAt(int x, int y, int bpp) { return (x + 3 * y + 1) % (1 << bpp); }
TColor Expected(int x, int y, int bpp)
{
    return bpp <= 8 ? Palette(IndexAt(x, y, bpp)) : RGB(x * 40 + 1, y * 90 + 2, x * y + 3);
}

// Puts blue in the lowest byte, so that written low byte first the colour lies in the file as
// blue, green, red.
std::uint32_t Bgr(TColor c) { return std::uint32_t(GetBValue(c) | (GetGValue(c) << 8) | (GetRValue(c) << 16)); }

// A negative height marks a top-down file. The pixel callbacks are the same for both orders, so
// both files must decode to one picture.
Bytes MakeBmp(int bpp, bool topDown)
{
    return bmp::Uncompressed(
        3, topDown ? -2 : 2, bpp,
        [bpp](int x, int y) { return bpp <= 8 ? std::uint32_t(IndexAt(x, y, bpp)) : Bgr(Expected(x, y, bpp)); },
        [](std::uint32_t i) { return Bgr(Palette(int(i))); });
}

// A data block is the file's length in 4 little-endian bytes, then the file itself.
Bytes Block(const Bytes& file)
{
    Bytes block;
    Put(block, std::uint32_t(file.size()), 4);
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

TEST(BmpDecoding, EveryAcceptedDepthGivesThePixelsInBothRowOrders)
{
    for (int bpp : {1, 4, 8, 24, 32})
        for (bool topDown : {false, true}) {
            // A fresh bitmap for each case keeps an earlier decode from hiding a failed one.
            TBitmap bitmap;
            bitmap.ReadData(Block(MakeBmp(bpp, topDown)));
            ASSERT_EQ(bitmap.Width(), 3) << bpp;
            ASSERT_EQ(bitmap.Height(), 2) << bpp;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(bitmap.Pixel(x, y), Expected(x, y, bpp))
                        << bpp << " bpp, " << (topDown ? "top-down" : "bottom-up") << ", pixel " << x << "," << y;
        }
}

struct TBadFile { const char* Why; std::function<void(Bytes&)> Spoil; const char* Says; };

// Overwrites 4 bytes in place without a bounds check, so at + 4 must not exceed the file's size.
void SetU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

TEST(BmpDecoding, MalformedFilesRaiseTheInvalidGraphicErrorAndLeaveTheBitmapAsItWas)
{
    // Each entry spoils the header of a valid 1-bit file. Its table needs two 4-byte entries after
    // 14 + 40 header bytes, so a pixel offset of 58 leaves room for one, and 3 colours exceed the
    // 2 that one bit can index.
    const TBadFile cases[] = {
        {"pixel data inside the header", [](Bytes& b) { SetU32(b, 10, 20); }, "overlaps the header"},
        {"pixel offset past the end", [](Bytes& b) { SetU32(b, 10, 0xFFFFFFF0u); }, "past the end"},
        {"header larger than the file", [](Bytes& b) { SetU32(b, 14, 0x7FFFFFFFu); }, "header size"},
        {"header of 20 bytes", [](Bytes& b) { SetU32(b, 14, 20); }, "header size"},
        {"height of the most negative integer", [](Bytes& b) { SetU32(b, 22, 0x80000000u); }, "unsupported size"},
        {"zero height", [](Bytes& b) { SetU32(b, 22, 0); }, "unsupported size"},
        {"negative width", [](Bytes& b) { SetU32(b, 18, 0xFFFFFFFDu); }, "unsupported size"},
        {"too many pixels", [](Bytes& b) { SetU32(b, 18, 16384); SetU32(b, 22, 16384); }, "Bitmap too large: 16384 x 16384 pixels"},
        {"two planes", [](Bytes& b) { b[26] = 2; }, "plane"},
        {"more colours than the depth has", [](Bytes& b) { SetU32(b, 46, 3); }, "colour table"},
        {"colour table over the pixels", [](Bytes& b) { SetU32(b, 10, 14 + 40 + 4); }, "colour table"},
        {"bit fields on a 1-bit image", [](Bytes& b) { SetU32(b, 30, 3); }, "bit-field compression needs 16 or 32 bits"},
        {"2 bits per pixel", [](Bytes& b) { b[28] = 2; }, "bit depth"},
    };
    for (auto& c : cases) {
        Bytes file = MakeBmp(1, false);
        c.Spoil(file);
        TBitmap bitmap;
        // Loads a good picture first, so there is an old image for the refused read to preserve.
        bitmap.ReadData(Block(MakeBmp(24, false)));
        ExpectRaises<EInvalidGraphic>([&] { bitmap.ReadData(Block(file)); }, testing::HasSubstr(c.Says), c.Why);
        // The old pixel is RGB(81, 92, 5); the 1-bit picture would have palette entry 0 there,
        // RGB(10, 200, 0), so a replaced image shows.
        EXPECT_EQ(bitmap.Pixel(2, 1), Expected(2, 1, 24)) << c.Why << ": the old image must stay";
    }
}

} // namespace
