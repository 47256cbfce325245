// Private to the class library: the picture file formats behind TBitmap. Never included outside
// platform/.
#pragma once

#include "graphics_p.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace qlx {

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

// An unchanged bitmap is written back as the very file it was read from, without keeping the
// file's pixel rows twice: when a file holds uncompressed rows of 1, 4, 8, 24 or 32 bits that are the
// decoded image's own pixels, with zero padding, SplitBmpFile gives the bytes around those rows
// (and where they went) and JoinBmpFile puts the image's rows back between them. False, and
// nothing changed, for any other file: that one is kept whole.
bool SplitBmpFile(const std::uint8_t* data, std::size_t size, const QImage& image, std::vector<std::uint8_t>& frame,
                  TFileRows& rows);
std::vector<std::uint8_t> JoinBmpFile(const std::vector<std::uint8_t>& frame, const TFileRows& rows, const QImage& image);
// Whether data is the file that frame, rows and image make, compared where it lies.
bool SameBmpFile(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& frame,
                 const TFileRows& rows, const QImage& image);

// 8 bits per pixel with a 256-entry colour table when the image is indexed, else 24 bits;
// alpha is not kept.
std::vector<std::uint8_t> EncodeBmp(const QImage& image);
// 32 bits with the alpha mask (BITMAPV5HEADER, standard bit fields, colours not premultiplied),
// which DecodeBmp and common readers read back with the alpha: for an image that has one.
std::vector<std::uint8_t> EncodeBmpWithAlpha(const QImage& image);
// PNG, as loaded: alpha kept. Raises EInvalidGraphic with the image library's own words.
std::vector<std::uint8_t> EncodePng(const QImage& image);

// Qt's image plugins speak through Qt's message log (libpng's "libpng error: ..." among them).
// While one of these lives, what they say is kept here for an exception's message instead of
// reaching standard error. One at a time, on the thread that decodes.
class TImageMessages {
public:
    TImageMessages();
    ~TImageMessages();
    TImageMessages(const TImageMessages&) = delete;
    TImageMessages& operator=(const TImageMessages&) = delete;
    // "; " between messages, empty when there were none.
    String Text() const;
private:
    QtMessageHandler FPrevious;
};

} // namespace qlx
