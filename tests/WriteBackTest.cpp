// An unchanged bitmap writes back the very file it was read from, byte for byte, in whatever
// layout that file had, although it keeps the pixel rows of 8-bit files only once.
#include "TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

struct TLayout {
    const char* Name;
    int Width, Height; // a negative height stores the rows top first
    int Bpp;
    std::uint32_t Colors; // colour table entries written
    std::uint8_t Padding; // what fills the end of each row
    std::uint32_t Gap;    // bytes between the colour table and the rows
    std::uint32_t Tail;   // bytes after the rows
    std::uint8_t Reserved; // the fourth byte of each table entry
};

Bytes File(const TLayout& l)
{
    const int rows = l.Height < 0 ? -l.Height : l.Height;
    const std::uint32_t stride = ((std::uint32_t(l.Width) * std::uint32_t(l.Bpp) + 31) / 32) * 4;
    const std::uint32_t offBits = 14 + 40 + l.Colors * 4 + l.Gap;
    Bytes b = {'B', 'M'};
    Put(b, offBits + stride * std::uint32_t(rows) + l.Tail, 4);
    Put(b, 0, 4);
    Put(b, offBits, 4);
    Put(b, 40, 4);
    Put(b, std::uint32_t(l.Width), 4);
    Put(b, std::uint32_t(l.Height), 4);
    Put(b, 1, 2);
    Put(b, std::uint32_t(l.Bpp), 2);
    Put(b, 0, 4);
    Put(b, stride * std::uint32_t(rows), 4);
    Put(b, 2835, 4);
    Put(b, 2835, 4);
    Put(b, l.Colors, 4);
    Put(b, 0, 4);
    for (std::uint32_t i = 0; i < l.Colors; ++i) {
        Put(b, (i * 0x030507u) & 0xFFFFFF, 3);
        b.push_back(l.Reserved);
    }
    b.insert(b.end(), l.Gap, 0xAB);
    const std::uint32_t pixelBytes = (std::uint32_t(l.Width) * std::uint32_t(l.Bpp) + 7) / 8;
    for (int y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < pixelBytes; ++x)
            b.push_back(std::uint8_t((x * 7 + std::uint32_t(y) * 13) % (l.Colors ? l.Colors : 256)));
        b.insert(b.end(), stride - pixelBytes, l.Padding);
    }
    b.insert(b.end(), l.Tail, 0x5A);
    return b;
}

Bytes Block(const Bytes& file)
{
    Bytes block;
    Put(block, std::uint32_t(file.size()), 4);
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

class WriteBack : public testing::TestWithParam<TLayout> {};

INSTANTIATE_TEST_SUITE_P(Layouts, WriteBack, testing::Values(
    TLayout{"EightBitsWholeRows", 8, 5, 8, 256, 0, 0, 0, 0},
    TLayout{"EightBitsPaddedRows", 7, 5, 8, 256, 0, 0, 0, 0},
    TLayout{"EightBitsGarbageInThePadding", 7, 5, 8, 256, 0xEE, 0, 0, 0},
    TLayout{"EightBitsTopFirst", 7, -5, 8, 256, 0, 0, 0, 0},
    TLayout{"EightBitsShortTable", 9, 3, 8, 16, 0, 0, 0, 0},
    TLayout{"EightBitsGapAndTail", 6, 4, 8, 256, 0, 10, 7, 0},
    TLayout{"EightBitsReservedBytesSet", 6, 4, 8, 256, 0, 0, 0, 0x11},
    TLayout{"FourBits", 9, 4, 4, 16, 0, 0, 0, 0},
    TLayout{"TrueColour", 5, 3, 24, 0, 0, 0, 0, 0}),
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

TEST_P(WriteBack, AChangedBitmapNoLongerWritesTheFile)
{
    const Bytes block = Block(File(GetParam()));
    TBitmap bitmap;
    bitmap.ReadData(block);
    bitmap.SetSize(bitmap.Width(), bitmap.Height());
    EXPECT_NE(bitmap.WriteData(), block);
}

} // namespace
