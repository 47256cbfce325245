// Private to the class library: the program icon read without Qt's image plugins.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace qlx {

// The largest image of an icon file whose images are uncompressed palette bitmaps of 1, 4 or 8
// bits with their AND masks, as ARGB32 with the mask's pixels transparent. Anything else, PNG
// images included, and any file that is cut short or inconsistent, gives a null image.
QImage DecodeIcon(const std::uint8_t* data, std::size_t size);

} // namespace qlx
