// Writes the seed corpora of the fuzz targets: the compiled main form description, a copy of
// it with tiny bitmaps (so that mutations reach its structure rather than its pixels) and one
// more with 32-bit integers, one value of every stream type, and every committed bitmap plus
// small ones of each bit depth.
// Usage: seedgen <Unit1.dfm.bin> <resources dir> <output dir>
#include "formstream.h"
#include "rtl.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EFilerError("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw EFilerError("cannot write " + path.string());
}

void Put(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// A small uncompressed bitmap file; negative height stores the rows top-down.
Bytes MakeBmp(int width, int height, int bpp)
{
    const int rows = height < 0 ? -height : height;
    const std::uint32_t colors = bpp <= 8 ? 1u << bpp : 0;
    const std::uint32_t stride = ((std::uint32_t(width) * std::uint32_t(bpp) + 31) / 32) * 4;
    const std::uint32_t offBits = 14 + 40 + colors * 4;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    Put(b, offBits + stride * std::uint32_t(rows), 4);
    Put(b, 0, 4);
    Put(b, offBits, 4);
    Put(b, 40, 4);
    Put(b, std::uint32_t(width), 4);
    Put(b, std::uint32_t(height), 4);
    Put(b, 1, 2);
    Put(b, std::uint32_t(bpp), 2);
    for (int i = 0; i < 6; ++i)
        Put(b, 0, 4);
    for (std::uint32_t i = 0; i < colors; ++i)
        Put(b, (i * 0x2F1B07u) & 0xFFFFFF, 4);
    for (std::uint32_t i = 0; i < stride * std::uint32_t(rows); ++i)
        b.push_back(std::uint8_t(i * 37 + 11));
    return b;
}

Bytes DataBlock(const Bytes& file)
{
    Bytes block;
    Put(block, std::uint32_t(file.size()), 4);
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

TFormValue Value(TValueType type)
{
    TFormValue v;
    v.Type = type;
    return v;
}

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
    for (auto& prop : object.Properties)
        if (prop.Value.Type == TValueType::vaInt8 || prop.Value.Type == TValueType::vaInt16)
            prop.Value.Type = TValueType::vaInt32;
    for (auto& child : object.Children)
        WidenIntegers(child);
}

// One property of each value type the stream knows, on a form with one child.
TFormObject EveryValueType()
{
    TFormObject root;
    root.ClassName = "TForm1";
    root.Name = "Form1";
    auto add = [&](const char* name, TFormValue v) { root.Properties.push_back({name, std::move(v)}); };
    TFormValue i8 = Value(TValueType::vaInt8); i8.Int = -5; add("Tag", i8);
    TFormValue i16 = Value(TValueType::vaInt16); i16.Int = 300; add("Left", i16);
    TFormValue i32 = Value(TValueType::vaInt32); i32.Int = 100000; add("Top", i32);
    TFormValue i64 = Value(TValueType::vaInt64); i64.Int = 1LL << 40; add("Width", i64);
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
    list.List = {s, ws, Value(TValueType::vaWString)};
    add("Lines.Strings", list);
    TFormValue bin = Value(TValueType::vaBinary); bin.Bytes = DataBlock(MakeBmp(2, 2, 4)); add("Glyph.Data", bin);
    TFormObject child;
    child.Flags = ffChildPos;
    child.Position = 3;
    child.ClassName = "TQLXImageButton";
    child.Name = "QLXImageButton1";
    child.Properties.push_back({"Checked", Value(TValueType::vaTrue)});
    root.Children.push_back(child);
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: seedgen <Unit1.dfm.bin> <resources dir> <output dir>\n");
        return 2;
    }
    try {
        const fs::path out(argv[3]);
        for (const char* target : {"bitmap", "formstream", "formapply"})
            fs::create_directories(out / target);

        const Bytes form = ReadAll(argv[1]);
        TFormObject tree = ReadFormStream(form.data(), form.size());
        ShrinkBitmaps(tree);
        const Bytes small = WriteFormStream(tree);
        WidenIntegers(tree);
        const Bytes wide = WriteFormStream(tree);
        const Bytes every = WriteFormStream(EveryValueType());
        for (const char* target : {"formstream", "formapply"}) {
            WriteAll(out / target / "Unit1.dfm.bin", form);
            WriteAll(out / target / "Unit1-small-bitmaps.bin", small);
            WriteAll(out / target / "every-value-type.bin", every);
            WriteAll(out / target / "Unit1-wide-integers.bin", wide);
        }

        for (auto& entry : fs::directory_iterator(argv[2]))
            if (entry.path().extension() == ".bmp")
                WriteAll(out / "bitmap" / entry.path().filename(), DataBlock(ReadAll(entry.path())));
        for (int bpp : {1, 4, 8, 24, 32})
            for (int height : {3, -3})
                WriteAll(out / "bitmap" / ("small-" + std::to_string(bpp) + "bpp" + (height < 0 ? "-topdown" : "") + ".bin"),
                         DataBlock(MakeBmp(5, height, bpp)));
    } catch (const Exception& e) {
        std::fprintf(stderr, "seedgen: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
