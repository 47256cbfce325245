// Windows bitmap files written byte by byte for the tests, the fuzz seeds and the benchmarks.
// Plain C++ and none of the library's code: a fault in the library's own encoder cannot hide
// behind a file made by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bmp {

using Bytes = std::vector<std::uint8_t>;

inline void Put(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// Bytes in one stored row: whole 32-bit words.
inline std::uint32_t Stride(int width, int bpp) { return ((std::uint32_t(width) * std::uint32_t(bpp) + 31) / 32) * 4; }

// Rows in stored order (bottom-up unless topDown), each padded to 4 bytes; value(x, y) gives a
// pixel's bits: a palette index below 8 bits, the bytes from the lowest up from 8 bits.
inline Bytes PackRows(int width, int height, int bpp, bool topDown, const std::function<std::uint32_t(int, int)>& value)
{
    const std::size_t stride = Stride(width, bpp);
    Bytes out;
    for (int stored = 0; stored < height; ++stored) {
        const int y = topDown ? stored : height - 1 - stored;
        Bytes row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            if (bpp < 8) {
                const int bit = x * bpp;
                row[std::size_t(bit / 8)] |= std::uint8_t(v << (8 - bpp - bit % 8));
            } else {
                for (int i = 0; i < bpp / 8; ++i)
                    row[std::size_t(x * bpp / 8 + i)] = std::uint8_t(v >> (8 * i));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

struct TFile {
    std::uint32_t HeaderSize = 40;    // 12 (the old core header), 40, 108 (v4) or 124 (v5)
    int Width = 1, Height = 1;        // a negative height stores the rows top-down
    int Bpp = 24;
    std::uint32_t Compression = 0;    // 1 and 2 run-length, 3 bit fields
    std::vector<std::uint32_t> Masks; // red, green, blue and maybe alpha; after a 40-byte header
    std::vector<std::uint32_t> Palette; // 0xXXRRGGBB, stored blue first; XX is the entry's fourth byte
    Bytes Pixels;                     // as stored: padded rows, or run-length codes
    // Bytes between the palette and the pixels (the pixel offset points past them), and after
    // the pixels: both count in the file's size, neither in the image's.
    std::uint32_t Gap = 0, Tail = 0;
    std::uint8_t GapByte = 0xAB, TailByte = 0x5A;
    // The fields a reader may do without (image size, 2835 pixels per metre, colours used)
    // filled in; otherwise zero, as many writers leave them.
    bool Described = false;
};

// The whole file: headers, masks, palette and pixels, the offsets and sizes computed.
inline Bytes Build(const TFile& f)
{
    const bool core = f.HeaderSize == 12;
    const std::uint32_t entry = core ? 3 : 4;
    const std::uint32_t masksAfter = f.HeaderSize == 40 && f.Compression == 3 ? 12 : 0;
    const std::uint32_t offBits = 14 + f.HeaderSize + masksAfter + std::uint32_t(f.Palette.size()) * entry + f.Gap;
    Bytes b = {'B', 'M'};
    Put(b, offBits + std::uint32_t(f.Pixels.size()) + f.Tail, 4);
    Put(b, 0, 4);
    Put(b, offBits, 4);
    Put(b, f.HeaderSize, 4);
    if (core) {
        Put(b, std::uint32_t(f.Width), 2);
        Put(b, std::uint32_t(f.Height), 2);
        Put(b, 1, 2);
        Put(b, std::uint32_t(f.Bpp), 2);
    } else {
        Put(b, std::uint32_t(f.Width), 4);
        Put(b, std::uint32_t(f.Height), 4);
        Put(b, 1, 2);
        Put(b, std::uint32_t(f.Bpp), 2);
        Put(b, f.Compression, 4);
        Put(b, f.Described ? std::uint32_t(f.Pixels.size()) : 0, 4);
        Put(b, f.Described ? 2835 : 0, 4);
        Put(b, f.Described ? 2835 : 0, 4);
        Put(b, f.Described ? std::uint32_t(f.Palette.size()) : 0, 4);
        Put(b, 0, 4);
        for (std::uint32_t m : f.Masks)
            Put(b, m, 4);
        while (b.size() < 14 + f.HeaderSize + masksAfter)
            b.push_back(0);
    }
    for (std::uint32_t c : f.Palette)
        Put(b, c, int(entry));
    b.insert(b.end(), f.Gap, f.GapByte);
    b.insert(b.end(), f.Pixels.begin(), f.Pixels.end());
    b.insert(b.end(), f.Tail, f.TailByte);
    return b;
}

// An uncompressed file whose rows come from value(x, y) as PackRows takes it, with a palette
// of 1 << bpp entries (palette(i)) up to 8 bits.
inline Bytes Uncompressed(int width, int height, int bpp, const std::function<std::uint32_t(int, int)>& value,
                          const std::function<std::uint32_t(std::uint32_t)>& palette = {})
{
    TFile f;
    f.Width = width;
    f.Height = height;
    f.Bpp = bpp;
    if (bpp <= 8)
        for (std::uint32_t i = 0; i < (1u << bpp); ++i)
            f.Palette.push_back(palette ? palette(i) : 0);
    f.Pixels = PackRows(width, height < 0 ? -height : height, bpp, height < 0, value);
    return Build(f);
}

} // namespace bmp
