/*
 * Turns BMP and PNG bytes into QImages and back. Decoding checks the header and size caps before
 * pixels are touched; plain and run-length bitmaps are then unpacked here, while PNG and the
 * remaining bitmap forms go through Qt and are brought to a small set of formats. Input that fails
 * a check ends in EInvalidGraphic. The other half writes BMP and PNG, and can also cut a bitmap
 * file into its pixel rows and the bytes around them, so that the exact file can be rebuilt from
 * the image. Text that Qt logs during its own reading and writing is collected through one global
 * list and added to the error.
 */
#include "imagecodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QStringList>

#include <cstdlib>
#include <cstring>

namespace qlx {

namespace {

// The top byte is widened to unsigned before the shift, since shifting it by 24 as an int could
// reach the sign bit.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// PNG stores its numbers with the highest byte first, unlike BMP.
std::uint32_t BigU32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Never returns, so the code after a failed test can rely on the tested condition without an else
// branch.
[[noreturn]] void Invalid(const String& why) { throw EInvalidGraphic("Invalid bitmap: " + why); }

String SizeText(std::int64_t width, std::int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// A compressed file may not unpack to far more than its own size: a few bytes of run-length
// codes or deflate data can describe millions of pixels.
void CheckUnpackedSize(std::int64_t width, std::int64_t height, std::size_t size)
{
    // Both callers run CheckBitmapSize first, so the product is already within MaxPixels here. The
    // allowance is the larger of a flat number of pixels and one that grows with the file, which
    // lets small images through whatever their compression ratio.
    const std::int64_t pixels = width * height;
    const std::int64_t allowed = std::max(TBitmap::CompressedFreePixels, std::int64_t(size) * TBitmap::MaxPixelsPerByte);
    if (pixels > allowed)
        throw EInvalidGraphic("Bitmap too large for its data: " + SizeText(width, height) + " pixels from " +
                              std::to_string(size) + " bytes (limit " + std::to_string(TBitmap::MaxPixelsPerByte) +
                              " pixels per byte above " + std::to_string(TBitmap::CompressedFreePixels) + " pixels)");
}

// Non-null while a TImageMessages object lives. It is both the place where messages collect and
// the mark that a second collector may not start.
QStringList* gImageMessages = nullptr;

void KeepImageMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (gImageMessages)
        gImageMessages->append(message);
}

// Appends what Qt logged to the error, unless the error already contains it: "Bad data" with the
// message "short row" gives "Bad data: short row", and an empty error gives the message alone.
String WithMessages(const QString& error, const TImageMessages& messages)
{
    String text = error.toStdString();
    const String said = messages.Text();
    if (!said.empty() && text.find(said) == String::npos)
        text += (text.empty() ? "" : ": ") + said;
    return text;
}

// Qt's readers, held to the caps the header checks have already applied.
QImage ReadWithQt(const std::uint8_t* data, std::size_t size, const char* format, QString* error)
{
    // Must exist before the reader does its work and until the error text is built. As only one
    // collector may live at a time, a caller that holds a TImageMessages itself gets
    // EInvalidOperation from here.
    TImageMessages messages;
    // Wraps the caller's memory without copying it, so data has to stay valid until the read is
    // over.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The reader keeps to the named format, the one whose header has been checked, and does not
    // pick another by looking at the bytes.
    reader.setDecideFormatFromContent(false);
    // In megabytes; room for one 64-bit-per-pixel image of the largest size allowed.
    reader.setAllocationLimit(int(TBitmap::MaxPixels * 8 / (1024 * 1024)) + 1);
    QImage image = reader.read();
    // The error is written on failure only; callers test the image, not the string.
    if (image.isNull())
        *error = QString::fromStdString(WithMessages(reader.errorString(), messages));
    return image;
}

// The narrowest of the formats a bitmap keeps, so that a loaded image costs little more than
// its file.
QImage Normalised(QImage image, int colorCount)
{
    // The formats that pass unchanged are ones the bitmap code can work with directly; the rest
    // become 32-bit, with alpha only if the source has it. colorCount is the table length that an
    // indexed image's depth can address, and 0 where that does not apply.
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_Grayscale8:
        break;
    case QImage::Format_MonoLSB:
        // Same pixels with the bit order turned round, so that the leftmost one is in the highest
        // bit, as in a BMP row.
        image = image.convertToFormat(QImage::Format_Mono);
        break;
    case QImage::Format_Indexed8:
        // Pixels may name entries past a short colour table; they read as black, as ours do.
        if (image.colorCount() < colorCount) {
            QList<QRgb> table = image.colorTable();
            table.resize(colorCount, qRgb(0, 0, 0));
            image.setColorTable(table);
        }
        break;
    default:
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return image;
}

// ---- Windows bitmaps -----------------------------------------------------------------------------

enum : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// What ReadBmpHeader found, already checked: the decoders index into the file by these values
// without testing them again. Colors and TableAt are set for depths up to 8 only, and Masks for 16
// and 32 bits only.
struct TBmpHeader {
    std::uint32_t OffBits = 0;
    std::uint32_t HeaderSize = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0; // negative: rows stored top-down
    // Height without its sign; the sign is needed only to tell the order of the rows.
    int Rows = 0;
    int Bpp = 0;
    std::uint32_t Compression = BI_RGB;
    std::uint32_t Colors = 0; // colour table entries
    std::size_t TableAt = 0;
    int EntrySize = 4;
    // A fourth mask of 0 means that the file carries no alpha.
    std::uint32_t Masks[4] = {}; // red, green, blue, alpha
    // Bytes of one stored row, padding included.
    std::size_t Stride = 0;
};

int BitCount(std::uint32_t v)
{
    // Each pass clears the lowest set bit, so 0xF800 takes five passes and gives 5.
    int n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// One run of set bits, at most 8 of them: what Qt's reader scales correctly.
bool UsableMask(std::uint32_t mask, int bpp)
{
    // Zero has to go first: the loop below shifts until it meets a set bit and would never end
    // without one.
    if (mask == 0)
        return false;
    // The depth is tested before the shift because shifting a 32-bit value by 32 is undefined.
    if (bpp < 32 && (mask >> bpp) != 0)
        return false;
    std::uint32_t shifted = mask;
    while (!(shifted & 1))
        shifted >>= 1;
    // Moved down to bit 0, an unbroken run is one less than a power of two. 0x7C00 becomes 0x1F,
    // and 0x1F & 0x20 is 0; a mask with a gap such as 0x5 gives 5 & 6 = 4 and is refused.
    return (shifted & (shifted + 1)) == 0 && BitCount(mask) <= 8;
}

// Reads and checks everything about a BMP file except its pixels, and throws on the first thing
// that does not hold. The order matters: each offset or size is tested before a later line reads
// through it or subtracts it.
TBmpHeader ReadBmpHeader(const std::uint8_t* data, std::size_t size)
{
    TBmpHeader h;
    // The file header plus the shortest info header. It also keeps size - 14 below from wrapping.
    if (size < 14 + 12)
        Invalid("the data is too short for a bitmap file");
    if (data[0] != 'B' || data[1] != 'M')
        Invalid("the data does not begin with \"BM\"");
    h.OffBits = U32(data + 10);
    h.HeaderSize = U32(data + 14);
    // Sizes between 12 and 40 are refused, so past this point the header is either the 12-byte one
    // or has all the fields of the 40-byte one.
    if ((h.HeaderSize != 12 && h.HeaderSize < 40) || h.HeaderSize > size - 14)
        Invalid("unsupported header size " + std::to_string(h.HeaderSize));
    int planes;
    std::uint32_t colorsUsed = 0;
    if (h.HeaderSize == 12) {
        // The OS/2 core header: 16-bit sizes, no compression, a full table of 3-byte entries.
        h.Width = U16(data + 18);
        h.Height = U16(data + 20);
        planes = U16(data + 22);
        h.Bpp = U16(data + 24);
        h.EntrySize = 3;
    } else {
        h.Width = std::int32_t(U32(data + 18));
        h.Height = std::int32_t(U32(data + 22));
        planes = U16(data + 26);
        h.Bpp = U16(data + 28);
        h.Compression = U32(data + 30);
        colorsUsed = U32(data + 46);
    }
    // INT32_MIN is singled out because it has no positive counterpart, and std::abs on the next
    // line would be undefined for it.
    if (h.Width <= 0 || h.Height == 0 || h.Height == INT32_MIN)
        Invalid("unsupported size " + SizeText(h.Width, h.Height));
    h.Rows = std::abs(h.Height);
    // Comes before the stride and total size are worked out, so those products are formed from
    // capped sides.
    CheckBitmapSize(h.Width, h.Rows);
    if (planes != 1)
        Invalid("the plane count is not 1");
    const bool core = h.HeaderSize == 12;
    // The core header allows 1, 4, 8 and 24 bits; 16 and 32 need a later one.
    if (h.Bpp != 1 && h.Bpp != 4 && h.Bpp != 8 && h.Bpp != 24 && (core || (h.Bpp != 16 && h.Bpp != 32)))
        Invalid("unsupported bit depth " + std::to_string(h.Bpp));
    switch (h.Compression) {
    case BI_RGB: break;
    case BI_RLE8:
        if (h.Bpp != 8)
            Invalid("RLE8 compression needs 8 bits per pixel, not " + std::to_string(h.Bpp));
        break;
    case BI_RLE4:
        if (h.Bpp != 4)
            Invalid("RLE4 compression needs 4 bits per pixel, not " + std::to_string(h.Bpp));
        break;
    case BI_BITFIELDS:
        if (h.Bpp != 16 && h.Bpp != 32)
            Invalid("bit-field compression needs 16 or 32 bits per pixel, not " + std::to_string(h.Bpp));
        break;
    default:
        Invalid("unsupported compression " + std::to_string(h.Compression) +
                (h.Compression == 4 ? " (JPEG)" : h.Compression == 5 ? " (PNG)" : ""));
    }
    const bool runLength = h.Compression == BI_RLE8 || h.Compression == BI_RLE4;
    // DecodeRunLength places its rows from the bottom up without looking at the sign of the
    // height.
    if (runLength && h.Height < 0)
        Invalid("a top-down bitmap cannot be run-length compressed");
    if (h.OffBits < 14 + std::size_t(h.HeaderSize))
        Invalid("the pixel data overlaps the header");
    // Rows are padded to 32 bits: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes.
    h.Stride = ((std::size_t(h.Width) * std::size_t(h.Bpp) + 31) / 32) * 4;
    // OffBits > size is tested first so that the subtraction cannot wrap. The length of run-length
    // data is not known beforehand, so one byte is enough here and DecodeRunLength checks the rest
    // as it goes.
    if (h.OffBits > size || (runLength ? h.OffBits == size : h.Stride * std::size_t(h.Rows) > size - h.OffBits))
        Invalid("the pixel data runs past the end of the file");

    // Qt's reader takes the forms not read here, and knows only these header sizes.
    const bool forQt = core || h.Compression != BI_RGB || h.Bpp == 16;
    if (forQt && h.HeaderSize != 12 && h.HeaderSize != 40 && h.HeaderSize != 108 && h.HeaderSize != 124)
        Invalid("unsupported header size " + std::to_string(h.HeaderSize) + " for this kind of bitmap");
    std::size_t afterHeader = 14 + std::size_t(h.HeaderSize);
    if (h.Compression == BI_BITFIELDS) {
        // A 40-byte header has its three masks after it; later headers hold them.
        if (h.HeaderSize == 40) {
            if (afterHeader + 12 > h.OffBits)
                Invalid("the bit-field masks overlap the pixel data");
            afterHeader += 12;
        }
        // Byte 54 of the file is right in both cases: it is just past a 40-byte header, and the
        // same place inside a 108- or 124-byte one.
        for (int i = 0; i < 3; ++i)
            h.Masks[i] = U32(data + 14 + 40 + 4 * i);
    } else if (h.Bpp == 16) {
        // Without bit fields 16 bits mean five each for red, green and blue, with the top bit
        // unused.
        h.Masks[0] = 0x7C00, h.Masks[1] = 0x03E0, h.Masks[2] = 0x001F;
    } else if (h.Bpp == 32) {
        h.Masks[0] = 0xFF0000, h.Masks[1] = 0xFF00, h.Masks[2] = 0xFF;
    }
    // The alpha mask occupies header bytes 52 to 55, so only headers of 56 bytes or more have one.
    // It is read for uncompressed files too, which is how a plain 32-bit bitmap can come out with
    // alpha.
    if (h.HeaderSize >= 56 && (h.Bpp == 16 || h.Bpp == 32))
        h.Masks[3] = U32(data + 14 + 52);
    if (h.Bpp == 16 || h.Bpp == 32) {
        // Each colour needs a mask; alpha may do without. The loop after this also refuses masks
        // that share a bit, for which a pixel would have no single meaning.
        bool usable = UsableMask(h.Masks[0], h.Bpp) && UsableMask(h.Masks[1], h.Bpp) && UsableMask(h.Masks[2], h.Bpp) &&
                      (h.Masks[3] == 0 || UsableMask(h.Masks[3], h.Bpp));
        std::uint32_t seen = 0;
        for (std::uint32_t m : h.Masks) {
            usable = usable && (seen & m) == 0;
            seen |= m;
        }
        if (!usable)
            Invalid("unsupported bit-field masks");
    }

    if (h.Bpp <= 8) {
        std::uint32_t maxColors = 1u << h.Bpp;
        // A count of 0 means a full table, 2 to the power of the depth.
        h.Colors = core ? maxColors : colorsUsed ? colorsUsed : maxColors;
        if (h.Colors > maxColors)
            Invalid("the colour table has more entries than the bit depth allows");
        h.TableAt = afterHeader;
        // The table must end where the pixels start or earlier. As OffBits is already known to lie
        // within the file, this also keeps ColorTable's reads inside the data.
        if (h.TableAt + std::size_t(h.Colors) * std::size_t(h.EntrySize) > h.OffBits)
            Invalid("the colour table overlaps the pixel data");
    }
    return h;
}

// Gives a table of the full length for the depth, whatever the file holds: with 10 colours at 4
// bits there are 16 entries, the last six black. Any index a pixel can carry therefore has an
// entry.
QList<QRgb> ColorTable(const TBmpHeader& h, const std::uint8_t* data)
{
    // The bitmaps of one form mostly share a few palettes (a button's glyphs each have theirs):
    // the last sixteen tables are handed out again, and Qt shares them between the images, which
    // saves building each and a kilobyte an image. Slots are reused in turn, so a form with more
    // palettes than slots would miss on every bitmap; the demo's has eight.
    struct TKnownTable {
        std::vector<std::uint8_t> Source;
        int Bpp = 0, EntrySize = 0;
        QList<QRgb> Table;
    };
    // One set of slots a thread, so no lock is needed.
    static thread_local TKnownTable known[16];
    static thread_local std::size_t next = 0;
    const std::uint8_t* source = data + h.TableAt;
    const std::size_t bytes = std::size_t(h.Colors) * std::size_t(h.EntrySize);
    // The raw bytes alone are not enough to match on: the same two entries make a table of 2 at
    // one bit and of 16 at four. An unused slot has depth 0 and so matches no header.
    for (const TKnownTable& k : known)
        if (k.Bpp == h.Bpp && k.EntrySize == h.EntrySize && k.Source.size() == bytes &&
            std::memcmp(k.Source.data(), source, bytes) == 0)
            return k.Table;
    QList<QRgb> table(qsizetype(1) << h.Bpp, qRgb(0, 0, 0));
    QRgb* out = table.data();
    for (std::uint32_t i = 0; i < h.Colors; ++i) {
        const std::uint8_t* q = source + std::size_t(i) * std::size_t(h.EntrySize);
        // Entries are stored blue, green, red; the fourth byte of a 4-byte entry is ignored.
        out[i] = qRgb(q[2], q[1], q[0]);
    }
    TKnownTable& slot = known[next++ % std::size(known)];
    slot.Source.assign(source, source + bytes);
    slot.Bpp = h.Bpp;
    slot.EntrySize = h.EntrySize;
    slot.Table = table;
    return table;
}

// Run-length codes, decoded here rather than by Qt, whose reader leaves the pixels that a jump
// or an early end skips as it found them in memory. Every run must stay inside its row and the
// image, and the codes must end with the end-of-bitmap mark before the data does; skipped
// pixels are entry 0.
QImage DecodeRunLength(const TBmpHeader& h, const std::uint8_t* data, std::size_t size)
{
    const bool rle4 = h.Compression == BI_RLE4;
    // One byte a pixel for RLE4 as well, so both kinds share the writing code below.
    QImage image(h.Width, h.Rows, QImage::Format_Indexed8);
    if (image.isNull())
        Invalid("out of memory for a " + SizeText(h.Width, h.Rows) + " image");
    image.setColorTable(ColorTable(h, data));
    image.fill(0);
    // y counts stored rows, bottom first.
    auto pixelAt = [&](std::int64_t x, std::int64_t y) { return image.scanLine(int(h.Rows - 1 - y)) + x; };
    std::int64_t x = 0, y = 0;
    // p never passes size: each step forward follows a test that the bytes are there, so size - p
    // cannot wrap.
    for (std::size_t p = h.OffBits;;) {
        if (size - p < 2)
            Invalid("the run-length data ends without an end-of-bitmap mark");
        const int count = data[p], code = data[p + 1];
        p += 2;
        if (count == 0 && code == 0) {
            x = 0;
            // y may equal Rows, since an end-of-line code is allowed after the last row, just
            // before the end mark. Only a run at that position is an error.
            if (++y > h.Rows)
                Invalid("the run-length data has more rows than the image");
            continue;
        }
        // The end-of-bitmap mark is the one way out that yields an image; the others throw.
        if (count == 0 && code == 1)
            return image;
        if (count == 0 && code == 2) {
            if (size - p < 2)
                Invalid("the run-length data ends without an end-of-bitmap mark");
            // The jump is relative to the current position, right and up, and may stop exactly on
            // the edge, as no pixel is written there.
            x += data[p];
            y += data[p + 1];
            p += 2;
            if (x > h.Width || y > h.Rows)
                Invalid("a run-length jump leaves the image");
            continue;
        }
        // A run of one colour (count > 0; RLE4 alternates its two nibbles), or code pixels given
        // one by one, padded to 16 bits.
        const int pixels = count ? count : code;
        // Comes before pixelAt, so a row outside the image is never asked for.
        if (y >= h.Rows || x + pixels > h.Width)
            Invalid("a run-length run goes past the end of its row");
        uchar* dst = pixelAt(x, y);
        if (count) {
            // With RLE4, count 3 and code 0x5A give the pixels 5, 10, 5.
            for (int i = 0; i < pixels; ++i)
                dst[i] = uchar(rle4 ? (i % 2 ? code & 0x0F : code >> 4) : code);
        } else {
            // Bytes the literal pixels take in the file: 5 pixels of RLE4 need 3 bytes, and 4 with
            // the padding; 3 pixels of RLE8 also take 4. The test below includes the padding byte.
            std::size_t bytes = rle4 ? (std::size_t(code) + 1) / 2 : std::size_t(code);
            bytes += bytes & 1;
            if (size - p < bytes)
                Invalid("the run-length data ends without an end-of-bitmap mark");
            for (int i = 0; i < pixels; ++i)
                dst[i] = rle4 ? uchar(i % 2 ? data[p + std::size_t(i / 2)] & 0x0F : data[p + std::size_t(i / 2)] >> 4)
                              : data[p + std::size_t(i)];
            p += bytes;
        }
        x += pixels;
    }
}

// The uncompressed forms: read here, exactly, with no copy beyond the image itself.
QImage DecodeUncompressed(const TBmpHeader& h, const std::uint8_t* data)
{
    const int width = h.Width, rows = h.Rows;
    auto sourceRow = [&](int y) { return data + h.OffBits + h.Stride * std::size_t(h.Height < 0 ? y : rows - 1 - y); };
    QImage image;
    if (h.Bpp <= 8) {
        const std::uint32_t maxColors = 1u << h.Bpp;
        // 1-bit images stay packed, while 4-bit ones are widened to a byte a pixel, as QImage has
        // no 4-bit format.
        image = QImage(width, rows, h.Bpp == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
        if (image.isNull())
            Invalid("out of memory for a " + SizeText(width, rows) + " image");
        image.setColorTable(ColorTable(h, data));
        uchar* bits = image.bits();
        // Qt pads its lines as well, so a line may be longer than the width and rows must be
        // stepped by this value.
        const std::size_t lineBytes = std::size_t(image.bytesPerLine());
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = sourceRow(y);
            uchar* dst = bits + lineBytes * std::size_t(y);
            if (h.Bpp == 1) {
                // Both keep the leftmost pixel in the highest bit.
                std::memcpy(dst, src, (std::size_t(width) + 7) / 8);
                continue;
            }
            // A byte a pixel is the image's own layout: the row is copied, not taken bit by bit.
            if (h.Bpp == 8) {
                std::memcpy(dst, src, std::size_t(width));
                continue;
            }
            for (int x = 0; x < width; ++x) {
                int bit = x * h.Bpp;
                // The left pixel of a pair is in the high half: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                dst[x] = uchar((src[bit / 8] >> (8 - h.Bpp - bit % 8)) & int(maxColors - 1));
            }
        }
        return image;
    }
    // DecodeBmp sends only files with no alpha mask or with 0xFF000000 this way, so the fourth
    // byte of a pixel is either its alpha or unused.
    const bool alpha = h.Masks[3] != 0;
    image = QImage(width, rows, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        Invalid("out of memory for a " + SizeText(width, rows) + " image");
    const int bytes = h.Bpp / 8;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = sourceRow(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* px = src + std::size_t(x) * std::size_t(bytes);
            dst[x] = alpha ? qRgba(px[2], px[1], px[0], px[3]) : qRgb(px[2], px[1], px[0]);
        }
    }
    return image;
}

// Qt reads a field of n < 8 bits as its value times 2^(8 - n), so 5-bit white comes out as 248
// and a set 1-bit alpha as 128 (half transparent). Stretched here to the full range instead.
void StretchNarrowFields(QImage& image, const std::uint32_t (&masks)[4])
{
    const int shifts[4] = {16, 8, 0, 24}; // where Qt keeps red, green, blue and alpha
    std::uint8_t tables[4][256];
    bool any = false;
    for (int c = 0; c < 4; ++c) {
        const int bits = BitCount(masks[c]);
        // Starts as a table that changes nothing, which is what fields of 8 bits and absent ones
        // keep.
        for (int v = 0; v < 256; ++v)
            tables[c][v] = std::uint8_t(v);
        if (bits == 0 || bits >= 8)
            continue;
        any = true;
        const int max = (1 << bits) - 1;
        // Takes the field back out of the high bits and scales it to 0..255, with max / 2 added to
        // round to the nearest. For 5 bits, 248 is field 31 and gives 255; 128 is field 16 and
        // gives (16 * 255 + 15) / 31 = 132.
        for (int v = 0; v < 256; ++v)
            tables[c][v] = std::uint8_t(((v >> (8 - bits)) * 255 + max / 2) / max);
    }
    if (!any || (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32))
        return;
    const bool alpha = image.format() == QImage::Format_ARGB32;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = line[x];
            QRgb out = 0;
            for (int c = 0; c < (alpha ? 4 : 3); ++c)
                out |= QRgb(tables[c][(p >> shifts[c]) & 0xFF]) << shifts[c];
            // RGB32 pixels need their top byte at 0xFF, and the loop above left it out for images
            // without alpha.
            line[x] = alpha ? out : out | 0xFF000000u;
        }
    }
}

} // namespace

// Takes sizes that are already positive: callers pass the row count, not a signed height. The
// sides are tested first, so the product is only formed from numbers within MaxSide.
void CheckBitmapSize(std::int64_t width, std::int64_t height)
{
    if (width > TBitmap::MaxSide || height > TBitmap::MaxSide || width * height > TBitmap::MaxPixels)
        throw EInvalidGraphic("Bitmap too large: " + SizeText(width, height) + " pixels (limit " +
                              std::to_string(TBitmap::MaxPixels) + " pixels, " + std::to_string(TBitmap::MaxSide) +
                              " a side)");
}

// Chooses one of three decoders by the checked header. Plain files have been shown to hold all
// their pixel bytes, so only the run-length path needs CheckUnpackedSize as well.
TDecodedImage DecodeBmp(const std::uint8_t* data, std::size_t size)
{
    const TBmpHeader h = ReadBmpHeader(data, size);
    TDecodedImage result;
    // Taken from the file's depth, not from the format of the resulting image.
    result.Monochrome = h.Bpp == 1;
    // Read here: the uncompressed forms of 1, 4, 8, 24 and 32 bits (with no alpha mask or the
    // standard one, also as bit fields that say so) and run-length codes. Qt reads other bit
    // fields and 16 bits.
    const bool standardFields = h.Compression == BI_BITFIELDS && h.Bpp == 32 && h.Masks[0] == 0xFF0000u &&
                                h.Masks[1] == 0xFF00u && h.Masks[2] == 0xFFu;
    const bool plain = (h.Compression == BI_RGB || standardFields) && h.Bpp != 16 &&
                       (h.Masks[3] == 0 || h.Masks[3] == 0xFF000000u);
    if (plain) {
        result.Image = DecodeUncompressed(h, data);
        return result;
    }
    if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4) {
        CheckUnpackedSize(h.Width, h.Rows, size);
        result.Image = DecodeRunLength(h, data, size);
        return result;
    }
    // ReadBmpHeader lets an uncompressed 32-bit file through with any header of 40 bytes or more.
    // If its alpha mask is not the standard one, for instance 0x7F000000, it arrives here and its
    // header size still has to be one that Qt knows.
    if (h.HeaderSize != 12 && h.HeaderSize != 40 && h.HeaderSize != 108 && h.HeaderSize != 124)
        Invalid("unsupported header size " + std::to_string(h.HeaderSize) + " for this kind of bitmap");
    QString error;
    QImage image = ReadWithQt(data, size, "bmp", &error);
    if (image.isNull())
        Invalid("the pixel data cannot be decoded (" + error.toStdString() + ")");
    // Callers and the size caps rely on the header as parsed here, so Qt must have understood it
    // the same way.
    if (image.width() != h.Width || image.height() != h.Rows)
        Invalid("the decoded image is " + SizeText(image.width(), image.height()) + ", not " + SizeText(h.Width, h.Rows));
    result.Image = Normalised(image, h.Bpp <= 8 ? 1 << h.Bpp : 0);
    // Has to follow Normalised, because the stretching works on 32-bit pixels only and leaves
    // other formats as they are.
    if (h.Bpp == 16 || h.Bpp == 32)
        StretchNarrowFields(result.Image, h.Masks);
    return result;
}

TDecodedImage DecodePng(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        Invalid("the data does not begin with the PNG signature");
    // Signature, then the length and type of the first chunk, its 13 bytes of data and its
    // checksum: 33 bytes. The reads up to data[28] below depend on this.
    if (size < 8 + 8 + 13 + 4)
        Invalid("the data is too short for a PNG file");
    if (BigU32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        Invalid("the PNG file does not begin with its IHDR header");
    const std::uint32_t width = BigU32(data + 16), height = BigU32(data + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        Invalid("unsupported size " + SizeText(width, height));
    // Both size checks come before Qt is called, so an oversized image is refused before any of it
    // is unpacked.
    CheckBitmapSize(width, height);
    CheckUnpackedSize(width, height, size);
    const int depth = data[24], colorType = data[25];
    bool valid;
    // The depths that the PNG format allows for each colour type: 0 is grey, 2 RGB, 3 palette, 4
    // grey with alpha and 6 RGB with alpha.
    switch (colorType) {
    case 0: valid = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: valid = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: valid = depth == 8 || depth == 16; break;
    default: valid = false;
    }
    // Bytes 26 to 28 are the compression and filter methods, for which only 0 is defined, and the
    // interlacing, 0 or 1.
    if (!valid || data[26] != 0 || data[27] != 0 || data[28] > 1)
        Invalid("unsupported PNG header (bit depth " + std::to_string(depth) + ", colour type " +
                std::to_string(colorType) + ")");
    QString error;
    QImage image = ReadWithQt(data, size, "png", &error);
    if (image.isNull())
        Invalid("the PNG data cannot be decoded (" + error.toStdString() + ")");
    if (std::uint32_t(image.width()) != width || std::uint32_t(image.height()) != height)
        Invalid("the decoded image is " + SizeText(image.width(), image.height()) + ", not " + SizeText(width, height));
    TDecodedImage result;
    // A palette image of 4 bits asks for 16 colour entries, so pixels past a short palette read as
    // black; other colour types ask for none.
    result.Image = Normalised(image, colorType == 3 ? 1 << depth : 0);
    return result;
}

TImageMessages::TImageMessages()
{
    // Throws before anything is changed. No destructor runs for an object whose constructor threw,
    // so the collector already at work keeps its list and its handler.
    if (gImageMessages)
        throw EInvalidOperation("Image messages are already being kept");
    // The list is there before the handler is put in, so the first message already has a place to
    // go.
    gImageMessages = new QStringList;
    FPrevious = qInstallMessageHandler(&KeepImageMessage);
}

TImageMessages::~TImageMessages()
{
    // The earlier handler comes back first, and only then is the list freed that KeepImageMessage
    // appends to.
    qInstallMessageHandler(FPrevious);
    delete gImageMessages;
    gImageMessages = nullptr;
}

String TImageMessages::Text() const { return gImageMessages->join(QStringLiteral("; ")).toStdString(); }

// Creates its own message collector, so like the Qt decoding path it cannot run while the caller
// holds one.
std::vector<std::uint8_t> EncodePng(const QImage& image)
{
    TImageMessages messages;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw EInvalidGraphic("Cannot encode the bitmap as PNG: " + WithMessages(writer.errorString(), messages));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TDecodedImage DecodePicture(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return DecodeBmp(data, size);
    // One byte is enough to choose PNG. DecodePng then tests the full signature, so a PNG with a
    // damaged start is reported as that and not as an unknown kind of file.
    if (size >= 1 && data[0] == 0x89)
        return DecodePng(data, size);
    throw EInvalidGraphic("Invalid bitmap: the data is neither a Windows bitmap (\"BM\") nor a PNG file");
}

namespace {

// The same rounding as in ReadBmpHeader; the two must agree, or rows would be cut and joined at
// the wrong places.
std::size_t StrideOf(int width, int bpp) { return ((std::size_t(width) * std::size_t(bpp) + 31) / 32) * 4; }

// One stored row as the file holds it, made from the image's line y, padding included.
void MakeRow(const QImage& image, int y, const TFileRows& rows, std::size_t stride, std::uint8_t* out)
{
    const std::size_t width = std::size_t(image.width());
    const uchar* line = image.constScanLine(y);
    std::size_t n = 0;
    // The layout is chosen by rows.Bpp alone, so the image must be in the format that SplitBmpFile
    // pairs with that depth.
    if (rows.Bpp == 8) {
        std::memcpy(out, line, width);
        n = width;
    } else if (rows.Bpp == 1) {
        n = (width + 7) / 8;
        std::memcpy(out, line, n);
    } else if (rows.Bpp == 4) {
        // Two pixels go into a byte, the left one high. With an odd width the last low half is 0:
        // indices 1, 2, 3 become 0x12, 0x30.
        for (std::size_t x = 0; x < width; x += 2)
            out[n++] = std::uint8_t(line[x] << 4 | (x + 1 < width ? line[x + 1] & 0x0F : 0));
    } else {
        const auto* px = reinterpret_cast<const QRgb*>(line);
        const bool alpha = image.format() == QImage::Format_ARGB32;
        for (std::size_t x = 0; x < width; ++x) {
            out[n++] = std::uint8_t(qBlue(px[x]));
            out[n++] = std::uint8_t(qGreen(px[x]));
            out[n++] = std::uint8_t(qRed(px[x]));
            if (rows.Bpp == 32)
                out[n++] = alpha ? std::uint8_t(qAlpha(px[x])) : rows.Filler;
        }
    }
    // Padding is written as zeros, so a file with anything else there fails the comparison in
    // SameBmpFile.
    std::memset(out + n, 0, stride - n);
}

std::vector<std::uint8_t>& RowScratch(std::size_t stride)
{
    static thread_local std::vector<std::uint8_t> scratch;
    // The buffer only grows, and may be longer than the stride asked for; users must go by the
    // stride, not by size(). Later calls on the same thread hand out the same buffer.
    if (scratch.size() < stride)
        scratch.resize(stride);
    return scratch;
}

} // namespace

// Takes a BMP file apart into the bytes around its pixels (frame) and a description of its rows,
// so that the image can stand in for the pixels. Returns true only if the file can be rebuilt byte
// for byte, and touches frame and rows only then. A file that begins with "BM" but has an invalid
// header makes it throw rather than return false.
bool SplitBmpFile(const std::uint8_t* data, std::size_t size, const QImage& image, std::vector<std::uint8_t>& frame,
                  TFileRows& rows)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return false;
    const TBmpHeader h = ReadBmpHeader(data, size);
    const bool standardFields = h.Compression == BI_BITFIELDS && h.Bpp == 32 && h.Masks[0] == 0xFF0000u &&
                                h.Masks[1] == 0xFF00u && h.Masks[2] == 0xFFu;
    if ((h.Compression != BI_RGB && !standardFields) || h.Width != image.width() || h.Rows != image.height())
        return false;
    const QImage::Format format = image.format();
    // Each depth goes with the format DecodeBmp gives it. 16-bit files match none, as their pixels
    // are converted on loading.
    const bool fits = h.Bpp == 1 ? format == QImage::Format_Mono
                    : h.Bpp == 4 || h.Bpp == 8 ? format == QImage::Format_Indexed8
                    : h.Bpp == 24 ? format == QImage::Format_RGB32
                    : h.Bpp == 32 && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32);
    if (!fits)
        return false;
    const std::size_t end = h.OffBits + h.Stride * std::size_t(h.Rows);
    if (end > size)
        return false;
    TFileRows cut;
    cut.At = h.OffBits;
    cut.Bpp = std::uint8_t(h.Bpp);
    cut.TopDown = h.Height < 0;
    // A 32-bit row without alpha carries one byte a pixel that no image keeps: it comes back
    // only when it is the same throughout.
    if (h.Bpp == 32 && format == QImage::Format_RGB32)
        cut.Filler = data[h.OffBits + 3];
    // Headers and colour table, with whatever follows the pixels directly after them; cut.At marks
    // the seam.
    std::vector<std::uint8_t> around(data, data + h.OffBits);
    around.insert(around.end(), data + end, data + size);
    // The proof by trial: rows are made from the image and compared with the file. This catches
    // non-zero padding and an image that was changed after loading.
    if (!SameBmpFile(data, size, around, cut, image))
        return false;
    frame = std::move(around);
    rows = cut;
    return true;
}

// Tells whether JoinBmpFile would give back exactly these bytes, without building the file: the
// frame is compared first, then one row at a time, up to the first difference.
bool SameBmpFile(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& frame,
                 const TFileRows& rows, const QImage& image)
{
    const std::size_t stride = StrideOf(image.width(), rows.Bpp), height = std::size_t(image.height());
    const std::size_t pixels = stride * height;
    // The order of the tests matters: the lengths are settled before memcmp reads by them, and
    // size < pixels comes before the subtraction. A position of 0 means that no split was
    // recorded.
    if (rows.At == 0 || rows.At > frame.size() || size < pixels || size - pixels != frame.size() ||
        std::memcmp(data, frame.data(), rows.At) != 0 ||
        std::memcmp(data + rows.At + pixels, frame.data() + rows.At, frame.size() - rows.At) != 0)
        return false;
    std::vector<std::uint8_t>& row = RowScratch(stride);
    for (std::size_t i = 0; i < height; ++i) {
        // Row i is counted in file order, so for a bottom-up file it comes from the image line
        // height - 1 - i.
        MakeRow(image, int(rows.TopDown ? i : height - 1 - i), rows, stride, row.data());
        if (std::memcmp(row.data(), data + rows.At + stride * i, stride) != 0)
            return false;
    }
    return true;
}

// The reverse of SplitBmpFile: frame up to rows.At, the rows made anew, then the rest of the
// frame. A 3 x 2 image of 24 bits with a 54-byte frame gives 54 + 2 * 12 = 78 bytes.
std::vector<std::uint8_t> JoinBmpFile(const std::vector<std::uint8_t>& frame, const TFileRows& rows, const QImage& image)
{
    const std::size_t stride = StrideOf(image.width(), rows.Bpp), height = std::size_t(image.height());
    std::vector<std::uint8_t> out(frame.size() + stride * height);
    std::memcpy(out.data(), frame.data(), rows.At);
    for (std::size_t i = 0; i < height; ++i)
        MakeRow(image, int(rows.TopDown ? i : height - 1 - i), rows, stride, out.data() + rows.At + stride * i);
    std::memcpy(out.data() + rows.At + stride * height, frame.data() + rows.At, frame.size() - rows.At);
    return out;
}

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    // Lowest byte first, as BMP wants it: 0x0102 in 2 bytes is written as 02 01.
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

} // namespace

// The file header and the fields the 40-byte info header shares with the larger ones, at 96
// pixels per inch; a larger header's own fields follow.
static void PutBmpHeaders(std::vector<std::uint8_t>& b, std::uint32_t offBits, std::uint32_t headerSize,
                          std::uint32_t width, std::uint32_t height, std::uint32_t bpp, std::uint32_t compression,
                          std::uint32_t imageBytes, std::uint32_t colours)
{
    b.push_back('B');
    b.push_back('M');
    // The size of the whole file, so nothing may be appended after the pixel rows.
    Put(b, offBits + imageBytes, 4);
    Put(b, 0, 4);
    Put(b, offBits, 4);
    Put(b, headerSize, 4);
    Put(b, width, 4);
    // Written as a positive number, which means bottom-up; both encoders store their last line
    // first to match.
    Put(b, height, 4);
    Put(b, 1, 2);
    Put(b, bpp, 2);
    Put(b, compression, 4);
    Put(b, imageBytes, 4);
    // Pixels per metre, across and then down.
    Put(b, 3780, 4);
    Put(b, 3780, 4);
    Put(b, colours, 4);
    Put(b, 0, 4);
}

// Writes images with a colour table at 8 bits, 1-bit ones included, and others at 24 bits, which
// drops alpha; EncodeBmpWithAlpha is there to keep it.
std::vector<std::uint8_t> EncodeBmp(const QImage& source)
{
    QImage image = source;
    const bool indexed = (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
                          image.format() == QImage::Format_MonoLSB) && image.colorCount() <= 256;
    if (indexed)
        image = image.convertToFormat(QImage::Format_Indexed8);
    else
        image = image.convertToFormat(QImage::Format_RGB32);
    const int bpp = indexed ? 8 : 24;
    const std::uint32_t width = std::uint32_t(image.width()), height = std::uint32_t(image.height());
    const std::uint32_t stride = ((width * std::uint32_t(bpp) + 31) / 32) * 4;
    // The table is always written in full, so indexed pixels always start at 14 + 40 + 1024 =
    // 1078.
    const std::uint32_t tableBytes = indexed ? 256 * 4 : 0;
    const std::uint32_t offBits = 14 + 40 + tableBytes;
    const std::uint32_t imageBytes = stride * height;
    std::vector<std::uint8_t> b;
    b.reserve(offBits + imageBytes);
    PutBmpHeaders(b, offBits, 40, width, height, std::uint32_t(bpp), BI_RGB, imageBytes, indexed ? 256 : 0);
    if (indexed) {
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < 256; ++i) {
            // Entries that the image does not have are filled with black, to keep to the 256 the
            // header states.
            QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
            Put(b, std::uint32_t(qBlue(c) | (qGreen(c) << 8) | (qRed(c) << 16)), 4);
        }
    }
    for (int y = int(height) - 1; y >= 0; --y) {
        const uchar* line = image.constScanLine(y);
        const std::size_t rowStart = b.size();
        if (indexed) {
            b.insert(b.end(), line, line + width);
        } else {
            const auto* px = reinterpret_cast<const QRgb*>(line);
            for (std::uint32_t x = 0; x < width; ++x) {
                b.push_back(std::uint8_t(qBlue(px[x])));
                b.push_back(std::uint8_t(qGreen(px[x])));
                b.push_back(std::uint8_t(qRed(px[x])));
            }
        }
        // Pads the row with zeros to the stride: 5 pixels of 24 bits are 15 bytes and become 16.
        b.resize(rowStart + stride, 0);
    }
    return b;
}

std::vector<std::uint8_t> EncodeBmpWithAlpha(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const std::uint32_t width = std::uint32_t(image.width()), height = std::uint32_t(image.height());
    const std::uint32_t headerSize = 124, offBits = 14 + headerSize;
    // Four bytes a pixel always end on a 32-bit boundary, so these rows need no padding.
    const std::uint32_t imageBytes = width * 4 * height;
    std::vector<std::uint8_t> b;
    b.reserve(offBits + imageBytes);
    PutBmpHeaders(b, offBits, headerSize, width, height, 32, BI_BITFIELDS, imageBytes, 0);
    // Red, green, blue and alpha, at the place where ReadBmpHeader looks for them. With exactly
    // these values DecodeBmp reads the file as a plain one, and alpha comes back unchanged.
    Put(b, 0x00FF0000u, 4);
    Put(b, 0x0000FF00u, 4);
    Put(b, 0x000000FFu, 4);
    Put(b, 0xFF000000u, 4);
    Put(b, 0x73524742u, 4); // LCS_sRGB: no end points, gamma or profile follow
    // Fills the colour end points and gamma with zeros up to the end of the 108-byte part; the
    // next field belongs to the 124-byte header.
    b.resize(14 + 108, 0);
    Put(b, 4, 4);           // LCS_GM_IMAGES
    b.resize(offBits, 0);
    for (int y = int(height) - 1; y >= 0; --y) {
        const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            // Blue, green, red, alpha is the order in which the masks above lie in a little-endian
            // 32-bit pixel.
            b.push_back(std::uint8_t(qBlue(px[x])));
            b.push_back(std::uint8_t(qGreen(px[x])));
            b.push_back(std::uint8_t(qRed(px[x])));
            b.push_back(std::uint8_t(qAlpha(px[x])));
        }
    }
    return b;
}

} // namespace qlx
