// Private to the class library: the picture file formats behind TBitmap. Never included outside
// platform/.
#pragma once

#include "graphics.h"

#include <QImage>

#include <cstdint>
#include <vector>

struct TDecodedImage {
    QImage Image;            // Mono, Indexed8, Grayscale8, RGB32 or ARGB32: never wider than needed
    bool Monochrome = false; // a 1-bit Windows bitmap: white is its see-through colour
};

// Raises EInvalidGraphic "Bitmap too large: ..." unless width x height is within TBitmap's caps.
void CheckBitmapSize(std::int64_t width, std::int64_t height);

// A Windows bitmap file of any form common tools write. Raises EInvalidGraphic.
TDecodedImage DecodeBmp(const std::uint8_t* data, std::size_t size);
TDecodedImage DecodePng(const std::uint8_t* data, std::size_t size);
// BMP or PNG, told apart by their first bytes.
TDecodedImage DecodePicture(const std::uint8_t* data, std::size_t size);

// 8 bits per pixel with a 256-entry colour table when the image is indexed, else 24 bits;
// alpha is not kept.
std::vector<std::uint8_t> EncodeBmp(const QImage& image);
