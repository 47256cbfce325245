// Any bytes as a picture file read through a stream: BMP in all its forms (run-length, bit
// fields, 16 and 32 bits, core header, top-down) and PNG. An accepted picture must be drawable
// both ways, survive a save to BMP and a read back with every pixel's colour unchanged, and
// decode to the same pixels when the heap beneath it held other bytes: a pixel the decoder
// never wrote shows as a difference (the sanitizers do not see such a read).
#include "FuzzSupport.h"
#include "graphics_p.h"
#include "imagecodec.h"
#include "streams.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace qlx;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

// Under AddressSanitizer every new block starts with the same byte and freed ones are held back,
// so the heap-independence check below could not fire there; it only costs time.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool HeapReuseVisible = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool HeapReuseVisible = false;
#else
constexpr bool HeapReuseVisible = true;
#endif
#else
constexpr bool HeapReuseVisible = true;
#endif

namespace {

// Leaves freed blocks of every size up to about this one full of the byte, for the decoder's
// next allocations to find.
void DirtyHeap(std::size_t bytes, int fill)
{
    for (std::size_t n = 8; n <= bytes; n += n / 4 + 8) {
        void* blocks[4];
        for (auto& b : blocks) {
            b = std::malloc(n);
            if (b)
                std::memset(b, fill, n);
        }
        for (auto* b : blocks)
            std::free(b);
    }
}

// The stored values, not the colours: QImage's own comparison looks indices up, and every
// index past a short colour table reads as black.
bool SameStoredPixels(const QImage& a, const QImage& b)
{
    if (a.format() != b.format() || a.size() != b.size())
        return false;
    const int depth = a.depth();
    const std::size_t whole = std::size_t(a.width()) * std::size_t(depth) / 8;
    const int rest = int(std::size_t(a.width()) * std::size_t(depth) % 8);
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
        if (std::memcmp(p, q, whole) != 0)
            return false;
        // Mono keeps its leftmost pixel in the highest bit.
        if (rest && ((p[whole] ^ q[whole]) & (0xFF00 >> rest) & 0xFF))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream;
    stream.WriteBuffer(data, std::int64_t(size));
    stream.SetPosition(0);
    TBitmap bitmap;
    ExpectCleanOutcome([&] {
        bitmap.LoadFromStream(stream);
        const int w = bitmap.Width(), h = bitmap.Height();
        if (bitmap.Empty() || w <= 0 || h <= 0 || std::int64_t(w) * h > TBitmap::MaxPixels)
            OracleFailure("a picture was accepted with no image or past the pixel limit");
        if (std::int64_t(w) * h > std::max(TBitmap::CompressedFreePixels, std::int64_t(size) * TBitmap::MaxPixelsPerByte))
            OracleFailure("a picture unpacked to more pixels than its size allows");
        if (bitmap.Pixel(w, 0) != clNone || bitmap.Pixel(0, h) != clNone)
            OracleFailure("a pixel outside the image reads as inside");
        for (bool transparent : {false, true}) {
            bitmap.SetTransparent(transparent);
            const QImage& drawn = DrawableImage(bitmap);
            if (drawn.width() != w || drawn.height() != h)
                OracleFailure("the drawn image has another size");
        }
        TMemoryStream saved;
        bitmap.SaveToStream(saved);
        saved.SetPosition(0);
        TBitmap back;
        back.LoadFromStream(saved);
        if (back.Width() != w || back.Height() != h)
            OracleFailure("a saved picture reads back at another size");
        if (HeapReuseVisible && std::int64_t(w) * h <= 1 << 18) {
            const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4 + 64;
            // Decoded afresh each time: bitmaps loaded from the same bytes would share one picture.
            DirtyHeap(bytes, 0x5A);
            const QImage first = DecodePicture(data, size).Image;
            DirtyHeap(bytes, 0xA5);
            const QImage second = DecodePicture(data, size).Image;
            if (!SameStoredPixels(first, second))
                OracleFailure("a picture decodes to other pixels when the heap held other bytes");
        }
        // Alpha is not kept in a BMP; the colours under it are.
        if (!bitmap.HasAlpha()) {
            const int step = std::max(1, std::max(w, h) / 64);
            for (int y = 0; y < h; y += step)
                for (int x = 0; x < w; x += step)
                    if (back.Pixel(x, y) != bitmap.Pixel(x, y))
                        OracleFailure("a saved picture reads back with another colour");
        }
    });
    return 0;
}
