// Writes the main form's button bitmaps and the program icon.
//
//   imagegen <outdir> [--sheet <file.png>]
//
// Everything is drawn from code (the Hangul included, as hand-set pixel
// strokes) so that the output is the same on every machine and the committed
// files can be regenerated and compared byte for byte.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaulted comparison orders by r, then g, then b. It makes Rgb usable as a std::map key, and
// the fixed order is what settles ties when fitColourCount walks the histogram.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    auto operator<=>(const Rgb&) const = default;
};

// Channels stay on the 0 to 255 scale but may hold fractions or leave that range while colours are
// blended; toRgb brings them back.
struct RgbF {
    double r = 0, g = 0, b = 0;
};

Rgb toRgb(RgbF c)
{
    // Rounds to the nearest integer before clamping, so 254.5 becomes 255 and -3 becomes 0 instead
    // of wrapping round in the byte.
    auto q = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    return {q(c.r), q(c.g), q(c.b)};
}

RgbF toF(Rgb c) { return {double(c.r), double(c.g), double(c.b)}; }

RgbF mix(RgbF a, RgbF b, double t)
{
    // Linear interpolation: t = 0 gives a, t = 1 gives b. t is not limited here, so callers whose
    // parameter can leave that range pass it through clamp01 first.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

RgbF mix(Rgb a, Rgb b, double t) { return mix(toF(a), toF(b), t); }

Rgb grey(int v)
{
    auto c = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    return {c, c, c};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Pixels are stored row by row from the top, so (x, y) sits at index y * w + x. The encoders that
// need the bottom row first walk y downwards themselves.
struct Image {
    int w = 0, h = 0;
    std::vector<Rgb> px;

    Image(int width, int height, Rgb fill = {}) : w(width), h(height), px(std::size_t(width * height), fill) {}
    // No bounds check: x = w would quietly address the first pixel of the next row. Code that may
    // step outside the picture has to ask inside() first.
    Rgb& at(int x, int y) { return px[std::size_t(y * w + x)]; }
    const Rgb& at(int x, int y) const { return px[std::size_t(y * w + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

// A pixel mask over an image, used to say which pixels may be touched.
struct Mask {
    // Has to have the same size as the image it belongs to, because fitColourCount and the mask
    // merging loops use one flat index for both.
    int w, h;
    std::vector<bool> on;
    Mask(int width, int height) : w(width), h(height), on(std::size_t(width * height), false) {}
    // std::vector<bool> packs its elements as bits, so there is no bool& to hand out; the proxy
    // object is what makes assignment through at() work.
    std::vector<bool>::reference at(int x, int y) { return on[std::size_t(y * w + x)]; }
    bool at(int x, int y) const { return on[std::size_t(y * w + x)]; }
};

// Paints with 4x4 supersampling; where `shade` gives nothing the sample keeps
// the pixel underneath, so edges blend into whatever was drawn before.
void paintSmooth(Image& img, int x0, int y0, int x1, int y1,
                 const std::function<std::optional<RgbF>(double, double)>& shade,
                 Mask* touched = nullptr)
{
    // 16 samples per pixel, taken at offsets 0.125, 0.375, 0.625 and 0.875 in each direction, so
    // no sample lies on a pixel border.
    constexpr int n = 4;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // The rectangle is inclusive at both ends and may hang over the image; the part
            // outside is skipped.
            if (!img.inside(x, y))
                continue;
            RgbF sum;
            int hits = 0;
            // Read once before the samples are summed, since the result is written back to this
            // same pixel.
            const RgbF under = toF(img.at(x, y));
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    auto c = shade(x + (sx + 0.5) / n, y + (sy + 0.5) / n);
                    if (c)
                        ++hits;
                    RgbF s = c ? *c : under;
                    sum.r += s.r;
                    sum.g += s.g;
                    sum.b += s.b;
                }
            // A pixel the shape misses is neither rewritten nor marked as touched.
            if (hits == 0)
                continue;
            // Missed samples were added as the old colour, so dividing by 16 also does the
            // blending: with 4 hits the result is a quarter shape and three quarters background.
            // If all 16 samples return the same whole-number colour, that colour comes out
            // exactly.
            img.at(x, y) = toRgb({sum.r / (n * n), sum.g / (n * n), sum.b / (n * n)});
            if (touched)
                touched->at(x, y) = true;
        }
}

// ---------------------------------------------------------------------------
// Text: hand-set bitmap glyphs, '#' for ink. Hangul cells are 11 rows high.

using Glyph = std::vector<std::string>;

const Glyph hangulJeok = {  // 적
    ".#####...#.",
    "...#.....#.",
    "..#.#..###.",
    ".#...#...#.",
    "#.....#..#.",
    ".........#.",
    "...........",
    ".#########.",
    ".........#.",
    ".........#.",
    ".........#.",
};

const Glyph hangulYong = {  // 용
    "...#####...",
    "..#.....#..",
    "...#####...",
    "...#...#...",
    "...#...#...",
    "###########",
    "...........",
    "...#####...",
    "..#.....#..",
    "..#.....#..",
    "...#####...",
};

const Glyph hangulDat = {  // 닫
    "######..#.",
    "#.......#.",
    "#.......##",
    "#.......#.",
    "######..#.",
    "........#.",
    "..........",
    ".########.",
    ".#........",
    ".#........",
    ".########.",
};

const Glyph hangulGi = {  // 기
    ".........#",
    "######...#",
    ".....#...#",
    ".....#...#",
    ".....#...#",
    ".....#...#",
    "....#....#",
    "...#.....#",
    "..#......#",
    ".#.......#",
    ".........#",
};

const Glyph hangulPan = {  // 판
    "#######.#.",
    "..#.#...#.",
    "..#.#...##",
    "..#.#...#.",
    "#######.#.",
    "........#.",
    "..........",
    ".#........",
    ".#........",
    ".#........",
    ".########.",
};

const Glyph hangulNel = {  // 넬
    "#.....#..#",
    "#.....#..#",
    "#....##..#",
    "#.....#..#",
    "####..#..#",
    "..........",
    ".########.",
    "........#.",
    ".########.",
    ".#........",
    ".########.",
};

// The ten empty rows put the stroke on the bottom row of an 11-row cell, so it can be drawn at the
// same y as the Hangul next to it.
const Glyph underscore = {
    ".....", ".....", ".....", ".....", ".....", ".....",
    ".....", ".....", ".....", ".....", "#####",
};

// Digits are 9 rows high, set one row below the top of a Hangul cell.
const Glyph digitOne = {
    "..#",
    ".##",
    "#.#",
    "..#",
    "..#",
    "..#",
    "..#",
    "..#",
    "..#",
};

const Glyph digitTwo = {
    ".###.",
    "#...#",
    "....#",
    "....#",
    "...#.",
    "..#..",
    ".#...",
    "#....",
    "#####",
};

Glyph embolden(const Glyph& g)
{
    // Synthetic bold as bitmap fonts do it: the glyph ORed with itself one
    // pixel to the right, which doubles vertical strokes only.
    Glyph out;
    for (const auto& row : g) {
        // One column wider than the source, so that ink in the last column has room for its copy:
        // an 11-wide glyph becomes 12 wide, which the caller's spacing has to allow for.
        std::string r(row.size() + 1, '.');
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i] == '#')
                r[i] = r[i + 1] = '#';
        out.push_back(r);
    }
    return out;
}

// Writes full ink without blending, and '.' cells leave the background alone. Nothing is clipped,
// so the caller must place the glyph wholly inside the image, and inside the mask if one is given.
void drawGlyph(Image& img, const Glyph& g, int x0, int y0, Rgb ink, Mask* touched = nullptr)
{
    for (int y = 0; y < int(g.size()); ++y)
        for (int x = 0; x < int(g[std::size_t(y)].size()); ++x)
            if (g[std::size_t(y)][std::size_t(x)] == '#') {
                img.at(x0 + x, y0 + y) = ink;
                if (touched)
                    touched->at(x0 + x, y0 + y) = true;
            }
}

// ---------------------------------------------------------------------------
// Colour count fitting. The images are small and hand-drawn, so the number of
// distinct colours falls out of the drawing; this nudges it to the wanted
// count by merging rare shades or by splitting off shades one step away,
// touching only the pixels the caller allows and never removing `keep`.

std::map<Rgb, int> histogram(const Image& img)
{
    // The size of the map is the number of distinct colours, which is the figure fitColourCount
    // steers by.
    std::map<Rgb, int> h;
    for (auto c : img.px)
        ++h[c];
    return h;
}

int distance2(Rgb a, Rgb b)
{
    // The bytes are promoted to int, so differences may be negative. The largest result is 3 * 255
    // * 255 = 195075, and leaving out the square root does not change which colour is nearest.
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// On return the image has exactly `target` distinct colours, counting pixels that are not free as
// well; otherwise the function throws. The first loop runs when there are too many colours, the
// second when there are too few. A keep colour that does not occur in the image has no effect.
void fitColourCount(Image& img, const Mask& free, int target, const std::vector<Rgb>& keep = {})
{
    auto hist = histogram(img);
    while (int(hist.size()) > target) {
        // Maps a colour to whether every pixel showing it may be changed. One pinned pixel is
        // enough to rule the colour out, because merging it elsewhere would leave that pixel
        // behind and the count would not drop.
        std::map<Rgb, bool> allFree;
        for (int i = 0; i < img.w * img.h; ++i) {
            auto c = img.px[std::size_t(i)];
            // try_emplace leaves an existing entry alone, so a colour already marked false is not
            // set back to true by a later free pixel.
            auto [it, fresh] = allFree.try_emplace(c, true);
            if (!free.on[std::size_t(i)])
                it->second = false;
        }
        std::optional<Rgb> victim;
        for (auto& [c, n] : hist) {
            if (!allFree[c] || std::find(keep.begin(), keep.end(), c) != keep.end())
                continue;
            // Picks the rarest candidate, so that a merge disturbs few pixels. The strict
            // comparison gives ties to the colour that sorts first, which keeps the result
            // repeatable.
            if (!victim || n < hist[*victim])
                victim = c;
        }
        if (!victim)
            throw std::runtime_error("cannot reduce colour count");
        // The nearest remaining colour takes over the victim's pixels. It may be a pinned or kept
        // one, since its own pixels do not change. With a target of at least 1 there are two or
        // more colours here, so one is always found.
        std::optional<Rgb> into;
        for (auto& [c, n] : hist)
            if (c != *victim && (!into || distance2(c, *victim) < distance2(*into, *victim)))
                into = c;
        for (auto& p : img.px)
            if (p == *victim)
                p = *into;
        // Each round removes exactly one colour. The counts are rebuilt because the victim's
        // pixels now belong to another shade.
        hist = histogram(img);
    }

    // Single-channel steps come first, so a split normally changes one channel by one level; the
    // two-channel steps serve when those six shades are already taken.
    static const int steps[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
                                   {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {-1, -1, 0}, {0, -1, -1}, {-1, 0, -1}};
    // A fixed seed and unsigned arithmetic, which wraps in a defined way, give the same pixel
    // sequence on every run and machine. Changing either constant changes the generated files.
    std::uint32_t seed = 12345u;
    int n = img.w * img.h;
    int guard = 0;
    while (int(hist.size()) < target) {
        // Pinned pixels and colours that cannot be split use up tries as well, so the limit ends
        // the search when the free area has no room for more shades.
        if (++guard > 100000)
            throw std::runtime_error("cannot raise colour count");
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after short periods, so eight of them are
        // dropped before the remainder is taken.
        int i = int((seed >> 8) % std::uint32_t(n));
        if (!free.on[std::size_t(i)])
            continue;
        Rgb c = img.px[std::size_t(i)];
        // A colour with one pixel left would vanish when that pixel changes, and the count would
        // stay the same. This test is also what protects the `keep` colours in this loop.
        if (hist[c] < 2)
            continue;
        for (auto& s : steps) {
            Rgb d{std::uint8_t(std::clamp(c.r + s[0], 0, 255)), std::uint8_t(std::clamp(c.g + s[1], 0, 255)),
                  std::uint8_t(std::clamp(c.b + s[2], 0, 255))};
            // Also catches steps that clamping turned into no change: for white, +1 on red gives
            // white again, which is already in the histogram.
            if (hist.count(d))
                continue;
            // The counts are updated in place rather than rebuilt; the new shade starts with this
            // single pixel. If all twelve neighbours were taken, nothing changes and another pixel
            // is drawn.
            img.px[std::size_t(i)] = d;
            --hist[c];
            hist[d] = 1;
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// File forms.

void put16(Bytes& b, unsigned v)
{
    // Low byte first, as BMP and ICO files want: 0x0428 is written as 28 04. Bits above the lowest
    // 16 are dropped.
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Colours in order of first use, bottom row first, so that the see-through
// colour (bottom-left pixel) is entry 0.
std::vector<Rgb> paletteOf(const std::vector<const Image*>& images)
{
    // With several images their colours go into one list, the first image's first, so pictures
    // encoded with it use equal indices for equal colours.
    std::vector<Rgb> pal;
    std::map<Rgb, bool> seen;
    for (auto* img : images)
        for (int y = img->h - 1; y >= 0; --y)
            for (int x = 0; x < img->w; ++x)
                if (!seen[img->at(x, y)]) {
                    seen[img->at(x, y)] = true;
                    pal.push_back(img->at(x, y));
                }
    // An index has to fit in one byte.
    if (pal.size() > 256)
        throw std::runtime_error("more than 256 colours");
    // The header promises 256 entries; the spare ones get distinct greys so
    // that no entry repeats another.
    for (int v = 0; v < 256 && pal.size() < 256; ++v)
        if (!seen[grey(v)])
            pal.push_back(grey(v));
    // Always 256 entries. There are 256 greys, and each one skipped as seen already has a place in
    // the list, so the greys left over are enough to fill it.
    return pal;
}

// `pal` must hold exactly 256 entries, as the offsets and header fields are fixed to that size,
// and must contain every colour of the image, or the index lookup throws. A list from paletteOf
// that included this image meets both conditions.
Bytes encodeBmp(const Image& img, const std::vector<Rgb>& pal, int pixelsPerMetre)
{
    std::map<Rgb, int> index;
    // If a colour occurred twice in the palette, try_emplace would keep its first index.
    for (int i = 0; i < int(pal.size()); ++i)
        index.try_emplace(pal[std::size_t(i)], i);
    // BMP rows are padded to a multiple of four bytes: a width of 69 gives 72, while 80 stays 80.
    const int stride = (img.w + 3) / 4 * 4;
    // File header, info header and colour table together: 14 + 40 + 1024 = 1078 bytes before the
    // first pixel. The writes below have to add up to this.
    const std::uint32_t dataOffset = 14 + 40 + 256 * 4;
    const std::uint32_t imageSize = std::uint32_t(stride * img.h);

    Bytes b;
    b.push_back('B');
    b.push_back('M');
    put32(b, dataOffset + imageSize);
    put16(b, 0);
    put16(b, 0);
    put32(b, dataOffset);
    put32(b, 40);
    put32(b, std::uint32_t(img.w));
    put32(b, std::uint32_t(img.h));
    // One plane, 8 bits per pixel and, in the next field, 0 for uncompressed rows.
    put16(b, 1);
    put16(b, 8);
    put32(b, 0);
    put32(b, imageSize);
    put32(b, std::uint32_t(pixelsPerMetre));
    put32(b, std::uint32_t(pixelsPerMetre));
    // The number of colours in the table, followed by 0, which declares all of them important.
    put32(b, 256);
    put32(b, 0);
    for (auto c : pal) {
        // Colour table entries are stored blue, green, red and a reserved zero, the reverse of the
        // order in Rgb.
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        b.push_back(0);
    }
    // A positive height in the header means that the bottom row is stored first.
    for (int y = img.h - 1; y >= 0; --y) {
        for (int x = 0; x < img.w; ++x)
            b.push_back(std::uint8_t(index.at(img.at(x, y))));
        for (int x = img.w; x < stride; ++x)
            b.push_back(0);
    }
    return b;
}

void writeFile(const std::string& path, const Bytes& b)
{
    // Replaces an existing file but does not create folders. A failed open sets the stream's fail
    // bit, so the check after the write reports that case too.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0)
{
    // The value is inverted on the way in and again on the way out, so the result of one call can
    // be passed as `crc` to the next to continue over further data.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // One bit at a time. 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Deflate with the fixed Huffman codes, matching only runs of one pixel and
// repeats of the row above: that is all the redundancy an enlarged sheet has,
// and it keeps the committed picture small without a compression library.
Bytes deflateFixed(const Bytes& raw, std::size_t rowBytes)
{
    Bytes out;
    // Bits waiting to be written, lowest first. At most 7 remain after a put, and the longest
    // piece here is 13 bits, so 32 bits are enough. Values passed in must not have bits set above
    // their length n.
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](std::uint32_t v, int n) {  // LSB first
        acc |= v << bits;
        bits += n;
        while (bits >= 8) {
            out.push_back(std::uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    auto putCode = [&](std::uint32_t code, int n) {  // Huffman codes go MSB first
        // Mirrors the code so that put, which sends the low bit first, emits its top bit first:
        // the 7-bit code 0000001 is handed over as 1000000.
        std::uint32_t r = 0;
        for (int i = 0; i < n; ++i)
            r |= ((code >> i) & 1u) << (n - 1 - i);
        put(r, n);
    };
    // The fixed code has four ranges with lengths of 8, 9, 7 and 8 bits. Literal 200, for example,
    // lies in the second and becomes 0x190 + 56 = 0x1C8 in 9 bits.
    auto symbol = [&](int sym) {
        if (sym < 144)
            putCode(0x30u + unsigned(sym), 8);
        else if (sym < 256)
            putCode(0x190u + unsigned(sym - 144), 9);
        else if (sym < 280)
            putCode(unsigned(sym - 256), 7);
        else
            putCode(0xC0u + unsigned(sym - 280), 8);
    };
    // Entry k is the shortest length that symbol 257 + k stands for, and lenExtra gives the number
    // of bits that follow it. Length 20 falls in entry 12 (base 19), so it is symbol 269 plus the
    // value 1 in 2 extra bits.
    static const int lenBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lenExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // The same scheme for distances, indexed by the distance code itself. The sheet main builds is
    // 1656 pixels wide, so its row distance of 4969 bytes is code 24 (base 4097) with 872 in 11
    // extra bits.
    static const int distBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int distExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

    put(1, 1);  // final block
    put(1, 2);  // fixed codes
    // 3 bytes back is the previous RGB pixel, and rowBytes back is the same byte one row up.
    // rowBytes must therefore count the filter byte at the start of each row.
    const std::size_t distances[] = {3, rowBytes};
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t bestLen = 0, bestDist = 0;
        for (std::size_t d : distances) {
            // A match may not start before the data or reach back further than the 32768-byte
            // window. On the first row this leaves just the pixel distance.
            if (d > i || d > 32768)
                continue;
            std::size_t n = 0;
            // 258 is the longest length deflate can express. The match may run past position i
            // into its own output: a long run of one colour is sent as a single copy at distance
            // 3, because a decoder copies byte by byte.
            while (n < 258 && i + n < raw.size() && raw[i + n] == raw[i + n - d])
                ++n;
            // The strict comparison lets the pixel distance win a tie; it is tried first and needs
            // no extra bits.
            if (n > bestLen)
                bestLen = n, bestDist = d;
        }
        // Three bytes is the shortest match the format has, so anything less goes out as a
        // literal.
        if (bestLen < 3) {
            symbol(raw[i++]);
            continue;
        }
        // Walks down to the last base that is not above the length. It needs no lower bound
        // because bestLen is at least 3, the first base.
        int lc = 28;
        while (lenBase[lc] > int(bestLen))
            --lc;
        symbol(257 + lc);
        put(std::uint32_t(int(bestLen) - lenBase[lc]), lenExtra[lc]);
        int dc = 29;
        while (distBase[dc] > int(bestDist))
            --dc;
        // The 5-bit distance code is a Huffman code and is mirrored, whereas its extra bits are a
        // plain number and go through put directly.
        putCode(std::uint32_t(dc), 5);
        put(std::uint32_t(int(bestDist) - distBase[dc]), distExtra[dc]);
        i += bestLen;
    }
    // The end-of-block symbol, then zero bits up to the next byte boundary, since put writes whole
    // bytes only.
    symbol(256);
    if (bits > 0)
        put(0, 8 - bits);
    return out;
}

Bytes encodePng(const Image& img)
{
    Bytes raw;
    for (int y = 0; y < img.h; ++y) {
        // Each row starts with its filter type. 0 means the bytes are stored as they are, so equal
        // rows stay equal and can be matched by deflateFixed.
        raw.push_back(0);
        for (int x = 0; x < img.w; ++x) {
            raw.push_back(img.at(x, y).r);
            raw.push_back(img.at(x, y).g);
            raw.push_back(img.at(x, y).b);
        }
    }
    // The zlib header: deflate with a 32 KB window. The second byte makes 0x7801 divisible by 31,
    // which decoders check.
    Bytes z{0x78, 0x01};
    const Bytes packed = deflateFixed(raw, 1 + 3 * std::size_t(img.w));
    z.insert(z.end(), packed.begin(), packed.end());
    // Adler-32 over the raw rows, not the packed bytes. Reducing after every byte keeps both sums
    // below 65521.
    std::uint32_t a = 1, bsum = 0;
    for (auto v : raw) {
        a = (a + v) % 65521;
        bsum = (bsum + a) % 65521;
    }
    std::uint32_t adler = (bsum << 16) | a;
    // The checksum goes high byte first, as do the PNG chunk fields, unlike put32, which serves
    // the BMP and ICO writers.
    for (int s = 24; s >= 0; s -= 8)
        z.push_back(std::uint8_t(adler >> s));

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Appends one chunk to png, so the order of the calls is the order in the file. `type` must
    // have four characters.
    auto chunk = [&](const char* type, const Bytes& data) {
        for (int s = 24; s >= 0; s -= 8)
            png.push_back(std::uint8_t(data.size() >> s));
        // The CRC covers the type and the data, but the length written before them counts the data
        // alone.
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        std::uint32_t c = crc32(body.data(), body.size());
        for (int s = 24; s >= 0; s -= 8)
            png.push_back(std::uint8_t(c >> s));
    };
    Bytes ihdr;
    for (auto v : {std::uint32_t(img.w), std::uint32_t(img.h)})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(std::uint8_t(v >> s));
    // 8 bits per sample, colour type 2 (plain RGB, no palette), standard compression and
    // filtering, no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}

// ---------------------------------------------------------------------------
// QLXImageButton1: dark push button, folder symbol and "적용".

void drawFolder(Image& img, int dx, int dy, Mask& touched)
{
    // Signed distance to a rounded rectangle, negative inside.
    auto box = [](double x, double y, double x0, double y0, double x1, double y1, double r) {
        double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // The half sizes are reduced by r, and r is subtracted again at the end, which rounds the
        // corners without moving the straight edges. For the tab (11,10)-(19,15) with r = 1, the
        // centre gives 0 - 1.5 - 1 = -2.5, its distance to the top edge.
        double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
        double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        double out = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        return out + std::min(std::max(qx, qy), 0.0) - r;
    };
    const Rgb rim{186, 186, 190};
    const Rgb darkGreen{113, 177, 104}, lightGreen{163, 211, 155};
    // The painted rectangle moves with dx and dy, so it must keep covering the shapes defined in
    // the function below.
    paintSmooth(img, 11 + dx, 10 + dy, 30 + dx, 25 + dy, [&](double fx, double fy) -> std::optional<RgbF> {
        // Moves the sample back, so the shape can be written in fixed coordinates whatever the
        // shift.
        double x = fx - dx, y = fy - dy;
        double tab = box(x, y, 11, 10, 19, 15, 1.0);
        double front = box(x, y, 11, 12.5, 31, 26, 1.2);
        // The smaller of two signed distances describes the union, so tab and front share one
        // outline with no rim where they overlap.
        double d = std::min(tab, front);
        if (d > 0)
            return std::nullopt;

        // Curved arrow: a quarter ring rising from the lower left, then a head
        // pointing right.
        double ax = x - 22, ay = y - 24;
        // The upper left quarter of a ring with radius 6 round (22, 24), 2.6 wide. It ends at (22,
        // 18), the height of the arrow head's axis.
        bool stroke = ax <= 0 && ay <= 0 && std::abs(std::hypot(ax, ay) - 6.0) <= 1.3;
        // A triangle 6 high at x = 21.5 that narrows to a point at (27, 18). The arrow is tested
        // before the rim and so is drawn over it.
        bool head = x >= 21.5 && x <= 27.0 && std::abs(y - 18.0) <= 3.0 * (27.0 - x) / 5.5;
        if (stroke || head)
            return mix(lightGreen, darkGreen, clamp01((y - 15.0) / 9.0));

        if (d > -1.0)
            return toF(rim);
        if (front > 0 || std::abs(y - 13.5) < 0.5)  // the tab, and the front flap's edge
            return toF(y < 13 ? Rgb{226, 226, 230} : rim);
        // White at y = 14, darkening by 1.6 per row to about 237 at y = 25. Samples of the tab
        // above row 14 come out over 255, and grey clamps them.
        return toF(grey(int(std::lround(255 - (y - 14) * 1.6))));
    }, &touched);
}

Image button1(bool down)
{
    // The button fills rows 0 to 35. Row 36 and the four corners keep this grey as the
    // surroundings.
    Image img(69, 37, grey(77));
    // A few slightly uneven pixels in the bottom strip, as scanned edges have.
    img.at(9, 36) = grey(76);
    img.at(23, 36) = grey(78);
    img.at(41, 36) = grey(79);
    img.at(58, 36) = grey(76);

    Mask free(img.w, img.h);
    for (int y = 1; y <= 34; ++y)
        for (int x = 1; x <= 67; ++x) {
            // Pressed, the grey climbs from 29 in row 1 to 65 in row 24 and stays there. Otherwise
            // it falls from 98 to 54 down the middle column, while the cubic term lifts the lower
            // left and right edges to 118; row 34 is a fixed 86.
            double t = (y - 1) / 32.0;
            double side = std::abs(x - 34.0) / 33.0;
            double v;
            if (down)
                v = y <= 24 ? 29 + (65 - 29) * (y - 1) / 23.0 : 65;
            else
                v = y == 34 ? 86 : 98 - 44 * t + 64 * t * t * t * side * side;
            img.at(x, y) = grey(int(std::lround(v)));
            // The single-shade rows at the bottom stay out of the free area, so fitting the colour
            // count adds no grain to them.
            free.at(x, y) = down ? y < 24 : y < 34;
        }
    for (int x = 0; x <= 68; ++x)
        img.at(x, 0) = img.at(x, 35) = Rgb{};
    for (int y = 0; y <= 35; ++y)
        img.at(0, y) = img.at(68, y) = Rgb{};
    // Has to come after the border loops, which paint the corners black; giving them the outer
    // grey rounds the button off.
    img.at(0, 0) = img.at(68, 0) = img.at(0, 35) = img.at(68, 35) = grey(77);

    // When pressed, symbol and text move one pixel right and down.
    const int s = down ? 1 : 0;
    Mask folder(img.w, img.h);
    drawFolder(img, s, s, folder);
    // In the pressed picture the folder reaches below the free rows of the background, so its
    // pixels are added to the mask here.
    for (std::size_t i = 0; i < folder.on.size(); ++i)
        free.on[i] = free.on[i] || folder.on[i];

    Mask text(img.w, img.h);
    drawGlyph(img, embolden(hangulJeok), 35 + s, 13 + s, grey(204), &text);
    drawGlyph(img, embolden(hangulYong), 48 + s, 13 + s, grey(204), &text);
    // The letters are pinned so that their grey stays exact.
    for (std::size_t i = 0; i < text.on.size(); ++i)
        if (text.on[i])
            free.on[i] = false;

    // The target counts border, strip and lettering too, although those pixels cannot change.
    fitColourCount(img, free, 254, {Rgb{113, 177, 104}, Rgb{163, 211, 155}, Rgb{255, 255, 255}});
    return img;
}

// ---------------------------------------------------------------------------
// QLXImageButton2: light tile, red badge and "닫기".

enum class Tile { normal, down, over };

Image button2(Tile mode)
{
    struct Frame {
        Rgb top, topEnd, sideBottom, bottom, bottomEnd, fillTop, fillBottom;
    };
    const Frame plain{{214, 212, 205}, {236, 233, 216}, {93, 93, 93}, {91, 91, 91},
                      {154, 153, 149}, {255, 255, 255}, {210, 207, 193}};
    const Frame tinted{{220, 218, 174}, {239, 236, 184}, {115, 115, 77}, {115, 115, 77},
                       {166, 165, 124}, {255, 255, 217}, {217, 214, 164}};
    // The pressed tile uses the plain colours as well; its look comes from the reversed gradient
    // and the shifted badge and text.
    const Frame& f = mode == Tile::over ? tinted : plain;

    Image img(80, 60);
    Mask free(img.w, img.h);
    for (int y = 1; y <= 58; ++y) {
        double t = (y - 1) / 57.0;
        // Reverses the fill only. The side border below computes its own position, so the frame
        // stays the same when pressed.
        if (mode == Tile::down)
            t = 1 - t;
        Rgb fill = toRgb(mix(f.fillTop, f.fillBottom, t));
        for (int x = 1; x <= 78; ++x) {
            img.at(x, y) = fill;
            free.at(x, y) = true;
        }
        img.at(0, y) = img.at(79, y) = toRgb(mix(f.top, f.sideBottom, (y - 1) / 57.0));
    }
    for (int x = 0; x <= 79; ++x) {
        img.at(x, 0) = f.top;
        img.at(x, 59) = f.bottom;
    }
    // Written after the sides and the top and bottom lines, so the corner colours replace whatever
    // the loops put there.
    img.at(0, 0) = img.at(79, 0) = f.topEnd;
    img.at(0, 59) = img.at(79, 59) = f.bottomEnd;

    const int s = mode == Tile::down ? 1 : 0;
    const Rgb ring{214, 86, 46}, cream{255, 244, 236}, bar{255, 237, 218};
    const Rgb discLeft{226, 114, 88}, discRight{226, 80, 36};
    const double cx = 40.0 + s, cy = 21.0 + s;
    // Columns 29 to 50 and rows 10 to 31 are exactly the extent of a radius 11 circle round (40,
    // 21), shifted by s.
    paintSmooth(img, 29 + s, 10 + s, 50 + s, 31 + s, [&](double x, double y) -> std::optional<RgbF> {
        double r = std::hypot(x - cx, y - cy);
        // Tested from the outside inwards: a ring 1 wide, a pale ring 1.7 wide, then the disc.
        // Everything beyond the radius keeps the tile's gradient.
        if (r > 11.0)
            return std::nullopt;
        if (r > 10.0)
            return toF(ring);
        if (r > 8.3)
            return toF(cream);
        // The bar's edges lie on pixel borders, so its 2 by 10 pixels get the pure colour with no
        // blending.
        if (x >= 39 + s && x < 41 + s && y >= 16 + s && y < 26 + s)
            return toF(bar);
        // Runs from left to right over the disc's diameter of 16.6.
        return mix(discLeft, discRight, clamp01((x - (cx - 8.3)) / 16.6));
    });

    // Pins the letters and, through the loop below, the bar of the badge, so both keep a single
    // colour.
    Mask text(img.w, img.h);
    drawGlyph(img, hangulDat, 30 + s, 39 + s, Rgb{16, 16, 16}, &text);
    drawGlyph(img, hangulGi, 41 + s, 39 + s, Rgb{16, 16, 16}, &text);
    for (int y = 16; y <= 25; ++y)
        for (int x = 39; x <= 40; ++x)
            text.at(x + s, y + s) = true;
    for (std::size_t i = 0; i < text.on.size(); ++i)
        if (text.on[i])
            free.on[i] = false;

    fitColourCount(img, free, mode == Tile::over ? 254 : 255, {f.fillTop, f.fillBottom, discLeft, discRight, cream});
    return img;
}

// ---------------------------------------------------------------------------
// QLXImageButton3: dark panel, "판넬_1" and, checked, "판넬_2".

std::pair<Image, Image> button3()
{
    Image base(60, 30, Rgb{});
    Mask free(base.w, base.h);
    for (int y = 1; y <= 28; ++y)
        for (int x = 1; x <= 58; ++x) {
            // A bright line in row 1, then a fall from 65 in row 2 to 45 in row 21, and flat
            // below.
            int v = y == 1 ? 107 : y <= 21 ? int(std::lround(65 - 20.0 * (y - 2) / 19.0)) : 45;
            base.at(x, y) = grey(v);
            free.at(x, y) = y >= 2 && y <= 20;
        }
    const Rgb ink = grey(240);
    Mask text(base.w, base.h);
    drawGlyph(base, hangulPan, 15, 10, ink, &text);
    drawGlyph(base, hangulNel, 26, 10, ink, &text);
    drawGlyph(base, underscore, 36, 10, ink, &text);
    // Pins the label and a box around the place for the digit. Extra shades inside that box could
    // be hidden by one digit and not by the other, and the two pictures would no longer have the
    // same colours.
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x)
            if (text.at(x, y) || (x >= 40 && x <= 48 && y >= 9 && y <= 21))
                free.at(x, y) = false;

    // Both bitmaps come from one grained base so that they share colours and
    // differ only where the digit is.
    fitColourCount(base, free, 80);
    // Copied after the fitting. The ink already occurs in the label, so drawing a digit adds no
    // colour to either copy.
    Image one = base, two = base;
    drawGlyph(one, digitOne, 42, 11, ink);
    drawGlyph(two, digitTwo, 42, 11, ink);
    return {one, two};
}

// ---------------------------------------------------------------------------
// QLXImageButton8 / 9: pumpkin on blue.

const Rgb pumpkinBlue{34, 5, 213};

std::pair<Image, Image> pumpkin()
{
    const int W = 40, H = 40;
    enum Part { none, body, outline, stem, shadow };
    // Every pixel gets one part, and both pictures are rendered from this map, so they share
    // silhouette, shadow and background.
    std::vector<Part> part(std::size_t(W * H), none);
    auto P = [&](int x, int y) -> Part& { return part[std::size_t(y * W + x)]; };

    // Three lobes side by side make the silhouette.
    auto lobe = [](double x, double y, double cx, double cy, double a, double b) {
        double u = (x - cx) / a, v = (y - cy) / b;
        return u * u + v * v <= 1.0;
    };
    auto inBody = [&](double x, double y) {
        return lobe(x, y, 20.0, 22.0, 8.0, 11.9) || lobe(x, y, 14.3, 22.7, 8.0, 11.1) ||
               lobe(x, y, 25.7, 22.7, 8.0, 11.1);
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (inBody(x + 0.5, y + 0.5))
                P(x, y) = body;
    // Painted after the body, so the stem covers the top of the middle lobe where they overlap.
    for (int y = 7; y <= 11; ++y)
        for (int x = 20; x <= 23; ++x)
            P(x, y) = stem;

    // Positions outside the grid count as empty, and the stem counts as filled, so no line is
    // drawn between body and stem.
    auto isBodyOrStem = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < W && y < H && (P(x, y) == body || P(x, y) == stem || P(x, y) == outline);
    };
    // Outline: body pixels at the silhouette's edge, plus a rim round the stem.
    std::vector<std::pair<int, int>> edge;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (P(x, y) == body &&
                (!isBodyOrStem(x - 1, y) || !isBodyOrStem(x + 1, y) || !isBodyOrStem(x, y - 1) || !isBodyOrStem(x, y + 1)))
                edge.emplace_back(x, y);
    for (auto [x, y] : edge)
        P(x, y) = outline;
    for (int x = 20; x <= 23; ++x)
        P(x, 6) = outline;
    // The rim is set only on empty pixels, so it stops where the stem sinks into the body.
    for (int y = 7; y <= 11; ++y) {
        if (P(19, y) == none)
            P(19, y) = outline;
        if (P(24, y) == none)
            P(24, y) = outline;
    }

    auto count = [&](Part p) { return int(std::count(part.begin(), part.end(), p)); };

    // The shadow makes up the pixel budget: the background is to be exactly
    // 1010 pixels, so the shadow grows outwards from the pumpkin's lower right
    // until the rest adds up.
    std::vector<std::pair<double, std::pair<int, int>>> candidates;
    // A window of at most 42 empty cells, ranked by distance from (29, 27.5). Dividing the x part
    // by 1.2 makes the shadow spread further sideways than down.
    for (int y = 26; y <= 32; ++y)
        for (int x = 30; x <= 35; ++x)
            if (P(x, y) == none)
                candidates.push_back({std::hypot((x - 29.0) / 1.2, y - 27.5), {x, y}});
    // Pairs compare by distance, then x, then y, so cells at equal distance are taken in a fixed
    // order.
    std::sort(candidates.begin(), candidates.end());
    // This works out as the number of empty pixels minus 1010: with 1030 empty, 1600 - 1010 - 570
    // = 20 become shadow. Changing the lobes or stem changes that number, and the check below
    // throws if the window cannot supply it.
    const int wanted = W * H - 1010 - (W * H - count(none));
    if (wanted < 0 || wanted > int(candidates.size()))
        throw std::runtime_error("pumpkin does not fit its pixel budget");
    for (int i = 0; i < wanted; ++i)
        P(candidates[std::size_t(i)].second.first, candidates[std::size_t(i)].second.second) = shadow;

    const Rgb lineLight{37, 35, 33}, lineDark{5, 2, 1};
    const Rgb bodyLight{243, 140, 70}, bodyMid{236, 132, 67}, bodyDark{229, 122, 62};
    const Rgb ribLight{196, 92, 49}, ribDark{180, 79, 43};
    const Rgb stemGreen{14, 162, 62};

    auto shadowReach = [](int x, int y) { return std::hypot(x - 28.0, y - 25.0); };
    // Measured over the actual shadow pixels, so the fade in render uses its full range whatever
    // shape the shadow took.
    double nearShadow = 1e9, farShadow = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (P(x, y) == shadow) {
                nearShadow = std::min(nearShadow, shadowReach(x, y));
                farShadow = std::max(farShadow, shadowReach(x, y));
            }

    // Draws one of the two pictures. It reads the part map without changing it, so the order of
    // the calls does not matter.
    auto render = [&](bool face) {
        Image img(W, H, pumpkinBlue);
        Mask free(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double fx = x + 0.5, fy = y + 0.5;
                switch (P(x, y)) {
                case none:
                    break;
                case outline:
                    img.at(x, y) = y >= 24 || x >= 31 ? lineDark : lineLight;
                    break;
                case stem:
                    img.at(x, y) = y == 11 ? Rgb{12, 140, 54} : x == 20 ? Rgb{30, 184, 82} : stemGreen;
                    break;
                case shadow:
                    // Darkest where it leaves the pumpkin, fading outwards.
                    img.at(x, y) = toRgb(mix(Rgb{139, 136, 134}, Rgb{153, 153, 153},
                                             clamp01((shadowReach(x, y) - nearShadow) / (farShadow - nearShadow))));
                    break;
                case body: {
                    // Lit from the upper left when idle; the face version is lit
                    // from the front, so it reads as turned towards the viewer.
                    double u = (fx - 20.0) / 14.0, v = (fy - 22.0) / 12.0;
                    // Negative values go towards bodyLight, positive ones towards bodyDark.
                    // Without the face the centre gives 0, plain bodyMid; halfway to the upper
                    // left (u = v = -0.5) gives -0.65, which is 0.91 of the way to bodyLight.
                    double s = face ? 0.9 * std::hypot(u * 0.9, v) + 0.15 * v - 0.1
                                    : 0.55 * u + 0.75 * v;
                    RgbF c = s < 0 ? mix(bodyMid, bodyLight, clamp01(-s * 1.4))
                                   : mix(bodyMid, bodyDark, clamp01(s * 1.3));
                    // Ribs where the lobes meet, curving with the body.
                    double bend = std::sqrt(std::max(0.0, 1.0 - v * v));
                    double ribX1 = 20.0 - 5.6 * bend, ribX2 = 20.0 + 5.6 * bend;
                    double near = std::min(std::abs(fx - ribX1), std::abs(fx - ribX2));
                    // Full strength within half a pixel of the rib's line and gone at one pixel;
                    // the second factor fades it once |v| passes 0.5.
                    double rib = clamp01(2.0 - near * 2.0) * clamp01(1.6 - std::abs(v) * 1.2);
                    if (rib > 0)
                        c = mix(c, mix(ribLight, ribDark, clamp01(v * 4.0)), rib);
                    img.at(x, y) = toRgb(c);
                    // Only body pixels are free, so fitting cannot recolour the background and
                    // upset its pixel count.
                    free.at(x, y) = true;
                    break;
                }
                }
            }
        if (face) {
            const Rgb white{252, 252, 252};
            for (double ex : {15.5, 23.5}) {
                const bool left = ex < 20;
                // The rectangle covers the eye's ellipse, which is 7 wide and 8 high round (ex,
                // 25). No mask is passed, because these pixels are sorted out by colour further
                // down.
                paintSmooth(img, int(ex) - 4, 21, int(ex) + 4, 28, [&](double x, double y) -> std::optional<RgbF> {
                    double u = (x - ex) / 3.5, v = (y - 25.0) / 4.0;
                    double r = u * u + v * v;
                    if (r > 1.0)
                        return std::nullopt;
                    // Moves each pupil 1.4 towards the other eye.
                    double px = left ? ex + 1.4 : ex - 1.4;
                    if (std::hypot((x - px) / 1.1, (y - 25.4) / 1.6) <= 1.0)
                        return toF(lineDark);
                    return r > 0.72 ? toF(Rgb{70, 52, 40}) : toF(white);
                });
            }
            for (int x = 16; x <= 20; ++x)
                img.at(x, 31) = lineDark;
            // The ends of the mouth sit one row higher than its middle.
            img.at(15, 30) = img.at(21, 30) = lineDark;
            // The face's own colours stay exact.
            for (int y = 21; y <= 31; ++y)
                for (int x = 12; x <= 26; ++x)
                    if (img.at(x, y) == white || img.at(x, y) == lineDark)
                        free.at(x, y) = false;
        }
        // The white in the list matters for the face version; in the other picture it does not
        // occur and is ignored.
        fitColourCount(img, free, face ? 77 : 56,
                       {bodyLight, bodyMid, bodyDark, ribLight, ribDark, Rgb{252, 252, 252}});
        return img;
    };
    return {render(false), render(true)};
}

// ---------------------------------------------------------------------------
// Program icon: four tower blocks in the 16-colour palette.

enum Vga : std::uint8_t {
    // The values are indices into vgaPalette, so both must keep the same order, and they must stay
    // below 16 to fit in half a byte.
    black, maroon, green, olive, navy, purple, teal, gray, silver, red, lime, yellow, blue, fuchsia, aqua, white
};

const std::array<Rgb, 16> vgaPalette = {{{0, 0, 0},     {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
                                         {0, 0, 128},   {128, 0, 128},   {0, 128, 128}, {128, 128, 128},
                                         {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                         {0, 0, 255},   {255, 0, 255},   {0, 255, 255}, {255, 255, 255}}};

Bytes mainIcon()
{
    const int N = 32;
    // Pixels that are never set stay black and transparent, which is the pairing the icon's mask
    // needs.
    std::vector<std::uint8_t> colour(N * N, black);
    std::vector<bool> opaque(N * N, false);
    auto set = [&](int x, int y, std::uint8_t c) {
        colour[std::size_t(y * N + x)] = c;
        opaque[std::size_t(y * N + x)] = true;
    };

    struct Block {
        int x0, y0, x1, y1;
        bool litEdges;
    };
    // Back to front.
    const Block blocks[] = {{22, 4, 30, 20, false}, {8, 2, 17, 23, true}, {0, 7, 7, 21, false}, {16, 8, 26, 27, true}};
    const std::uint8_t windowColours[] = {yellow, gray, silver, olive, teal};
    // Not reset between blocks, so the window colours carry on from one block to the next.
    int row = 0;
    for (const auto& b : blocks) {
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                // Blue face, a navy right side two columns wide (one in the top row), and, for
                // blocks with litEdges, aqua on the top and left, which is tested last and wins.
                std::uint8_t c = blue;
                if (x == b.x1 || (x == b.x1 - 1 && y > b.y0))
                    c = navy;
                if (b.litEdges && (y == b.y0 || x == b.x0))
                    c = aqua;
                set(x, y, c);
            }
        // Windows: rows of small panes, one colour per row.
        for (int y = b.y0 + 2; y + 1 <= b.y1 - 2; y += 3, ++row)
            for (int x = b.x0 + 2; x + 1 <= b.x1 - 2; x += 3)
                set(x, y, windowColours[row % 5]), set(x + 1, y, windowColours[row % 5]);
    }
    // Lies within the front block, so it has to be painted after the blocks.
    for (int y = 24; y <= 27; ++y)
        for (int x = 20; x <= 22; ++x)
            set(x, y, yellow);
    // Bevelled outer corners.
    for (auto [x, y] : {std::pair{0, 7}, std::pair{0, 21}, std::pair{30, 4}, std::pair{30, 20}}) {
        // A transparent pixel also needs colour 0: the classic drawing method XORs the colour onto
        // the masked screen, and any other value would tint the background.
        colour[std::size_t(y * N + x)] = black;
        opaque[std::size_t(y * N + x)] = false;
    }

    Bytes image;
    put32(image, 40);
    put32(image, N);
    // The height field of an icon image counts the colour rows and the mask rows together, hence
    // twice the real height.
    put32(image, 2 * N);
    put16(image, 1);
    put16(image, 4);
    put32(image, 0);
    // 4 bits per pixel for the colours and 1 for the mask: 512 + 128 = 640 bytes.
    put32(image, N * N / 2 + N * N / 8);
    put32(image, 0);
    put32(image, 0);
    put32(image, 16);
    put32(image, 0);
    for (auto c : vgaPalette) {
        image.push_back(c.b);
        image.push_back(c.g);
        image.push_back(c.r);
        image.push_back(0);
    }
    // Two pixels per byte with the left one in the high half, bottom row first. A row takes 16
    // bytes, already a multiple of four, so no padding is needed.
    for (int y = N - 1; y >= 0; --y)
        for (int x = 0; x < N; x += 2)
            image.push_back(std::uint8_t(colour[std::size_t(y * N + x)] << 4 | colour[std::size_t(y * N + x + 1)]));
    for (int y = N - 1; y >= 0; --y)
        for (int x = 0; x < N; x += 8) {
            // A set mask bit means transparent, and the leftmost pixel is the highest bit. The
            // 4-byte rows need no padding either.
            std::uint8_t bits = 0;
            for (int k = 0; k < 8; ++k)
                if (!opaque[std::size_t(y * N + x + k)])
                    bits |= std::uint8_t(0x80 >> k);
            image.push_back(bits);
        }

    Bytes ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 1);
    // Width, height, number of colours and a reserved zero. These are single bytes, so N must stay
    // below 256.
    ico.insert(ico.end(), {std::uint8_t(N), std::uint8_t(N), 16, 0});
    put16(ico, 1);
    put16(ico, 4);
    put32(ico, std::uint32_t(image.size()));
    // Where the image starts: 6 bytes of file header plus one 16-byte directory entry.
    put32(ico, 22);
    ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

// ---------------------------------------------------------------------------

Image contactSheet(const std::vector<std::vector<const Image*>>& rows, int scale)
{
    const int gap = 6 * scale;
    const Rgb backdrop{168, 168, 168};
    // The first pass finds the sheet's size and the second places the pictures. Both must add gaps
    // the same way, because the copy does not check bounds.
    int width = 0, height = gap;
    for (const auto& r : rows) {
        int w = gap, h = 0;
        for (auto* img : r) {
            w += img->w * scale + gap;
            h = std::max(h, img->h * scale);
        }
        // The widest row sets the width. In main's sheet the first row gives 378 * 4 + 6 * 24 =
        // 1656 pixels.
        width = std::max(width, w);
        height += h + gap;
    }
    Image sheet(width, height, backdrop);
    int y0 = gap;
    for (const auto& r : rows) {
        int x0 = gap, h = 0;
        for (auto* img : r) {
            // The integer division turns each source pixel into a square of scale by scale pixels,
            // so the enlargement adds no new colours.
            for (int y = 0; y < img->h * scale; ++y)
                for (int x = 0; x < img->w * scale; ++x)
                    sheet.at(x0 + x, y0 + y) = img->at(x / scale, y / scale);
            x0 += img->w * scale + gap;
            h = std::max(h, img->h * scale);
        }
        y0 += h + gap;
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv)
{
    // Wrong arguments return 2, while an exception in drawing or writing returns 1.
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--sheet")) {
        std::fprintf(stderr, "usage: %s <outdir> [--sheet <file.png>]\n", argv[0]);
        return 2;
    }
    try {
        const std::string dir = argv[1];
        // Every bitmap is drawn and encoded before the first file is written, so a failure in
        // fitting colours or building a palette leaves existing files alone.
        const Image b1 = button1(false), b1Down = button1(true);
        const Image b2 = button2(Tile::normal), b2Down = button2(Tile::down), b2Over = button2(Tile::over);
        const auto [b3, b3Down] = button3();
        const auto [pump, pumpDown] = pumpkin();

        auto own = [](const Image& img) { return paletteOf({&img}); };
        // One palette for both states, so a given index means the same colour in either file.
        const auto b3Palette = paletteOf({&b3, &b3Down});
        const Bytes pumpBmp = encodeBmp(pump, own(pump), 5906);
        const Bytes pumpDownBmp = encodeBmp(pumpDown, own(pumpDown), 5906);

        const std::pair<const char*, Bytes> files[] = {
            {"QLXImageButton1.Glyph.bmp", encodeBmp(b1, own(b1), 5906)},
            {"QLXImageButton1.GlyphDown.bmp", encodeBmp(b1Down, own(b1Down), 5906)},
            {"QLXImageButton2.Glyph.bmp", encodeBmp(b2, own(b2), 5904)},
            {"QLXImageButton2.GlyphDown.bmp", encodeBmp(b2Down, own(b2Down), 5904)},
            {"QLXImageButton2.GlyphOver.bmp", encodeBmp(b2Over, own(b2Over), 5904)},
            {"QLXImageButton3.Glyph.bmp", encodeBmp(b3, b3Palette, 5906)},
            {"QLXImageButton3.GlyphDown.bmp", encodeBmp(b3Down, b3Palette, 5906)},
            {"QLXImageButton8.Glyph.bmp", pumpBmp},
            {"QLXImageButton8.GlyphDown.bmp", pumpDownBmp},
            {"QLXImageButton9.Glyph.bmp", pumpBmp},
            {"QLXImageButton9.GlyphDown.bmp", pumpDownBmp},
        };
        // The folder has to exist already. Files are written one after another, so an error part
        // way through leaves the earlier ones in place.
        for (const auto& [name, bytes] : files)
            writeFile(dir + "/" + name, bytes);
        writeFile(dir + "/MainIcon.ico", mainIcon());

        if (argc == 4) {
            const Image sheet = contactSheet({{&b1, &b1Down, &b2, &b2Down, &b2Over},
                                              {&b3, &b3Down, &pump, &pumpDown, &pump, &pumpDown}},
                                             4);
            // The sheet's path is used as given, not relative to the output folder.
            writeFile(argv[3], encodePng(sheet));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imagegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
