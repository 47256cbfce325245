// Private to the class library and the description compiler: a picture's "Data" block when the
// picture has sharper copies. Never included outside platform/.
#pragma once

#include "rtl.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qlx {

// Written only for a picture that has sharper copies, so every other block stays the plain
// file; a reader of plain data finds neither "BM" nor the PNG signature there and refuses it.
// After the signature come entries up to the block's end: the scale (an IEEE double,
// little-endian; 1 first, then ascending, above 1 and at most 8), the file's length (32 bits,
// little-endian), the file (BMP or PNG). The line ends and the 0x1A in the signature show a
// block that went through a text-mode copy.
inline constexpr std::uint8_t PictureSetSignature[8] = {'Q', 'L', 'X', 'S', '\r', '\n', 0x1A, '\n'};
inline constexpr std::size_t PictureSetMaxVariants = 8;
inline constexpr double PictureSetMaxScale = 8.0;

struct TPictureSetEntry {
    double Scale;
    const std::uint8_t* Data;
    std::size_t Size;
};

inline bool IsPictureSet(const std::uint8_t* data, std::size_t size)
{
    return size >= sizeof PictureSetSignature && std::memcmp(data, PictureSetSignature, sizeof PictureSetSignature) == 0;
}

// The set's bytes (without the block's byte count); the entries as they come, the first at scale 1.
inline std::vector<std::uint8_t> MakePictureSet(const std::vector<TPictureSetEntry>& entries)
{
    std::vector<std::uint8_t> out(PictureSetSignature, PictureSetSignature + sizeof PictureSetSignature);
    for (const TPictureSetEntry& e : entries) {
        const auto bits = std::bit_cast<std::uint64_t>(e.Scale);
        for (int i = 0; i < 8; ++i)
            out.push_back(std::uint8_t(bits >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(e.Size >> (8 * i)));
        out.insert(out.end(), e.Data, e.Data + e.Size);
    }
    return out;
}

// The entries of a set, pointing into data; EInvalidGraphic for a set that is cut short, has no
// sharper copy or more than PictureSetMaxVariants, or scales out of order or range. The files
// themselves are not looked at.
inline std::vector<TPictureSetEntry> SplitPictureSet(const std::uint8_t* data, std::size_t size)
{
    auto invalid = [](const std::string& why) { return EInvalidGraphic("Invalid bitmap: the picture set " + why); };
    if (!IsPictureSet(data, size))
        throw invalid("does not begin with its signature");
    std::vector<TPictureSetEntry> entries;
    std::size_t at = sizeof PictureSetSignature;
    while (at < size) {
        const std::size_t index = entries.size();
        if (size - at < 12)
            throw invalid("is cut short in the header of picture " + std::to_string(index + 1));
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t(data[at + std::size_t(i)]) << (8 * i);
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= std::uint32_t(data[at + 8 + std::size_t(i)]) << (8 * i);
        at += 12;
        const double scale = std::bit_cast<double>(bits);
        char scaleText[32];
        std::snprintf(scaleText, sizeof scaleText, "%g", scale);
        if (index == 0 ? scale != 1.0
                       : !(scale > entries.back().Scale && scale <= PictureSetMaxScale))
            throw invalid("gives picture " + std::to_string(index + 1) + " the scale " + std::string(scaleText) +
                          (index == 0 ? " (the first is at scale 1)" : " (scales ascend, above 1 and at most 8)"));
        if (index > PictureSetMaxVariants)
            throw invalid("holds more than " + std::to_string(PictureSetMaxVariants) + " sharper copies");
        if (length > size - at)
            throw invalid("is cut short: picture " + std::to_string(index + 1) + " has " + std::to_string(length) +
                          " bytes, " + std::to_string(size - at) + " follow");
        entries.push_back({scale, data + at, length});
        at += length;
    }
    if (entries.size() < 2)
        throw invalid("holds no sharper copy");
    return entries;
}

// Qt's convention for a sharper file: "name@2x.png" beside "name.png" ("name@2x" for "name").
inline std::string SharperFileName(const std::string& fileName, int scale)
{
    const auto slash = fileName.find_last_of('/');
    auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = fileName.size();
    return fileName.substr(0, dot) + "@" + std::to_string(scale) + "x" + fileName.substr(dot);
}

} // namespace qlx
