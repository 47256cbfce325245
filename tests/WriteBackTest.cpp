// An unchanged bitmap writes back the very file it was read from, byte for byte, in whatever
// layout that file had, although it keeps the pixel rows of 8-bit files only once.
#include "BmpBuilder.h"
#include "TestSupport.h"

#include <cstdint>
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
    for (int y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < pixelBytes; ++x)
            f.Pixels.push_back(std::uint8_t((x * 7 + std::uint32_t(y) * 13) % (l.Colors ? l.Colors : 256)));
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
