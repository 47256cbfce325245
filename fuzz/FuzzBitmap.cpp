// Any bytes as a bitmap's ".Data" block of a form description, picture sets of sharper copies
// included.
#include "FuzzSupport.h"
#include "graphics.h"
#include "pictureset.h"

#include <cstdint>
#include <vector>

using namespace qlx;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> block(data, data + size);
    TBitmap bitmap;
    ExpectCleanOutcome([&] {
        bitmap.ReadData(block);
        if (bitmap.Empty() || bitmap.Width() <= 0 || bitmap.Height() <= 0)
            OracleFailure("a bitmap was accepted but holds no image");
        // Every pixel the image claims to have must be readable; the corners are enough to
        // show a size that disagrees with the decoded rows.
        const int w = bitmap.Width(), h = bitmap.Height();
        for (int y : {0, h - 1})
            for (int x : {0, w - 1})
                if (bitmap.Pixel(x, y) == clNone)
                    OracleFailure("a pixel inside the image reads as outside");
        if (bitmap.Pixel(w, 0) != clNone || bitmap.Pixel(0, -1) != clNone)
            OracleFailure("a pixel outside the image reads as inside");
        (void)bitmap.TransparentColor();
        // A picture set keeps every file it holds: written, it is the block that was read.
        if (size > 4 && IsPictureSet(data + 4, size - 4) && bitmap.WriteData() != block)
            OracleFailure("a picture set read does not write back as itself");
    });
    return 0;
}
