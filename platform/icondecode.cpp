/*
 * Reads an icon file straight from memory into one ARGB32 image. DecodeIcon checks the directory,
 * picks the entry with the largest area and hands its bytes to DecodeEntry, which checks the
 * bitmap header, works out where palette, colour rows and mask rows lie, and merges them pixel by
 * pixel. Failure at any step is a null QImage, not an exception, and no state is kept between
 * calls.
 */
#include "icondecode.h"

namespace qlx {

namespace {

std::uint32_t U16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
std::int32_t S32(const std::uint8_t* p) { return std::int32_t(U32(p)); }

// Bytes of one row of a bitmap: rows are padded to 32 bits.
std::size_t Stride(std::uint32_t width, std::uint32_t bits) { return ((std::size_t(width) * bits + 31) / 32) * 4; }

QImage DecodeEntry(const std::uint8_t* dib, std::size_t size)
{
    // The first test guards the read of the header's own length; a longer header is accepted as
    // long as it fits the entry.
    if (size < 40 || U32(dib) < 40 || U32(dib) > size)
        return {};
    std::uint32_t header = U32(dib);
    std::int32_t width = S32(dib + 4), doubled = S32(dib + 8);
    std::uint32_t planes = U16(dib + 12), bits = U16(dib + 14), compression = U32(dib + 16), used = U32(dib + 32);
    // The height counts the colour rows and the mask rows; icons are stored bottom-up.
    if (width <= 0 || width > 256 || doubled <= 0 || doubled % 2 || doubled / 2 > 256 || planes != 1 || compression != 0)
        return {};
    if (bits != 1 && bits != 4 && bits != 8)
        return {};
    std::uint32_t height = std::uint32_t(doubled / 2), maxColours = 1u << bits;
    std::uint32_t colours = used ? used : maxColours;
    if (colours > maxColours)
        return {};
    // Palette, colour rows and mask rows follow each other. At 32 x 32 with 4 bits, a 40-byte
    // header and 16 colours, pixels start at 104, the mask at 616, and the entry needs 744 bytes.
    std::size_t palette = header, pixels = palette + std::size_t(colours) * 4;
    std::size_t colourStride = Stride(std::uint32_t(width), bits), maskStride = Stride(std::uint32_t(width), 1);
    std::size_t mask = pixels + colourStride * height;
    if (mask + maskStride * height > size)
        return {};
    QImage image(width, int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* colourRow = dib + pixels + colourStride * (height - 1 - row);
        const std::uint8_t* maskRow = dib + mask + maskStride * (height - 1 - row);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(row)));
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t bit = std::uint32_t(x) * bits;
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 gives bit 12, so byte
            // 1 shifted by 0, its low half.
            std::uint32_t index = (colourRow[bit / 8] >> (8 - bits - bit % 8)) & (maxColours - 1);
            bool seeThrough = (maskRow[x / 8] >> (7 - x % 8)) & 1;
            // An index past a shortened palette becomes transparent instead of reading mask or
            // pixel bytes as a colour.
            if (seeThrough || index >= colours) {
                out[x] = 0;
                continue;
            }
            const std::uint8_t* c = dib + palette + std::size_t(index) * 4;
            out[x] = qRgb(c[2], c[1], c[0]);
        }
    }
    return image;
}

} // namespace

QImage DecodeIcon(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 6 || U16(data) != 0 || U16(data + 2) != 1)
        return {};
    std::uint32_t count = U16(data + 4);
    if (count == 0 || 6 + std::size_t(count) * 16 > size)
        return {};
    // The largest image, the first of equal ones.
    const std::uint8_t* best = nullptr;
    std::uint32_t bestArea = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = data + 6 + i * 16;
        // A size byte of 0 stands for 256, so each area is at least 1 and best is set after the
        // first pass.
        std::uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        if (w * h > bestArea) {
            bestArea = w * h;
            best = e;
        }
    }
    std::uint32_t length = U32(best + 8), offset = U32(best + 12);
    // The offset is tested first so that the subtraction cannot wrap.
    if (offset >= size || length > size - offset)
        return {};
    const std::uint8_t* dib = data + offset;
    if (length >= 8 && dib[0] == 0x89 && dib[1] == 'P')
        return {}; // a PNG image: left to Qt
    QImage image = DecodeEntry(dib, length);
    std::uint32_t w = best[0] ? best[0] : 256, h = best[1] ? best[1] : 256;
    // The directory and the bitmap must agree on the size, as the choice of entry rested on the
    // directory alone.
    if (!image.isNull() && (std::uint32_t(image.width()) != w || std::uint32_t(image.height()) != h))
        return {};
    return image;
}

} // namespace qlx
