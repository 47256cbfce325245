// Writes the seed corpora of the fuzz targets: the compiled main form description, a copy of
// it with tiny bitmaps (so that mutations reach its structure rather than its pixels) and one
// more with 32-bit integers, one value of every stream type, and every committed bitmap plus
// small ones of each bit depth; and for the picture target, files of every BMP form and PNG.
// Usage: seedgen <Unit1.dfm.bin> <resources dir> <output dir>
#include "BmpBuilder.h"
#include "formstream.h"
#include "formtext.h"
#include "pictureset.h"
#include "rtl.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qlx;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Opened as binary so that no byte is translated on platforms that treat text files differently.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Without this check a missing file would come back as an empty vector and end up as an empty
    // seed.
    if (!in)
        throw EFilerError("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces a file of the same name, so the generator can be run again over an existing corpus. The
// folder must already exist, because ofstream doesn't create one.
void WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw EFilerError("cannot write " + path.string());
}

// Low byte first, whatever the host's byte order: Put(out, 300, 4) appends 2C 01 00 00. The count
// may be at most 4, since a shift by 32 or more on a 32-bit value is undefined.
void Put(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// A small uncompressed bitmap file; negative height stores the rows top-down.
Bytes MakeBmp(int width, int height, int bpp)
{
    // Fields not set here keep the defaults of TFile. Depths up to 8 get a full palette of 2, 16
    // or 256 entries, so every index the pixel bytes can form has a colour; 24 and 32 bits get
    // none.
    bmp::TFile f;
    f.Width = width;
    f.Height = height;
    f.Bpp = bpp;
    if (bpp <= 8)
        for (std::uint32_t i = 0; i < (1u << bpp); ++i)
            f.Palette.push_back((i * 0x2F1B07u) & 0xFFFFFF);
    // The sign of the height only gives the row order, so it is dropped for the size. Rows are
    // padded to four bytes: 5 pixels at 8 bits take 8 bytes, and three such rows 24.
    const std::uint32_t size = bmp::Stride(width, bpp) * std::uint32_t(height < 0 ? -height : height);
    // Gives 11, 48, 85 and so on, cut to a byte. As 37 is odd, 256 bytes pass before the sequence
    // repeats, and each run writes the same file.
    for (std::uint32_t i = 0; i < size; ++i)
        f.Pixels.push_back(std::uint8_t(i * 37 + 11));
    return bmp::Build(f);
}

// A small file of another form: header size, compression, masks after or inside the header,
// and the pixel bytes as stored.
Bytes MakeBmpForm(std::uint32_t headerSize, int width, int height, int bpp, std::uint32_t compression,
                  const std::vector<std::uint32_t>& masks, std::uint32_t colors, const Bytes& pixels)
{
    // Filled by position, so the order must match the members of TFile. The empty braces are the
    // palette, which the loop below fills.
    bmp::TFile f{headerSize, width, height, bpp, compression, masks, {}, pixels, true};
    // Each part is cut to a byte before it is shifted, so an overflow can't spill into its
    // neighbour. Entry 1 is 40, 225 and 17, packed as 0x11E128; at entry 9 the middle part, 255 -
    // 270, wraps to 241.
    for (std::uint32_t i = 0; i < colors; ++i)
        f.Palette.push_back(std::uint32_t(std::uint8_t(i * 40)) | std::uint32_t(std::uint8_t(255 - i * 30)) << 8 |
                            std::uint32_t(std::uint8_t(i * 17)) << 16);
    return bmp::Build(f);
}

Bytes Pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 53 + 7);
    return b;
}

// Raises when the writer fails, so a build of Qt that can't write PNG is reported instead of
// leaving empty seeds behind.
Bytes Png(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes into the byte array, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw EFilerError("cannot write a PNG seed");
    return Bytes(bytes.begin(), bytes.end());
}

void WritePictureSeeds(const fs::path& dir)
{
    // 4 x 3 run-length images: runs, pixels given one by one, a jump, row ends, the end mark.
    const Bytes rle8 = {1, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 0, 3, 2, 0, 0, 4, 7, 0, 1};
    // Row by row: one pixel of 1, then 4, 5, 6 given singly; four pixels of 3; a jump two to the
    // right, then two of 7. Three single 4-bit pixels fill two bytes and need no padding, whereas
    // the three 8-bit ones above need a zero byte to reach an even count.
    const Bytes rle4 = {1, 0x12, 0, 3, 0x45, 0x60, 0, 0, 4, 0x33, 0, 0, 0, 2, 2, 0, 2, 0x77, 0, 1};
    // Each Pattern length is the padded row size times three rows: 4 pixels take 8 bytes at 16
    // bits, 16 at 32 bits and 12 at 24 bits. The 1-bit image is 9 pixels wide, so a row runs into
    // a second byte and is padded to 4. Change a width and its length must follow.
    const std::vector<std::pair<const char*, Bytes>> bmps = {
        {"rle8.bmp", MakeBmpForm(40, 4, 3, 8, 1, {}, 8, rle8)},
        {"rle4.bmp", MakeBmpForm(40, 4, 3, 4, 2, {}, 16, rle4)},
        {"bitfields-565.bmp", MakeBmpForm(40, 4, 3, 16, 3, {0xF800, 0x07E0, 0x001F}, 0, Pattern(8 * 3))},
        {"rgb555.bmp", MakeBmpForm(40, 4, 3, 16, 0, {}, 0, Pattern(8 * 3))},
        {"bitfields-32-v5-alpha.bmp", MakeBmpForm(124, 4, 3, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, Pattern(16 * 3))},
        {"rgb32-v5-alpha.bmp", MakeBmpForm(124, 4, -3, 32, 0, {0, 0, 0, 0xFF000000}, 0, Pattern(16 * 3))},
        {"bitfields-32-v4.bmp", MakeBmpForm(108, 4, 3, 32, 3, {0xFF00, 0xFF0000, 0xFF000000, 0}, 0, Pattern(16 * 3))},
        {"core-24.bmp", MakeBmpForm(12, 4, 3, 24, 0, {}, 0, Pattern(12 * 3))},
        {"core-8.bmp", MakeBmpForm(12, 4, 3, 8, 0, {}, 256, Pattern(4 * 3))},
        {"core-1.bmp", MakeBmpForm(12, 9, 3, 1, 0, {}, 2, Pattern(4 * 3))},
    };
    for (auto& [name, bytes] : bmps)
        WriteAll(dir / name, bytes);
    // Five depths in both row orders make ten files. At a width of 5, every depth but 32 needs
    // padding at the end of a row.
    for (int bpp : {1, 4, 8, 24, 32})
        for (int height : {3, -3})
            WriteAll(dir / ("small-" + std::to_string(bpp) + "bpp" + (height < 0 ? "-topdown" : "") + ".bmp"),
                     MakeBmp(5, height, bpp));

    QImage argb(5, 4, QImage::Format_ARGB32);
    // qRgba keeps the low eight bits of each part. Alpha grows across the image until the last
    // pixel, where 4 * 60 + 3 * 10 = 270 wraps to 14.
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            argb.setPixel(x, y, qRgba(x * 50, y * 60, 200 - x * 30, x * 60 + y * 10));
    WriteAll(dir / "rgba.png", Png(argb));
    // Each conversion gives the PNG writer another pixel layout to store: no alpha, 16 bits a
    // channel, a palette, grey, and one bit.
    WriteAll(dir / "rgb.png", Png(argb.convertToFormat(QImage::Format_RGB32)));
    WriteAll(dir / "rgba64.png", Png(argb.convertToFormat(QImage::Format_RGBA64)));
    WriteAll(dir / "palette.png", Png(argb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)));
    WriteAll(dir / "grey.png", Png(argb.convertToFormat(QImage::Format_Grayscale8)));
    WriteAll(dir / "mono.png", Png(argb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)));
}

// Puts the file's length in front as four bytes, low byte first: a file of 1086 bytes starts with
// 3E 04 00 00. The length doesn't count itself.
Bytes DataBlock(const Bytes& file)
{
    Bytes block;
    Put(block, std::uint32_t(file.size()), 4);
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

// Sufficient by itself for types that carry no payload, such as vaTrue or vaNil, and for an empty
// string; for the others the caller fills the one field that belongs to the type.
TFormValue Value(TValueType type)
{
    TFormValue v;
    v.Type = type;
    return v;
}

// Replaces every binary value in the tree, whatever its property is called, with the same 3 by 2
// bitmap in its length-prefixed form.
void ShrinkBitmaps(TFormObject& object)
{
    for (auto& prop : object.Properties)
        if (prop.Value.Type == TValueType::vaBinary)
            prop.Value.Bytes = DataBlock(MakeBmp(3, 2, 8));
    for (auto& child : object.Children)
        ShrinkBitmaps(child);
}

// Every integer as a 32-bit one, so that single mutations reach values far from the stored ones.
void WidenIntegers(TFormObject& object)
{
    // The integer types share the Int field, so changing the type is enough and the value stays as
    // it was. Values already stored as 32 or 64 bits are left alone.
    for (auto& prop : object.Properties)
        if (prop.Value.Type == TValueType::vaInt8 || prop.Value.Type == TValueType::vaInt16)
            prop.Value.Type = TValueType::vaInt32;
    for (auto& child : object.Children)
        WidenIntegers(child);
}

// One property of each value type the stream knows, on a form with one child.
TFormObject EveryValueType()
{
    // Several names belong to real properties but carry a type that doesn't suit them, such as a
    // 64-bit Width or a fractional Height, so a reader that applies the tree meets mismatches too.
    TFormObject root;
    root.ClassName = "TForm1";
    root.Name = "Form1";
    // Takes the value by copy, which is why s and ws can be used again for the list further down.
    auto add = [&](const char* name, TFormValue v) { root.Properties.push_back({name, std::move(v)}); };
    TFormValue i8 = Value(TValueType::vaInt8); i8.Int = -5; add("Tag", i8);
    // Each integer is too large for the next smaller type: 300 for 8 bits, 100000 for 16, and 1LL
    // << 40 for 32.
    TFormValue i16 = Value(TValueType::vaInt16); i16.Int = 300; add("Left", i16);
    TFormValue i32 = Value(TValueType::vaInt32); i32.Int = 100000; add("Top", i32);
    TFormValue i64 = Value(TValueType::vaInt64); i64.Int = 1LL << 40; add("Width", i64);
    // This and the other fractions below (0.25, 12.5, 45000.5) are exact in binary, so a round
    // trip can be compared for equality without a tolerance.
    TFormValue ext = Value(TValueType::vaExtended); ext.Float = 1.5; add("Height", ext);
    TFormValue sgl = Value(TValueType::vaSingle); sgl.Float = 0.25; add("Single", sgl);
    TFormValue cur = Value(TValueType::vaCurrency); cur.Float = 12.5; add("Money", cur);
    TFormValue date = Value(TValueType::vaDate); date.Float = 45000.5; add("When", date);
    TFormValue s = Value(TValueType::vaString); s.Text = "Form1"; add("Caption", s);
    TFormValue ls = Value(TValueType::vaLString); ls.Text = "long"; add("Hint", ls);
    TFormValue ws = Value(TValueType::vaWString); ws.Text = "\xea\xb5\xb4\xeb\xa6\xbc"; add("Font.Name", ws);
    TFormValue u8 = Value(TValueType::vaUTF8String); u8.Text = "\xed\x88\xac\xeb\xaa\x85"; add("Text", u8);
    TFormValue id = Value(TValueType::vaIdent); id.Text = "clBtnFace"; add("Color", id);
    add("Visible", Value(TValueType::vaFalse));
    add("Enabled", Value(TValueType::vaTrue));
    add("OnClick", Value(TValueType::vaNil));
    TFormValue set = Value(TValueType::vaSet); set.Items = {"fsBold", "fsItalic"}; add("Font.Style", set);
    TFormValue list = Value(TValueType::vaList);
    // Mixes two string types in one list and ends with an empty wide string, so the end of the
    // list has to be told apart from an item without content.
    list.List = {s, ws, Value(TValueType::vaWString)};
    add("Lines.Strings", list);
    TFormValue bin = Value(TValueType::vaBinary); bin.Bytes = DataBlock(MakeBmp(2, 2, 4)); add("Glyph.Data", bin);
    TFormObject child;
    child.Flags = ffChildPos;
    // The position is stored along with the ffChildPos flag set above; it is 3 although this is
    // the only child, so the two numbers differ.
    child.Position = 3;
    child.ClassName = "TQLXImageButton";
    child.Name = "QLXImageButton1";
    child.Properties.push_back({"Checked", Value(TValueType::vaTrue)});
    root.Children.push_back(child);
    return root;
}

// The apply target's script of public setter calls after the description (see
// FuzzFormApply.cpp): one call of each kind, at values just inside and far outside the limits.
Bytes WithSetterScript(Bytes description)
{
    // The marker separates the script from the description. It is followed by 16 records of five
    // bytes each, so 86 bytes are added in all.
    const std::string marker = "QLXOPS";
    description.insert(description.end(), marker.begin(), marker.end());
    // Read as signed 32-bit numbers, 0x80000000 is INT_MIN and 0xFFFFFFFF is -1.
    const std::uint32_t values[] = {32767, 0x7FFFFFFF, 0x80000000, 16777215, 16777216, 0xFFFFFFFF, 69, 0};
    for (std::uint32_t op = 0; op < 16; ++op) {
        // The high half of the byte runs from 0 to 10 and starts over, the low half is op itself,
        // which must therefore stay below 16. For op 12 the byte is 0x1C and the value 16777216,
        // giving the record 1C 00 00 00 01.
        description.push_back(std::uint8_t((op % 11) << 4 | op));
        Put(description, values[op % 8], 4);
    }
    return description;
}

} // namespace

// Returns 2 for wrong arguments and 1 when a seed can't be read, built or written, so a build step
// can stop on either. Files written before a failure stay where they are.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: seedgen <Unit1.dfm.bin> <resources dir> <output dir>\n");
        return 2;
    }
    try {
        const fs::path out(argv[3]);
        // Must come before any WriteAll. Folders that already exist are accepted.
        for (const char* target : {"bitmap", "formstream", "formapply", "picture", "roundtrip"})
            fs::create_directories(out / target);

        // The original bytes are kept and later written out unchanged, so that seed doesn't depend
        // on the stream writer.
        const Bytes form = ReadAll(argv[1]);
        TFormObject tree = ReadFormStream(form.data(), form.size());
        // The order of these steps matters, as both change the same tree: the small stream is
        // written before the integers are widened, and the wide one has the tiny bitmaps as well.
        ShrinkBitmaps(tree);
        const Bytes small = WriteFormStream(tree);
        WidenIntegers(tree);
        const Bytes wide = WriteFormStream(tree);
        const Bytes every = WriteFormStream(EveryValueType());
        // The round trip takes both forms: the streams, and the text of the small-bitmap one.
        TFormObject smallTree = ReadFormStream(small.data(), small.size());
        // Made from the small stream read back, because the tree itself holds widened integers by
        // now.
        const std::string smallText = WriteFormText(smallTree);
        WriteAll(out / "roundtrip" / "Unit1-small-bitmaps.dfm", Bytes(smallText.begin(), smallText.end()));
        const std::string everyText = WriteFormText(EveryValueType());
        WriteAll(out / "roundtrip" / "every-value-type.dfm", Bytes(everyText.begin(), everyText.end()));
        for (const char* target : {"formstream", "formapply", "roundtrip"}) {
            WriteAll(out / target / "Unit1.dfm.bin", form);
            WriteAll(out / target / "Unit1-small-bitmaps.bin", small);
            WriteAll(out / target / "every-value-type.bin", every);
            WriteAll(out / target / "Unit1-wide-integers.bin", wide);
        }
        WriteAll(out / "formapply" / "Unit1-small-bitmaps-and-setters.bin", WithSetterScript(small));

        for (auto& entry : fs::directory_iterator(argv[2]))
            if (entry.path().extension() == ".bmp") {
                // The same file goes to two targets in two shapes: with its length in front for
                // the bitmap target, and as it is for the picture target.
                WriteAll(out / "bitmap" / entry.path().filename(), DataBlock(ReadAll(entry.path())));
                WriteAll(out / "picture" / entry.path().filename(), ReadAll(entry.path()));
            }
        WritePictureSeeds(out / "picture");
        // The same ten images as in the picture corpus, here with the length prefix and a .bin
        // name.
        for (int bpp : {1, 4, 8, 24, 32})
            for (int height : {3, -3})
                WriteAll(out / "bitmap" / ("small-" + std::to_string(bpp) + "bpp" + (height < 0 ? "-topdown" : "") + ".bin"),
                         DataBlock(MakeBmp(5, height, bpp)));
        // A picture with copies at 2 and 3, for the picture set's framing.
        const Bytes one = MakeBmp(3, 2, 24), two = MakeBmp(6, 4, 8), three = MakeBmp(9, 6, 4);
        // The sizes 3 x 2, 6 x 4 and 9 x 6 match the scales 1, 2 and 3, each at its own bit depth.
        // The set is given bare pointers, so the three vectors have to live until MakePictureSet
        // returns.
        WriteAll(out / "bitmap" / "picture-set.bin",
                 DataBlock(MakePictureSet({{1, one.data(), one.size()}, {2, two.data(), two.size()},
                                           {3, three.data(), three.size()}})));
    } catch (const Exception& e) {
        std::fprintf(stderr, "seedgen: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
