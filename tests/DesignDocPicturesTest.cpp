// Pictures through the form document: PNG glyphs of every kind and pictures with sharper copies
// set, saved and opened again byte for byte and pixel for pixel, and {file '...'} values kept as
// references relative to the description, also when it is saved into another folder.
#include "TestSupport.h"
#include "PngBytes.h"
#include "QLXImageButton.h"
#include "designdoc.h"
#include "formtext.h"
#include "graphics_p.h"
#include "streams.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

void WriteBytes(const fs::path& p, const Bytes& bytes) { WriteBytes(p, std::string(bytes.begin(), bytes.end())); }

class TTempDir {
public:
    TTempDir()
    {
        char name[] = "/tmp/qlx-docpics-XXXXXX";
        FPath = mkdtemp(name);
    }
    ~TTempDir() { fs::remove_all(FPath); }
    const fs::path& Path() const { return FPath; }
private:
    fs::path FPath;
};

// The current folder for a while: {file} values in commands are relative to it.
class TInFolder {
public:
    explicit TInFolder(const fs::path& p) : FWas(fs::current_path()) { fs::current_path(p); }
    ~TInFolder() { fs::current_path(FWas); }
private:
    fs::path FWas;
};

const char* const Form =
    "object Form1: TForm1\n"
    "  Left = 0\n"
    "  Top = 0\n"
    "  Caption = 'Pictures'\n"
    "  ClientHeight = 200\n"
    "  ClientWidth = 300\n"
    "  PixelsPerInch = 96\n"
    "  TextHeight = 12\n"
    "  object QLXImageButton1: TQLXImageButton\n"
    "    Left = 10\n"
    "    Top = 20\n"
    "    Width = 40\n"
    "    Height = 30\n"
    "    CheckBoxButton = False\n"
    "    Checked = False\n"
    "    AutoSize = False\n"
    "    Center = False\n"
    "    Transparent = False\n"
    "  end\n"
    "end\n";

std::unique_ptr<TFormDocument> Open(const fs::path& p)
{
    CollectPalette({&qlx::Register});
    return TFormDocument::Open(p.string());
}

QImage Pattern(int w, int h, QImage::Format format)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 31 % 256, y * 47 % 256, (x + y) * 19 % 256, 255 - x * 11 % 220));
    return image.convertToFormat(format);
}

std::string Hex(const Bytes& block)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (std::uint8_t b : block) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + "}";
}

TBitmap* GlyphOf(const TFormDocument& doc)
{
    auto* button = dynamic_cast<TQLXImageButton*>(doc.Root()->FindComponent("QLXImageButton1"));
    return button ? button->Glyph() : nullptr;
}

void ExpectSamePixels(const TBitmap& bitmap, const Bytes& file, const std::string& what)
{
    TBitmap alone;
    alone.LoadFromData(file.data(), file.size());
    ASSERT_EQ(bitmap.Width(), alone.Width()) << what;
    ASSERT_EQ(bitmap.Height(), alone.Height()) << what;
    const QImage a = bitmap.Image().Image.convertToFormat(QImage::Format_ARGB32);
    const QImage b = alone.Image().Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << what << " at " << x << "," << y;
}

struct TPictureCase {
    const char* Label;
    QImage::Format Format;       // the PNG's
    bool Sharper;                // with glyph@2x.png beside it
    bool Reference;              // set as {file '...'}, else as the block's bytes inline
};

void PrintTo(const TPictureCase& c, std::ostream* out) { *out << c.Label; }

class Pictures : public testing::TestWithParam<TPictureCase> {};

// Set, undone and redone, saved, opened again: the glyph holds the very files and their pixels.
TEST_P(Pictures, SetSavedAndOpenedAgainGiveTheSameFilesAndPixels)
{
    const TPictureCase& c = GetParam();
    TTempDir dir;
    const fs::path form = dir.Path() / "form.dfm";
    WriteBytes(form, std::string(Form));
    const Bytes one = PngBytes(Pattern(6, 4, c.Format));
    const Bytes two = PngBytes(Pattern(12, 8, QImage::Format_ARGB32));
    WriteBytes(dir.Path() / "glyph.png", one);
    if (c.Sharper)
        WriteBytes(dir.Path() / "glyph@2x.png", two);
    const Bytes block = PictureFileBlock(dir.Path() / "glyph.png");

    auto doc = Open(form);
    const std::string value = c.Reference ? "{file '" + (dir.Path() / "glyph.png").string() + "'}" : Hex(block);
    doc->Execute("set QLXImageButton1.Glyph.Data = " + value);
    const std::string edited = doc->Text();
    EXPECT_TRUE(doc->Modified());
    EXPECT_EQ(edited.find("Glyph.Data = {file 'glyph.png'}") != std::string::npos, c.Reference) << edited;
    doc->Execute("undo");
    EXPECT_EQ(doc->Text(), Form);
    EXPECT_FALSE(doc->Modified());
    doc->Execute("redo");
    EXPECT_EQ(doc->Text(), edited);
    doc->Execute("save");
    EXPECT_EQ(ReadText(form), edited);

    auto again = Open(form);
    EXPECT_FALSE(again->Modified());
    TBitmap* glyph = GlyphOf(*again);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->WriteData(), block);
    EXPECT_EQ(glyph->KeptFile(), one);
    ExpectSamePixels(*glyph, one, "at 1");
    ASSERT_EQ(glyph->VariantCount(), c.Sharper ? 1 : 0);
    if (c.Sharper) {
        EXPECT_EQ(glyph->VariantScale(0), 2.0);
        EXPECT_EQ(glyph->Variant(0).KeptFile(), two);
        ExpectSamePixels(glyph->Variant(0), two, "at 2");
    }
    // Saved again unchanged, in place and elsewhere, it stays as it is.
    EXPECT_EQ(again->Execute("save"), "unchanged, nothing written");
    again->Execute("save " + (dir.Path() / "copy.dfm").string());
    EXPECT_EQ(ReadText(dir.Path() / "copy.dfm"), edited);
}

INSTANTIATE_TEST_SUITE_P(Glyphs, Pictures, testing::Values(
    TPictureCase{"PalettePngInline", QImage::Format_Indexed8, false, false},
    TPictureCase{"RgbPngInline", QImage::Format_RGB32, false, false},
    TPictureCase{"RgbaPngInline", QImage::Format_ARGB32, false, false},
    TPictureCase{"SixteenBitPngInline", QImage::Format_RGBA64, false, false},
    TPictureCase{"PalettePngReferenced", QImage::Format_Indexed8, false, true},
    TPictureCase{"SixteenBitPngReferenced", QImage::Format_RGBA64, false, true},
    TPictureCase{"WithASharperCopyInline", QImage::Format_RGB32, true, false},
    TPictureCase{"WithASharperCopyReferenced", QImage::Format_ARGB32, true, true}),
    [](const testing::TestParamInfo<TPictureCase>& info) { return std::string(info.param.Label); });

struct TReferenceCase {
    const char* Label;
    const char* File;     // where the picture lies, in the test's folder
    const char* Given;    // as the command names it, from the test's folder as the current one
    const char* Saved;    // the reference in the text saved as forms/form.dfm
    const char* SavedElsewhere;  // in the text saved as other/deeper/form.dfm
};

void PrintTo(const TReferenceCase& c, std::ostream* out) { *out << c.Label; }

class References : public testing::TestWithParam<TReferenceCase> {};

// The reference names the file relative to the description's folder however the command named
// it; saved into another folder, relative to that one; both open with the same picture.
TEST_P(References, AFileValueIsKeptAsAReferenceRelativeToTheDescription)
{
    const TReferenceCase& c = GetParam();
    TTempDir dir;
    TInFolder in(dir.Path());
    const fs::path form = dir.Path() / "forms" / "form.dfm";
    WriteBytes(form, std::string(Form));
    const fs::path file = dir.Path() / c.File;
    WriteBytes(file, PngBytes(Pattern(4, 3, QImage::Format_ARGB32)));
    const Bytes block = PictureFileBlock(file);
    const std::string given = std::string(c.Given).empty() ? file.string() : c.Given;

    auto doc = Open(form);
    doc->Execute("set QLXImageButton1.Glyph.Data = {file " + [&] {
        std::string q = "'";
        for (char ch : given)
            q += ch == '\'' ? std::string("''") : std::string(1, ch);
        return q + "'";
    }() + "}");
    const std::string expected = std::string("    Glyph.Data = {file ") + c.Saved + "}\n";
    // The only change: that line.
    std::string without = doc->Text();
    const auto at = without.find(expected);
    ASSERT_NE(at, std::string::npos) << without;
    EXPECT_EQ(without.erase(at, expected.size()), Form);
    doc->Execute("save");
    EXPECT_EQ(GlyphOf(*Open(form))->WriteData(), block);

    const fs::path elsewhere = dir.Path() / "other" / "deeper" / "form.dfm";
    fs::create_directories(elsewhere.parent_path());
    doc->Execute("save " + elsewhere.string());
    EXPECT_NE(ReadText(elsewhere).find(std::string("Glyph.Data = {file ") + c.SavedElsewhere + "}"), std::string::npos)
        << ReadText(elsewhere);
    EXPECT_EQ(GlyphOf(*Open(elsewhere))->WriteData(), block);
}

INSTANTIATE_TEST_SUITE_P(Places, References, testing::Values(
    TReferenceCase{"Beside", "forms/glyph.png", "forms/glyph.png", "'glyph.png'", "'../../forms/glyph.png'"},
    TReferenceCase{"Below", "forms/pics/glyph.png", "", "'pics/glyph.png'", "'../../forms/pics/glyph.png'"},
    TReferenceCase{"Beside the folder", "resources/glyph.png", "./resources/../resources/glyph.png",
                   "'../resources/glyph.png'", "'../../resources/glyph.png'"},
    TReferenceCase{"Named with a quote", "forms/it's.png", "", "'it''s.png'", "'../../forms/it''s.png'"}),
    [](const testing::TestParamInfo<TReferenceCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.Label))
            if (std::isalnum((unsigned char)ch))
                name += ch;
        return name;
    });

// Inline bytes replace a reference even when they are the same bytes, and the other way round;
// undo and modified follow the text exactly. A binary description stores the bytes.
TEST(References, InlineBytesAndAReferenceReplaceEachOtherAndUndoExactly)
{
    TTempDir dir;
    const fs::path form = dir.Path() / "form.dfm";
    WriteBytes(dir.Path() / "glyph.png", PngBytes(Pattern(4, 3, QImage::Format_ARGB32)));
    std::string referenced = Form;
    referenced.insert(referenced.find("  end\nend\n"), "    Glyph.Data = {file 'glyph.png'}\n");
    WriteBytes(form, referenced);
    const Bytes block = PictureFileBlock(dir.Path() / "glyph.png");

    auto doc = Open(form);
    doc->Execute("set QLXImageButton1.Glyph.Data = " + Hex(block));
    const std::string inlined = doc->Text();
    EXPECT_EQ(inlined.find("{file"), std::string::npos);
    EXPECT_NE(inlined.find("Glyph.Data = {"), std::string::npos);
    EXPECT_TRUE(doc->Modified());
    doc->Execute("set QLXImageButton1.Glyph.Data = {file '" + (dir.Path() / "glyph.png").string() + "'}");
    EXPECT_EQ(doc->Text(), referenced);
    EXPECT_FALSE(doc->Modified()) << "the same text as opened";
    doc->Execute("undo");
    EXPECT_EQ(doc->Text(), inlined);
    doc->Execute("undo");
    EXPECT_EQ(doc->Text(), referenced);
    EXPECT_FALSE(doc->Modified());
    // Other edits of the button leave the reference as it is.
    doc->Execute("set QLXImageButton1.Tag = 5");
    doc->Execute("rename QLXImageButton1 Play");
    doc->Execute("move Play by 3,4");
    EXPECT_NE(doc->Text().find("Glyph.Data = {file 'glyph.png'}"), std::string::npos) << doc->Text();
    doc->Execute("undo");
    doc->Execute("undo");
    doc->Execute("reset QLXImageButton1.Glyph");
    EXPECT_EQ(doc->Text().find("Glyph.Data"), std::string::npos);

    // A reference that cannot be read, or whose sharper copy does not fit, changes nothing.
    WriteBytes(dir.Path() / "bad.png", PngBytes(Pattern(4, 3, QImage::Format_ARGB32)));
    WriteBytes(dir.Path() / "bad@2x.png", PngBytes(Pattern(5, 3, QImage::Format_ARGB32)));
    const std::string before = doc->Text();
    const bool couldUndo = doc->CanUndo();
    for (const auto& [name, says] : {std::pair{"missing.png", "cannot read file"},
                                     std::pair{"bad.png", "Bitmap variant at scale 2 is 5 x 3 pixels"}})
        ExpectRaises<EDesignError>(
            [&] { doc->Execute("set QLXImageButton1.Glyph.Data = {file '" + (dir.Path() / name).string() + "'}"); },
            testing::HasSubstr(says), name);
    EXPECT_EQ(doc->Text(), before);
    EXPECT_EQ(doc->CanUndo(), couldUndo);

    // Binary: the bytes, no reference.
    const std::vector<std::uint8_t> stream = WriteFormStream(CompileFormText(Form, "form", dir.Path()));
    WriteBytes(dir.Path() / "form.bin", stream);
    auto binary = Open(dir.Path() / "form.bin");
    binary->Execute("set QLXImageButton1.Glyph.Data = {file '" + (dir.Path() / "glyph.png").string() + "'}");
    EXPECT_EQ(binary->Text().find("{file"), std::string::npos);
    binary->Execute("save");
    fs::remove(dir.Path() / "glyph.png");
    EXPECT_EQ(GlyphOf(*Open(dir.Path() / "form.bin"))->WriteData(), block);
}

} // namespace
