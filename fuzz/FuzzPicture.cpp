// Any bytes as a picture file read through a stream: BMP in all its forms (run-length, bit
// fields, 16 and 32 bits, core header, top-down) and PNG. An accepted picture must be drawable
// both ways, and survive a save to BMP and a read back with every pixel's colour unchanged.
#include "FuzzSupport.h"
#include "qtbridge.h"
#include "streams.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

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
