// Checks the committed button bitmaps and the program icon as files: their
// form, their colour tables and the relations between them that the form's
// buttons rely on (see-through colour, shared tables, pressed offsets).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef RESOURCES_DIR
#error "RESOURCES_DIR must name the resources directory"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaulted comparison supplies == for the pixel checks and an order by r, then g, then b,
// which lets Rgb be a std::map key. The channels are int so that they print as numbers, not
// characters.
struct Rgb {
    int r = 0, g = 0, b = 0;
    auto operator<=>(const Rgb&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints a failed comparison as (34,
// 5, 213) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << '(' << c.r << ", " << c.g << ", " << c.b << ')';
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index. Binary mode keeps platforms that translate line ends from altering the bytes.
Bytes readFile(const std::string& name)
{
    std::ifstream f(std::string(RESOURCES_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Low byte first: 0x36, 0x04 reads as 0x0436 = 1078. at() throws past the end, so a short file
// fails the test instead of reading stray memory.
unsigned u16(const Bytes& b, std::size_t at) { return unsigned(b.at(at)) | unsigned(b.at(at + 1)) << 8; }
std::uint32_t u32(const Bytes& b, std::size_t at) { return u16(b, at) | std::uint32_t(u16(b, at + 2)) << 16; }
// Bitmap width and height are signed fields. A negative value must stay negative here for
// loadBitmap to turn it away.
std::int32_t s32(const Bytes& b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)); }

// An 8-bit bitmap as the tests look at it: indices top row first.
struct Bitmap {
    Bytes file;
    int width = 0, height = 0, stride = 0;
    // Stays empty when loadBitmap rejects the file. indexAt does no bounds check, so tests assert
    // this vector's size before asking for pixels.
    std::vector<int> index;  // width * height, top row first

    // The colour table starts after the 14-byte file header and the 40-byte info header, with four
    // bytes per entry in the order blue, green, red, reserved. Entry 1 thus has its blue at 58 and
    // its red at 60.
    Rgb entry(int i) const
    {
        std::size_t at = 54 + std::size_t(i) * 4;
        return {file.at(at + 2), file.at(at + 1), file.at(at)};
    }
    int indexAt(int x, int y) const { return index[std::size_t(y * width + x)]; }
    Rgb at(int x, int y) const { return entry(indexAt(x, y)); }
    // These are table positions, not colours: two positions holding the same colour count as two.
    std::set<int> usedEntries() const { return {index.begin(), index.end()}; }
    // Resolves the indices to colours, so that two images compare equal when they look the same
    // even if their tables are ordered differently.
    std::vector<Rgb> pixels() const
    {
        std::vector<Rgb> out;
        for (int i : index)
            out.push_back(entry(i));
        return out;
    }
};

// Reads only what the header promises; form errors surface in the checks.
Bitmap loadBitmap(const std::string& name)
{
    Bitmap bmp;
    bmp.file = readFile(name);
    // 1078 is 54 header bytes plus 256 table entries of four bytes. Anything shorter is returned
    // with zero dimensions and no indices.
    if (bmp.file.size() < 1078)
        return bmp;
    bmp.width = s32(bmp.file, 18);
    bmp.height = s32(bmp.file, 22);
    // Rows are padded to a multiple of four bytes: a width of 69 gives 72 / 4 * 4 = 72, while 40
    // stays 40.
    bmp.stride = (bmp.width + 3) / 4 * 4;
    // On this return width and height already hold the header's values, so an empty index, not a
    // zero size, is the sign of a rejected file.
    if (bmp.width <= 0 || bmp.height <= 0 || bmp.file.size() < 1078 + std::size_t(bmp.stride * bmp.height))
        return bmp;
    for (int y = 0; y < bmp.height; ++y) {
        // The file stores the bottom row first. With height 37 and stride 72, y = 0 reads from
        // 1078 + 36 * 72 = 3670 and y = 36 from 1078.
        std::size_t row = 1078 + std::size_t((bmp.height - 1 - y) * bmp.stride);
        for (int x = 0; x < bmp.width; ++x)
            bmp.index.push_back(bmp.file[row + std::size_t(x)]);
    }
    return bmp;
}

// The byte count follows from the dimensions: 69 by 37 has a stride of 72, so 1078 + 72 * 37 =
// 3742. coloursUsed counts the table entries that pixels refer to, not the 256 entries the table
// holds.
struct BitmapFacts {
    const char* file;
    int width, height;
    std::size_t bytes;
    std::uint32_t pixelsPerMetre;
    std::size_t coloursUsed;
    Rgb bottomLeft;
};

// Sizes are those of the controls that carry the bitmaps.
const BitmapFacts kBitmaps[] = {
    {"QLXImageButton1.Glyph.bmp", 69, 37, 3742, 5906, 254, {77, 77, 77}},
    {"QLXImageButton1.GlyphDown.bmp", 69, 37, 3742, 5906, 254, {77, 77, 77}},
    {"QLXImageButton2.Glyph.bmp", 80, 60, 5878, 5904, 255, {154, 153, 149}},
    {"QLXImageButton2.GlyphDown.bmp", 80, 60, 5878, 5904, 255, {154, 153, 149}},
    {"QLXImageButton2.GlyphOver.bmp", 80, 60, 5878, 5904, 254, {166, 165, 124}},
    {"QLXImageButton3.Glyph.bmp", 60, 30, 2878, 5906, 80, {0, 0, 0}},
    {"QLXImageButton3.GlyphDown.bmp", 60, 30, 2878, 5906, 80, {0, 0, 0}},
    {"QLXImageButton8.Glyph.bmp", 40, 40, 2678, 5906, 56, {34, 5, 213}},
    {"QLXImageButton8.GlyphDown.bmp", 40, 40, 2678, 5906, 77, {34, 5, 213}},
    {"QLXImageButton9.Glyph.bmp", 40, 40, 2678, 5906, 56, {34, 5, 213}},
    {"QLXImageButton9.GlyphDown.bmp", 40, 40, 2678, 5906, 77, {34, 5, 213}},
};

TEST(ButtonBitmaps, HaveTheEightBitFileForm)
{
    for (const auto& facts : kBitmaps) {
        SCOPED_TRACE(facts.file);
        const Bytes b = readFile(facts.file);
        // Must be fatal: the checks below index b without bounds tests and rely on this exact
        // length.
        ASSERT_EQ(b.size(), facts.bytes);
        const std::size_t stride = (std::size_t(facts.width) + 3) / 4 * 4;

        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(u32(b, 2), facts.bytes);
        EXPECT_EQ(u16(b, 6), 0u);
        EXPECT_EQ(u16(b, 8), 0u);
        // The pixel data begins directly after the full 256-entry table, the offset loadBitmap
        // takes for granted.
        EXPECT_EQ(u32(b, 10), 1078u);

        EXPECT_EQ(u32(b, 14), 40u);
        EXPECT_EQ(s32(b, 18), facts.width);
        EXPECT_EQ(s32(b, 22), facts.height);
        EXPECT_EQ(u16(b, 26), 1u);
        EXPECT_EQ(u16(b, 28), 8u);
        // Zero means uncompressed, which is what makes the fixed stride arithmetic valid.
        EXPECT_EQ(u32(b, 30), 0u);
        EXPECT_EQ(u32(b, 34), stride * std::size_t(facts.height));
        EXPECT_EQ(u32(b, 38), facts.pixelsPerMetre);
        EXPECT_EQ(u32(b, 42), facts.pixelsPerMetre);
        EXPECT_EQ(u32(b, 46), 256u);
        EXPECT_EQ(u32(b, 50), 0u);

        for (std::size_t i = 0; i < 256; ++i)
            EXPECT_EQ(b[54 + i * 4 + 3], 0) << "colour table entry " << i;
        EXPECT_EQ(1078 + stride * std::size_t(facts.height), b.size()) << "nothing after the last row";
        // Of the widths listed, just 69 leaves filler, three bytes per row; for 80, 60 and 40 the
        // inner loop does not run.
        for (int row = 0; row < facts.height; ++row)
            for (std::size_t x = std::size_t(facts.width); x < stride; ++x)
                EXPECT_EQ(b[1078 + std::size_t(row) * stride + x], 0) << "row filler, stored row " << row;
    }
}

TEST(ButtonBitmaps, UseTheirCountOfDistinctColours)
{
    for (const auto& facts : kBitmaps) {
        SCOPED_TRACE(facts.file);
        const Bitmap bmp = loadBitmap(facts.file);
        ASSERT_EQ(bmp.index.size(), std::size_t(facts.width * facts.height));

        const auto used = bmp.usedEntries();
        EXPECT_EQ(used.size(), facts.coloursUsed);
        // Remembers the first used entry seen for each colour. try_emplace leaves an existing
        // owner in place, so a repeat can name both entries, and with no repeats the entry count
        // above is also the count of distinct colours.
        std::map<Rgb, int> owner;
        for (int i : used) {
            auto [it, fresh] = owner.try_emplace(bmp.entry(i), i);
            EXPECT_TRUE(fresh) << "entries " << it->second << " and " << i << " both hold " << bmp.entry(i);
        }
        EXPECT_EQ(bmp.at(0, facts.height - 1), facts.bottomLeft);
    }
}

TEST(ButtonBitmaps, Button9CarriesTheFilesOfButton8)
{
    EXPECT_EQ(readFile("QLXImageButton9.Glyph.bmp"), readFile("QLXImageButton8.Glyph.bmp"));
    EXPECT_EQ(readFile("QLXImageButton9.GlyphDown.bmp"), readFile("QLXImageButton8.GlyphDown.bmp"));
}

TEST(ButtonBitmaps, NoOtherTwoAreEqual)
{
    // Character 14 is the button's digit and the rest from 15 is the state, such as ".Glyph.bmp".
    // This exempts the 8 and 9 pair in the same state, while 8's Glyph against 9's GlyphDown is
    // still compared.
    auto sameFile = [](const std::string& a, const std::string& b) {
        return a.substr(15) == b.substr(15) &&
               ((a[14] == '8' && b[14] == '9') || (a[14] == '9' && b[14] == '8'));
    };
    for (std::size_t i = 0; i < std::size(kBitmaps); ++i)
        for (std::size_t j = i + 1; j < std::size(kBitmaps); ++j) {
            const std::string a = kBitmaps[i].file, b = kBitmaps[j].file;
            if (sameFile(a, b))
                continue;
            SCOPED_TRACE(a + " vs " + b);
            const Bitmap x = loadBitmap(a), y = loadBitmap(b);
            EXPECT_NE(x.file, y.file);
            // Comparing colours as well as bytes catches one picture saved twice with a rearranged
            // table, which the file comparison would let through.
            if (x.width == y.width && x.height == y.height) {
                EXPECT_NE(x.pixels(), y.pixels());
            }
        }
}

TEST(ButtonBitmaps, Button3StatesDifferOnlyInTheLastCharacter)
{
    const Bitmap one = loadBitmap("QLXImageButton3.Glyph.bmp");
    const Bitmap two = loadBitmap("QLXImageButton3.GlyphDown.bmp");
    ASSERT_EQ(one.index.size(), 60u * 30u);
    ASSERT_EQ(two.index.size(), 60u * 30u);
    // Bytes 54 to 1077 are the whole colour table. The size assertions above also guarantee that
    // both files reach that far.
    EXPECT_TRUE(std::equal(one.file.begin() + 54, one.file.begin() + 1078, two.file.begin() + 54))
        << "the two share one colour table";

    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            if (one.at(x, y) != two.at(x, y)) {
                ++differing;
                EXPECT_TRUE(x >= 42 && x <= 46 && y >= 11 && y <= 19) << "differs at " << x << ", " << y;
            }
    EXPECT_EQ(differing, 21);
}

TEST(ButtonBitmaps, PressedImagesMoveTheirTextOnePixelRightAndDown)
{
    struct Case {
        const char* normal;
        const char* other;
        Rgb ink;
        int shift;
    } const cases[] = {
        {"QLXImageButton1.Glyph.bmp", "QLXImageButton1.GlyphDown.bmp", {204, 204, 204}, 1},
        {"QLXImageButton2.Glyph.bmp", "QLXImageButton2.GlyphDown.bmp", {16, 16, 16}, 1},
        {"QLXImageButton2.Glyph.bmp", "QLXImageButton2.GlyphOver.bmp", {16, 16, 16}, 0},
    };
    // Collects the positions of the pixels that have exactly the ink colour, moved by shift in
    // both directions: with shift 1, ink at (10, 12) is recorded as (11, 13). Shifting the normal
    // image and leaving the other unshifted makes equal sets mean an exact move.
    auto inked = [](const Bitmap& bmp, Rgb ink, int shift) {
        std::set<std::pair<int, int>> at;
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x)
                if (bmp.at(x, y) == ink)
                    at.emplace(x + shift, y + shift);
        return at;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        const Bitmap normal = loadBitmap(c.normal), other = loadBitmap(c.other);
        const auto before = inked(normal, c.ink, c.shift);
        // Guards against an empty match: with no ink in either image the two sets would be equal
        // and prove nothing.
        EXPECT_GT(before.size(), 30u) << "the text is drawn in its ink";
        EXPECT_EQ(inked(other, c.ink, 0), before);
    }
}

const Rgb kPumpkinBlue{34, 5, 213};

TEST(PumpkinBitmaps, BackgroundIsExactlyTheSeeThroughArea)
{
    for (const char* name : {"QLXImageButton8.Glyph.bmp", "QLXImageButton8.GlyphDown.bmp"}) {
        SCOPED_TRACE(name);
        const Bitmap bmp = loadBitmap(name);
        ASSERT_EQ(bmp.index.size(), 1600u);
        const Rgb see = bmp.at(0, 39);
        EXPECT_EQ(see, kPumpkinBlue);

        int background = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const Rgb c = bmp.at(x, y);
                if (c == see) {
                    ++background;
                    continue;
                }
                // Sum of the channel differences. The margin of 60 rules out near-blue edge
                // pixels, which would not match the see-through colour and would stay visible as a
                // fringe.
                int d = std::abs(c.r - see.r) + std::abs(c.g - see.g) + std::abs(c.b - see.b);
                EXPECT_GT(d, 60) << c << " at " << x << ", " << y << " is close to the see-through colour";
            }
        EXPECT_EQ(background, 1010);

        // One 4-connected area, reached from the bottom-left pixel.
        std::vector<bool> seen(1600, false);
        std::vector<std::pair<int, int>> todo{{0, 39}};
        // Pixels are marked when queued, not when visited, so none enters the list twice and
        // reached counts each one once.
        seen[39 * 40] = true;
        int reached = 0;
        bool left = false, right = false, top = false, bottom = false;
        while (!todo.empty()) {
            // The pair is copied, which matters because pop_back and the later emplace_back would
            // invalidate a reference into the vector.
            auto [x, y] = todo.back();
            todo.pop_back();
            ++reached;
            left |= x == 0, right |= x == 39, top |= y == 0, bottom |= y == 39;
            for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                int nx = x + dx, ny = y + dy;
                // The range tests come first so that neither seen nor the bitmap is indexed
                // outside the 40 by 40 image.
                if (nx < 0 || ny < 0 || nx >= 40 || ny >= 40 || seen[std::size_t(ny * 40 + nx)] ||
                    bmp.at(nx, ny) != see)
                    continue;
                seen[std::size_t(ny * 40 + nx)] = true;
                todo.emplace_back(nx, ny);
            }
        }
        // Equality means no see-through pixel is cut off from the outside, such as a blue hole
        // inside the picture.
        EXPECT_EQ(reached, background);
        EXPECT_TRUE(left && right && top && bottom);
    }
}

TEST(PumpkinBitmaps, FaceChangesOnlyThePumpkin)
{
    const Bitmap plain = loadBitmap("QLXImageButton8.Glyph.bmp");
    const Bitmap face = loadBitmap("QLXImageButton8.GlyphDown.bmp");
    ASSERT_EQ(plain.index.size(), 1600u);
    ASSERT_EQ(face.index.size(), 1600u);
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (plain.at(x, y) != face.at(x, y)) {
                ++differing;
                EXPECT_TRUE(x >= 6 && x <= 35 && y >= 6 && y <= 33) << "differs at " << x << ", " << y;
            }
    EXPECT_GT(differing, 100);
}

TEST(MainIcon, IsOne32By32SixteenColourImage)
{
    const Bytes ico = readFile("MainIcon.ico");
    // A 6-byte header, one 16-byte directory entry and the image: 40 bytes of info header, 64 of
    // colour table, 512 of four-bit pixels and 128 of mask make 744.
    ASSERT_EQ(ico.size(), 6u + 16u + 744u);
    EXPECT_EQ(u16(ico, 0), 0u);
    EXPECT_EQ(u16(ico, 2), 1u);
    EXPECT_EQ(u16(ico, 4), 1u);
    EXPECT_EQ(ico[6], 32);
    EXPECT_EQ(ico[7], 32);
    EXPECT_EQ(ico[8], 16);
    EXPECT_EQ(ico[9], 0);
    EXPECT_EQ(u16(ico, 10), 1u);
    EXPECT_EQ(u16(ico, 12), 4u);
    EXPECT_EQ(u32(ico, 14), 744u);
    // Fatal because h below assumes the image starts right behind the directory entry.
    ASSERT_EQ(u32(ico, 18), 22u);

    const std::size_t h = 22;
    EXPECT_EQ(u32(ico, h), 40u);
    EXPECT_EQ(s32(ico, h + 4), 32);
    EXPECT_EQ(s32(ico, h + 8), 64) << "colour bitmap and mask together";
    EXPECT_EQ(u16(ico, h + 12), 1u);
    EXPECT_EQ(u16(ico, h + 14), 4u);
    EXPECT_EQ(u32(ico, h + 16), 0u);

    const std::array<Rgb, 16> standard = {{{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
                                           {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                           {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                                           {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}}};
    for (std::size_t i = 0; i < 16; ++i) {
        std::size_t at = h + 40 + i * 4;
        // The extra parentheses keep the macro from splitting the braced initialiser at its
        // commas.
        EXPECT_EQ((Rgb{ico[at + 2], ico[at + 1], ico[at]}), standard[i]) << "entry " << i;
    }
}

TEST(MainIcon, MaskLeavesThePictureOnBlackAndTransparentAround)
{
    const Bytes ico = readFile("MainIcon.ico");
    ASSERT_EQ(ico.size(), 766u);
    // The pixels start at 126 and take 32 rows of 16 bytes, so the mask starts at 638; its 32 rows
    // of 4 bytes end at 766, the file size.
    const std::size_t colours = 22 + 40 + 64, mask = colours + 512;
    int transparent = 0;
    // The limits start outside the image on the opposite sides, so the first opaque pixel sets all
    // four.
    int minX = 32, maxX = -1, minY = 32, maxY = -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int row = 31 - y;  // rows stored bottom first
            // Two pixels share a byte, the left one in the high half: x = 5 reads the low half of
            // byte 2.
            const int colour = (ico[colours + std::size_t(row * 16 + x / 2)] >> (x % 2 ? 0 : 4)) & 0xf;
            // One bit per pixel, leftmost in the highest bit: x = 10 tests 0x20 in byte 1. A set
            // bit keeps the screen, and the colour is then combined by exclusive or, so it has to
            // be 0 to leave the background unchanged.
            const bool clear = ico[mask + std::size_t(row * 4 + x / 8)] & (0x80 >> (x % 8));
            if (clear) {
                ++transparent;
                EXPECT_EQ(colour, 0) << "black under the mask at " << x << ", " << y;
            } else {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    // Leaves 612 of the 1024 pixels opaque, which also ensures that the limits checked below were
    // really set.
    EXPECT_EQ(transparent, 412);
    EXPECT_GE(minX, 0);
    EXPECT_LE(maxX, 30);
    EXPECT_GE(minY, 2);
    EXPECT_LE(maxY, 27);
}

}  // namespace
