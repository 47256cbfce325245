// The form document: byte-stable open and save, one line per edit, undo to the original bytes,
// design mode inert, renames that say what they leave behind, and the headless script runner.
#include "TestSupport.h"
#include "controls_p.h"
#include "designdoc.h"
#include "formtext.h"
#include "QLXImageButton.h"
#include "reader.h"
#include "resources.h"
#include "stdctrls.h"
#include "streams.h"
#include "Unit1.h"
#include "writer_p.h"

#include <QTest>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Binary mode hands the bytes over as they lie on disk, so CRLF line ends and binary streams
// compare exactly. A file that cannot be opened gives an empty string instead of an error, so a
// missing output shows up as a failed comparison in the caller.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is replaced as a whole, and leaving the function closes the stream, so a caller
// can read or open the file at once. Parent folders are not made here: callers that write below
// the temporary folder create them first.
void WriteText(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A folder of the test's own, removed afterwards.
class TTempDir {
public:
    TTempDir()
    {
        // A writable array and not a pointer to a literal, because mkdtemp puts the name it made
        // over the six X's in place. FPath takes its own copy before the array goes out of scope.
        char name[] = "/tmp/qlx-designdoc-XXXXXX";
        FPath = mkdtemp(name);
    }
    // remove_all takes a symbolic link away without following it. The Stable tests rely on that:
    // their trees hold links to the project's own resources and images folders, whose files must
    // outlive the test.
    ~TTempDir() { fs::remove_all(FPath); }
    const fs::path& Path() const { return FPath; }
private:
    fs::path FPath;
};

// Declared ahead because the Stable tests compare line counts before the section on edits defines
// it.
std::vector<std::string> Lines(const std::string& text);

// The project's file is opened where it lies, so its relative {file} names find their pictures.
// The document's path is then that file: a test that edits and wants to save must first give
// "save" a path of its own, or a bare save would write into the source tree.
std::unique_ptr<TFormDocument> OpenShipped(const char* relative)
{
    // A local static is initialised on the first call, so the palette is collected once however
    // many tests open a shipped form; the lambda exists to give that call a value to keep.
    static bool palette = [] {
        CollectPalette({&qlx::Register});
        return true;
    }();
    (void)palette;
    return TFormDocument::Open(std::string(SOURCE_DIR) + "/" + relative);
}

// A text in memory has no folder of its own, so its relative {file} names are looked up from the
// project's forms folder. That lets the text of forms/Unit1.dfm, also after edits, be opened again
// without writing it to disk.
std::unique_ptr<TFormDocument> FromText(const std::string& text)
{
    CollectPalette({&qlx::Register});
    return TFormDocument::FromText(text, std::string(SOURCE_DIR) + "/forms");
}

// A hand-kept description: comments, CRLF, hexadecimal numbers, #codes, properties in an order
// of their own, a tab.
const char* const HandKept =
    "// kept by hand\r\n"
    "object Form1: TForm1\r\n"
    "  Caption = #54620#44544 + ' form'   // the title\r\n"
    "  Left = $10\r\n"
    "  Top = 8\r\n"
    "  ClientHeight = 200\r\n"
    "  ClientWidth = $12C\r\n"
    "  PixelsPerInch = 96\r\n"
    "  TextHeight = 12\r\n"
    "\r\n"
    "  // the only button\r\n"
    "  object QLXImageButton1: TQLXImageButton\r\n"
    "    Top = 20\r\n"
    "    Left = 10\r\n"
    "\tWidth = 40\r\n"
    "    Height = 30\r\n"
    "    CheckBoxButton = False\r\n"
    "    Checked = False\r\n"
    "    AutoSize = False\r\n"
    "    Center = False\r\n"
    "    Transparent = False\r\n"
    "  end\r\n"
    "  object Label1: TLabel\r\n"
    "    Left = 60\r\n"
    "    Top = 20\r\n"
    "    Width = 300\r\n"
    "    Height = 13\r\n"
    "    Caption = 'Hello'#9'there'\r\n"
    "  end\r\n"
    "end\r\n"
    "// trailing words\r\n";

// Many expected values below are worked out from these numbers. The button covers 10 to 49 across
// and 20 to 49 down, Edit1 starts at 100. With AutoSize off the button takes the sizes it is
// given, unlike QLXImageButton1 of forms/Unit1.dfm, which keeps 69 x 37.
const char* const SmallForm =
    "object Form1: TForm1\n"
    "  Left = 0\n"
    "  Top = 0\n"
    "  Caption = 'Small'\n"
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
    "  object Edit1: TEdit\n"
    "    Left = 100\n"
    "    Top = 20\n"
    "    Width = 80\n"
    "    Height = 21\n"
    "    TabOrder = 0\n"
    "    Text = 'Edit1'\n"
    "  end\n"
    "end\n";

// One of Shipped and Text is set and the other is null; the test tells the two kinds of case apart
// by testing Shipped.
struct TStableCase {
    const char* Label;
    const char* Shipped;  // a description the project ships, or
    const char* Text;     // one written by hand
    // Relative to the root of the test's tree, not to the description. Null is handed to Open as
    // an empty string, and the {file} names then count from the description's own folder.
    const char* BaseDir = nullptr;  // of its {file} blocks, when not its own folder
};

class Stable : public testing::TestWithParam<TStableCase> {};

// The bytes must survive three ways: as the text of the open document, as a copy saved under
// another name, and in a plain save that has nothing to write.
TEST_P(Stable, OpenAndSaveWithoutAnEditGiveTheSameBytes)
{
    const TStableCase& c = GetParam();
    TTempDir dir;
    std::unique_ptr<TFormDocument> doc;
    std::string original;
    // A copy in a tree of the test's own, whose pictures are the project's.
    fs::path own = dir.Path() / "own.dfm";
    if (c.Shipped) {
        // The copied description keeps its relative picture names, so the tree around it has to
        // look like the project's: forms/Unit1.dfm in the temporary folder needs resources beside
        // forms, and the example needs examples/images. Links give that without copying the
        // pictures.
        fs::create_symlink(std::string(SOURCE_DIR) + "/resources", dir.Path() / "resources");
        fs::create_directories(dir.Path() / "examples");
        fs::create_symlink(std::string(SOURCE_DIR) + "/examples/images", dir.Path() / "examples" / "images");
        own = dir.Path() / c.Shipped;
        fs::create_directories(own.parent_path());
        original = ReadText(std::string(SOURCE_DIR) + "/" + c.Shipped);
    } else {
        original = c.Text;
    }
    WriteText(own, original);
    CollectPalette({&qlx::Register});
    doc = TFormDocument::Open(own.string(), c.BaseDir ? (dir.Path() / c.BaseDir).string() : std::string());
    EXPECT_FALSE(doc->Modified());
    EXPECT_EQ(doc->Text(), original);
    // To another path: the same bytes.
    const fs::path copy = own.parent_path() / "copy.dfm";
    // The copy goes beside the original on purpose. From the same folder the {file} names stay
    // right as they are; saved into another folder they are rewritten, as a later test checks, and
    // the bytes would differ.
    doc->Execute("save " + copy.string());
    EXPECT_EQ(ReadText(copy), original);
    // In place, unmodified: nothing is written, the file's time stays.
    struct stat before {};
    // The copy's time is taken and not the original's, because a save to a path makes that path
    // the document's own and the bare save that follows is aimed at it.
    ASSERT_EQ(stat(copy.c_str(), &before), 0);
    EXPECT_EQ(doc->Execute("save"), "unchanged, nothing written");
    struct stat after {};
    ASSERT_EQ(stat(copy.c_str(), &after), 0);
    // Nanoseconds are compared as well as seconds, since a rewrite within the same second would
    // leave tv_sec equal and go unnoticed.
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

// The last case has a byte order mark in front and no line end after the final "end"; both must
// come back as they were. The example's pictures are named relative to examples/images and not to
// its own folder, hence its base folder.
INSTANTIATE_TEST_SUITE_P(Descriptions, Stable, testing::Values(
    TStableCase{"MainForm", "forms/Unit1.dfm", nullptr},
    TStableCase{"Example", "examples/form-description/MainForm.dfm", nullptr, "examples/images"},
    TStableCase{"HandKeptWithCommentsCrlfHexAndCodes", nullptr, HandKept},
    TStableCase{"Small", nullptr, SmallForm},
    TStableCase{"WithAByteOrderMark", nullptr, "\xEF\xBB\xBF" "object Form1: TForm1\n  Caption = 'x'\nend"}),
    [](const testing::TestParamInfo<TStableCase>& info) { return std::string(info.param.Label); });

TEST(Stable, SavedIntoAnotherFolderItsFileReferencesStillNameTheSameFiles)
{
    TTempDir dir;
    auto doc = OpenShipped("forms/Unit1.dfm");
    fs::create_directories(dir.Path() / "elsewhere");
    const fs::path to = dir.Path() / "elsewhere" / "Unit1.dfm";
    // The 11 is the number of {file} values in forms/Unit1.dfm, so adding or removing a picture
    // there changes this expectation too.
    EXPECT_THAT(doc->Execute("save " + to.string()), testing::HasSubstr("11 {file} reference(s) written relative to"));
    const std::string saved = ReadText(to);
    // Only the names changed, line for line.
    EXPECT_EQ(Lines(saved).size(), Lines(ReadText(std::string(SOURCE_DIR) + "/forms/Unit1.dfm")).size());
    auto again = TFormDocument::Open(to.string());
    const auto* button = static_cast<TQLXImageButton*>(again->Root()->FindComponent("QLXImageButton2"));
    ASSERT_NE(button, nullptr);
    // A glyph that is not empty shows that the rewritten name, read from the new folder, still
    // leads to a picture.
    EXPECT_FALSE(button->GlyphOver()->Empty());
    // Undo still reads the pictures from where the text it gives back names them.
    doc->Execute("move QLXImageButton1 by 1,1");
    doc->Execute("undo");
    // After the save the rewritten text is the one the document works from, so undoing a later
    // edit leads back to it and not to the names of the project's file.
    EXPECT_EQ(doc->Text(), saved);
}

TEST(Stable, ABinaryDescriptionIsWrittenWholeAndTheSame)
{
    TTempDir dir;
    const TFormObject tree = CompileFormText(SmallForm, "small", ".");
    const std::vector<std::uint8_t> bytes = WriteFormStream(tree);
    // The string is built from a pair of iterators, so zero bytes in the stream do not cut it
    // short.
    WriteText(dir.Path() / "small.bin", std::string(bytes.begin(), bytes.end()));
    auto doc = TFormDocument::Open((dir.Path() / "small.bin").string());
    EXPECT_TRUE(doc->Binary());
    EXPECT_FALSE(doc->Modified());
    // From here on the document's path is again.bin, and the bare save after the edit lands there
    // while small.bin stays as it was written.
    doc->Execute("save " + (dir.Path() / "again.bin").string());
    EXPECT_EQ(ReadText(dir.Path() / "again.bin"), std::string(bytes.begin(), bytes.end()));
    doc->Execute("set QLXImageButton1.Tag = 3");
    doc->Execute("save");
    const std::string saved = ReadText(dir.Path() / "again.bin");
    // A binary file has no lines to search, so it is read back into a tree and written as text, in
    // which the new value can be found.
    const TFormObject back = ReadFormStream(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
    EXPECT_NE(WriteFormText(back).find("Tag = 3"), std::string::npos);
}

// A save goes through links as every save of the library does: the link stays and the file it
// names is written, or the save is refused naming the file; the document stays as it was, modified.
TEST(Stable, ASaveThroughALinkKeepsTheLinkOrIsRefusedNamingTheFile)
{
    TTempDir dir;
    const fs::path own = dir.Path() / "small.dfm";
    WriteText(own, SmallForm);
    // The link names itself, so following it never ends and the system gives up with the error the
    // first case expects.
    fs::create_symlink("loop", dir.Path() / "loop");
    // The contrast with the next link matters. Neither target exists, but here the folder
    // "nowhere" is missing too, so no file can be made and the save is refused; made.dfm lies in
    // the test's folder, so the save creates it.
    fs::create_symlink("nowhere/x.dfm", dir.Path() / "dangling");
    fs::create_symlink("made.dfm", dir.Path() / "link");
    const struct {
        const char* Name;
        const char* Says;   // empty: saved into the file the link names
    } cases[] = {
        {"loop", "Too many levels of symbolic links"},
        {"dangling", "it is a link to"},
        {"link", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new document for each link, because a save that works changes the document's path and
        // clears its modified state, which the refused cases check.
        auto doc = TFormDocument::Open(own.string());
        doc->Execute("set Form1.Caption = 'Saved'");
        const fs::path to = dir.Path() / c.Name;
        // read_symlink gives the stored name without following it, so it works for the loop and
        // the dangling link as well. It is kept to show later that the save did not put another
        // link, or a plain file, in its place.
        const std::string target = fs::read_symlink(to).string();
        if (c.Says[0]) {
            try {
                doc->Execute("save " + to.string());
                // Reached when the save raised nothing. ADD_FAILURE records that without ending
                // the test, so the remaining links are still tried.
                ADD_FAILURE() << "saved";
            } catch (const Exception& e) {
                EXPECT_THAT(e.Message(), testing::HasSubstr(to.string()));
                EXPECT_THAT(e.Message(), testing::HasSubstr(c.Says));
            }
            EXPECT_TRUE(doc->Modified());
            EXPECT_EQ(doc->Path(), own.string());
        } else {
            doc->Execute("save " + to.string());
            EXPECT_THAT(ReadText(dir.Path() / target), testing::HasSubstr("Caption = 'Saved'"));
        }
        EXPECT_TRUE(fs::is_symlink(to));
        EXPECT_EQ(fs::read_symlink(to).string(), target);
        // The edit went into the link's target or nowhere, so the file the document was opened
        // from must still hold the original text in all three cases.
        EXPECT_EQ(ReadText(own), SmallForm);
    }
}

// ---- one edit, one line -------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text)
{
    // Lines are cut at the newline alone: a CRLF text keeps the carriage return at the end of its
    // lines, so a change of line ends counts as a difference. A last line end adds no empty line:
    // "a\nb" and "a\nb\n" both give two lines.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The lines of b that differ from a's, after the lines they share at the start and the end.
std::vector<std::string> ChangedLines(const std::string& a, const std::string& b)
{
    // Works from both ends: it counts the equal lines at the top, then those at the bottom, and
    // what is left between them in b is the change. Two separate edits therefore come back as one
    // stretch, with the untouched lines between them included.
    auto x = Lines(a), y = Lines(b);
    std::size_t head = 0;
    while (head < x.size() && head < y.size() && x[head] == y[head])
        ++head;
    // The tail may take just what the head left over, so no line is counted twice. For a = {A} and
    // b = {A, A} the head is 1, no line of a is left for the tail, and the result is the one added
    // A; without the limit the ranges below would run backwards.
    std::size_t tail = 0;
    while (tail < x.size() - head && tail < y.size() - head && x[x.size() - 1 - tail] == y[y.size() - 1 - tail])
        ++tail;
    // When b merely lost lines nothing of it is left, and the lines taken from a are given
    // instead. For {1, 2, 3} against {1, 3} head and tail are 1 each, b's middle is empty and the
    // result is {2}. Equal texts give an empty list.
    std::vector<std::string> out(y.begin() + std::ptrdiff_t(head), y.end() - std::ptrdiff_t(tail));
    if (out.empty())
        out.assign(x.begin() + std::ptrdiff_t(head), x.end() - std::ptrdiff_t(tail));
    return out;
}

// One property: its line, and for a block of hex its continuation lines (no " = " in them).
bool OneProperty(const std::vector<std::string>& lines, const std::string& name)
{
    // An empty list fails here as well, so an edit that changed nothing does not pass as a change
    // of one property.
    if (lines.empty() || lines[0].find(name + " = ") == std::string::npos)
        return false;
    // A later line with " = " would be a second property and one with "object " another component;
    // either means that the edit reached further than it should.
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].find(" = ") != std::string::npos || lines[i].find("object ") != std::string::npos)
            return false;
    return true;
}

struct TKindCase {
    const char* Kind;
    // Cut at the first dot: "Form1.Font.Style" is the component Form1 and the property Font.Style,
    // which is also how the line in the text begins.
    const char* Target;  // C.P
    const char* Value;
};

class OneLine : public testing::TestWithParam<TKindCase> {};

// The steps are reset, set, reset. The set may change one property's lines and no others, and the
// second reset must give exactly the text the first one left.
TEST_P(OneLine, ASetChangesOnePropertyAndResetTakesItBack)
{
    const TKindCase& c = GetParam();
    auto doc = OpenShipped("forms/Unit1.dfm");
    TTempDir dir;
    // A popup menu to refer to, made part of the starting point.
    doc->Execute("drop TPopupMenu at 0,0 name PopupMenu1");
    // The save moves the document into the temporary folder, and its {file} names are rewritten
    // relative to it. That is why the edited text is opened again further down with this folder as
    // its base.
    doc->Execute("save " + (dir.Path() / "start.dfm").string());
    const std::string target = c.Target;
    const std::string prop = target.substr(target.find('.') + 1);
    // Events take bind and unbind where other properties take set and reset. The name decides, so
    // a property in the table that is no event must not begin with "On".
    const bool event = prop.starts_with("On");
    // From the fresh instance's value, which reset gives.
    doc->Execute((event ? "unbind " : "reset ") + target);
    // Taken after the first reset, not before it: the shipped form may already state the property,
    // and the reset at the end leads to the fresh instance's value and not to the shipped one.
    const std::string start = doc->Text();
    doc->Execute((event ? "bind " : "set ") + target + " = " + c.Value);
    const std::string edited = doc->Text();
    EXPECT_NE(edited, start);
    const auto changed = ChangedLines(start, edited);
    EXPECT_TRUE(OneProperty(changed, prop)) << c.Kind << ":\n" << testing::PrintToString(changed);
    // The new text reads back with the value.
    auto again = TFormDocument::FromText(edited, dir.Path().string());
    // "expect" raises when the value differs, so the absence of an exception is the comparison. It
    // runs on a document read from the edited text, so the value must be in that text and not just
    // in the live component.
    EXPECT_NO_THROW(again->Execute("expect " + target + " = " + c.Value)) << c.Kind;
    doc->Execute((event ? "unbind " : "reset ") + target);
    EXPECT_EQ(doc->Text(), start) << c.Kind;
}

// The {file} value is an absolute path, so it does not depend on the folder the tests run in. The
// string holds a # inside its quotes, where it is a plain character and not the start of a
// character code.
INSTANTIATE_TEST_SUITE_P(Kinds, OneLine, testing::Values(
    TKindCase{"Integer", "QLXImageButton1.Tag", "42"},
    TKindCase{"Boolean", "QLXImageButton1.Center", "True"},
    TKindCase{"String", "QLXImageButton1.Hint", "'Press #1'"},
    TKindCase{"Enumeration", "QLXImageButton1.HelpType", "htKeyword"},
    TKindCase{"Cursor", "QLXImageButton1.Cursor", "crHandPoint"},
    TKindCase{"Set", "QLXImageButton1.Anchors", "[akLeft, akBottom]"},
    TKindCase{"Binary", "QLXImageButton1.GlyphOver.Data", "{file '" SOURCE_DIR "/resources/QLXImageButton2.GlyphOver.bmp'}"},
    TKindCase{"Event", "QLXImageButton1.OnClick", "QLXImageButton1Click"},
    TKindCase{"Reference", "QLXImageButton1.PopupMenu", "PopupMenu1"},
    TKindCase{"FormText", "Form1.Caption", "'Designed'"},
    TKindCase{"FormColour", "Form1.Color", "clRed"},
    TKindCase{"FormEnumeration", "Form1.Position", "poDesigned"},
    TKindCase{"FormFontSet", "Form1.Font.Style", "[fsItalic]"},
    TKindCase{"FormFontColour", "Form1.Font.Color", "clBlue"}),
    [](const testing::TestParamInfo<TKindCase>& info) { return std::string(info.param.Kind); });

TEST(Edits, AValueTheComponentDoesNotKeepIsRefusedNamingTheKeptOne)
{
    auto doc = OpenShipped("forms/Unit1.dfm");
    const std::string start = doc->Text();
    ExpectRaises<EDesignError>([&] { doc->Execute("set QLXImageButton1.Width = 100"); },
                               testing::HasSubstr("keeps Width = 69"));
    // A refused edit must leave neither a trace in the text nor a step to undo; this document has
    // had no successful command, so CanUndo must still be false.
    EXPECT_EQ(doc->Text(), start);
    EXPECT_FALSE(doc->CanUndo());
    // A bad value is refused with the compiler's words, a missing property with the reader's.
    ExpectRaises<EDesignError>([&] { doc->Execute("set QLXImageButton1.Tag = 'x"); },
                               testing::HasSubstr("unterminated string"));
    ExpectRaises<EDesignError>([&] { doc->Execute("set QLXImageButton1.Centre = True"); },
                               testing::HasSubstr("Property Centre does not exist"));
    EXPECT_EQ(doc->Text(), start);
}

// What a handle on the left or top edge sends: the place and the size in one command, one undo
// step, or nothing at all.
struct TPlaceCase {
    const char* What;
    const char* Before;   // run first ("" for nothing), e.g. a selection or a constraint
    const char* Command;
    const char* Refused;  // the message's words, or nullptr when it must run
    // Read for the cases that run. A refused case leaves zeros here and is checked against the
    // rectangles taken before the command instead.
    int Left, Top, Width, Height; // QLXImageButton1's rectangle after it ran
};

TEST(Edits, APlaceSetsTheWholeRectangleInOneUndoStepOrNothing)
{
    // A handle on the left or top keeps the opposite edge where it is. The button's right edge is
    // 10 + 40 = 50, so Left 4 goes with Width 46 and Left 2 with 48; its bottom is 20 + 30 = 50,
    // so Top 12 goes with Height 38. Pulled right onto that edge it is at 50 with Width 0, which
    // is allowed. In the last case Edit1 comes first and has to be put back when the button
    // refuses.
    const TPlaceCase cases[] = {
        {"left handle", "", "place QLXImageButton1 at 4,20 size 46,30", nullptr, 4, 20, 46, 30},
        {"top left corner, on the selection", "select QLXImageButton1", "place at 2,12 size 48,38", nullptr, 2, 12, 48, 38},
        {"a whole other rectangle", "", "place QLXImageButton1 at 150,100 size 1,2", nullptr, 150, 100, 1, 2},
        {"an edge onto its opposite one", "", "place QLXImageButton1 at 50,20 size 0,30", nullptr, 50, 20, 0, 30},
        {"a negative size", "", "place QLXImageButton1 at 60,20 size -10,30", "a size is not negative", 0, 0, 0, 0},
        {"a place past the range", "", "place QLXImageButton1 at 16777216,20 size 40,30", "Left 16777216 is out of range", 0, 0, 0, 0},
        {"a size past the range", "", "place QLXImageButton1 at 10,20 size 40,32768", "Height 32768 is out of range", 0, 0, 0, 0},
        {"a number past an int", "", "place QLXImageButton1 at 10,20 size 2147483648,30", "usage: place", 0, 0, 0, 0},
        {"no size", "", "place QLXImageButton1 at 10,20", "usage: place", 0, 0, 0, 0},
        {"no place", "", "place QLXImageButton1 size 10,20", "usage: place", 0, 0, 0, 0},
        {"the form", "", "place Form1 at 0,0 size 10,10", "the form itself cannot be moved", 0, 0, 0, 0},
        {"a constraint keeps the width", "set QLXImageButton1.Constraints.MaxWidth = 30",
         "place QLXImageButton1 at 4,20 size 46,30", "QLXImageButton1.Width = 46 is not kept: QLXImageButton1 keeps Width = 30",
         0, 0, 0, 0},
        {"the last of several is not kept", "set QLXImageButton1.Constraints.MinHeight = 40",
         "place Edit1,QLXImageButton1 at 0,0 size 20,20",
         "QLXImageButton1.Height = 20 is not kept: QLXImageButton1 keeps Height = 40", 0, 0, 0, 0},
    };
    for (const TPlaceCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto doc = FromText(SmallForm);
        if (*c.Before)
            doc->Execute(c.Before);
        const std::string before = doc->Text();
        // Remembered and not taken as false, because a "set" run beforehand leaves an undo step of
        // its own, which a refused command must not remove or add to.
        const bool couldUndo = doc->CanUndo();
        // Both controls are measured, so a command over several that fails at the second one is
        // seen to have given the first its old rectangle back.
        auto rects = [&] {
            std::vector<int> out;
            for (const char* name : {"QLXImageButton1", "Edit1"}) {
                auto* control = static_cast<TControl*>(doc->Root()->FindComponent(name));
                out.insert(out.end(), {control->Left(), control->Top(), control->Width(), control->Height()});
            }
            return out;
        };
        const std::vector<int> rectsBefore = rects();
        auto* button = static_cast<TControl*>(doc->Root()->FindComponent("QLXImageButton1"));
        if (c.Refused) {
            ExpectRaises<EDesignError>([&] { doc->Execute(c.Command); }, testing::HasSubstr(c.Refused));
            EXPECT_EQ(doc->Text(), before);
            EXPECT_EQ(doc->CanUndo(), couldUndo);
            EXPECT_EQ(rects(), rectsBefore); // the live form too, not only the text
            continue;
        }
        doc->Execute(c.Command);
        // An undo step carries the command line it came from, word for word, as its text.
        EXPECT_EQ(doc->UndoText(), c.Command);
        EXPECT_EQ(std::vector<int>({button->Left(), button->Top(), button->Width(), button->Height()}),
                  std::vector<int>({c.Left, c.Top, c.Width, c.Height}));
        const std::string after = doc->Text();
        // The line end in the search keeps "Left = 4" from matching "Left = 46", and the four
        // spaces mean a control's property, since the form's own are indented by two.
        EXPECT_NE(after.find("    Left = " + std::to_string(c.Left) + "\n"), std::string::npos) << after;
        EXPECT_NE(after.find("    Width = " + std::to_string(c.Width) + "\n"), std::string::npos) << after;
        // It reads back as it is, and the same line on the same text gives the same bytes.
        EXPECT_EQ(FromText(after)->Text(), after);
        // A second document takes the same commands from the same start. Equal bytes show that the
        // result depends on the text and the commands alone, so a recorded script can be replayed.
        auto replay = FromText(SmallForm);
        if (*c.Before)
            replay->Execute(c.Before);
        replay->Execute(c.Command);
        EXPECT_EQ(replay->Text(), after);
        // One step back gives the exact bytes of before, one forward those of after.
        doc->Execute("undo");
        EXPECT_EQ(doc->Text(), before);
        EXPECT_EQ(doc->CanUndo(), couldUndo);
        doc->Execute("redo");
        EXPECT_EQ(doc->Text(), after);
    }

    // An AutoSize button keeps its glyph's size: refused naming it, as a `set` of the width is.
    auto shipped = OpenShipped("forms/Unit1.dfm");
    const std::string start = shipped->Text();
    // The height asked for, 37, is the one the button has, so the width alone is at fault and is
    // the one the message must name.
    ExpectRaises<EDesignError>([&] { shipped->Execute("place QLXImageButton1 at 10,10 size 100,37"); },
                               testing::HasSubstr("QLXImageButton1.Width = 100 is not kept: QLXImageButton1 keeps Width = 69"));
    EXPECT_EQ(shipped->Text(), start);
    EXPECT_FALSE(shipped->CanUndo());
}

TEST(Edits, AMoveOrResizeStepPastAnIntIsRefused)
{
    auto doc = FromText(SmallForm);
    const std::string start = doc->Text();
    // Wrapped around, the sum would be refused for the wrong reason (a negative size) or not at all.
    const std::pair<const char*, const char*> cases[] = {
        {"move QLXImageButton1 by 2147483647,0", "10 + 2147483647 is out of range"},
        {"move QLXImageButton1 by 0,2147483647", "20 + 2147483647 is out of range"},
        {"resize QLXImageButton1 by 2147483647,0", "40 + 2147483647 is out of range"},
        {"resize QLXImageButton1 by 0,2147483647", "30 + 2147483647 is out of range"},
    };
    // In 32 bits 10 + 2147483647 would wrap to -2147483639. The message must show the sum as it
    // was asked for, which means that the range is checked before the addition.
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command);
        ExpectRaises<EDesignError>([&] { doc->Execute(command); }, testing::HasSubstr(message));
        EXPECT_EQ(doc->Text(), start);
        EXPECT_FALSE(doc->CanUndo());
    }
}

TEST(Edits, AMoveOrResizeTheControlDoesNotKeepIsRefused)
{
    // Recorded as done, such a step would be an undo step that changes nothing, and the window
    // would show a size the form does not have.
    struct TCase { std::vector<const char*> Before; const char* Command; const char* Refused; };
    // The shipped button is 69 x 37, so "by 0,5" asks for 37 + 5 = 42 and is told 37. For
    // QLXImageButton2 AutoSize is switched off first, so that the minimum width is what holds it
    // at 60 and not the size of its glyph.
    const TCase cases[] = {
        {{}, "resize QLXImageButton1 to 100,37", "QLXImageButton1.Width = 100 is not kept: QLXImageButton1 keeps Width = 69"},
        {{}, "resize QLXImageButton1 by 0,5", "QLXImageButton1.Height = 42 is not kept: QLXImageButton1 keeps Height = 37"},
        {{"set QLXImageButton2.AutoSize = False", "set QLXImageButton2.Constraints.MinWidth = 60"},
         "resize QLXImageButton2 by -30,0", "is not kept: QLXImageButton2 keeps Width = 60"},
        // All or nothing: Edit1, resized first, is given back.
        {{}, "resize Edit1,QLXImageButton1 to 50,20", "QLXImageButton1.Width = 50 is not kept"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        auto doc = OpenShipped("forms/Unit1.dfm");
        for (const char* line : c.Before)
            doc->Execute(line);
        const std::string before = doc->Text();
        const bool couldUndo = doc->CanUndo();
        ExpectRaises<EDesignError>([&] { doc->Execute(c.Command); }, testing::HasSubstr(c.Refused));
        EXPECT_EQ(doc->Text(), before);
        EXPECT_EQ(doc->CanUndo(), couldUndo);
        // Edit1 is 65 wide in the shipped form. In the last case it is asked to be 50 before the
        // button refuses, so 65 here shows that the live control was restored and not just the
        // text.
        EXPECT_EQ(static_cast<TControl*>(doc->Root()->FindComponent("Edit1"))->Width(), 65);
    }
    // What it keeps is still done.
    auto doc = OpenShipped("forms/Unit1.dfm");
    // AutoSize fixes the button's size but not its place, so the move goes through where a resize
    // would not.
    doc->Execute("move QLXImageButton1 by 3,4");
    doc->Execute("resize Edit1 by 5,0");
    EXPECT_EQ(doc->UndoText(), "resize Edit1 by 5,0");
}

TEST(Edits, AGlyphCanBeResetAndTheFormStillLoads)
{
    auto doc = OpenShipped("forms/Unit1.dfm");
    doc->Execute("reset QLXImageButton1.Glyph");
    // The picture's file name stands for the whole {file} value: once it is gone, the reset has
    // taken the reference out of the text.
    EXPECT_EQ(doc->Text().find("QLXImageButton1.Glyph.bmp"), std::string::npos);
    auto* button = static_cast<TQLXImageButton*>(doc->Root()->FindComponent("QLXImageButton1"));
    EXPECT_TRUE(button->Glyph()->Empty());
    // The text without the glyph must also load, so a missing picture has to come out as an empty
    // glyph and not as an error.
    auto again = TFormDocument::FromText(doc->Text(), std::string(SOURCE_DIR) + "/forms");
    EXPECT_TRUE(static_cast<TQLXImageButton*>(again->Root()->FindComponent("QLXImageButton1"))->Glyph()->Empty());
}

// ---- the layout's measure ---------------------------------------------------------------------

std::string MeasuredForm(int textHeight, int pixelsPerInch)
{
    // The two arguments state the measure under which the layout claims to have been designed,
    // while the sizes stay fixed at 300 x 200. Any scaling a reader does for an unfamiliar measure
    // thus shows as a different size.
    return "object Form1: TForm1\n  Left = 0\n  Top = 0\n  Caption = 'Measured'\n  ClientHeight = 200\n"
           "  ClientWidth = 300\n  Font.Height = -12\n  Font.Name = 'Tahoma'\n  PixelsPerInch = " +
           std::to_string(pixelsPerInch) + "\n  TextHeight = " + std::to_string(textHeight) +
           "\n  object Edit1: TEdit\n    Left = 20\n    Top = 30\n    Width = 120\n    Height = 21\n"
           "    TabOrder = 0\n  end\nend\n";
}

// The pair is the text height first and the pixels per inch second, in the order MeasuredForm
// takes them.
class Measure : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(Measure, ThreeOpenAndSaveCyclesKeepTheBytesAndTheSize)
{
    TTempDir dir;
    const std::string original = MeasuredForm(GetParam().first, GetParam().second);
    fs::path path = dir.Path() / "form0.dfm";
    WriteText(path, original);
    // Every cycle opens the file the one before it saved, so an error of a single pixel in scaling
    // or in writing back would be carried on and would grow, instead of hiding in one round trip.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        auto doc = TFormDocument::Open(path.string());
        EXPECT_EQ(doc->Root()->ClientWidth(), 300) << "cycle " << cycle;
        EXPECT_EQ(doc->Root()->ClientHeight(), 200) << "cycle " << cycle;
        // An edit elsewhere makes the save write.
        doc->Execute(std::string("set Edit1.Tag = ") + std::to_string(cycle));
        // Takes the Tag line out again, so the whole saved file can be compared with the original
        // byte for byte.
        doc->Execute("reset Edit1.Tag");
        path = dir.Path() / ("form" + std::to_string(cycle) + ".dfm");
        doc->Execute("save " + path.string());
        EXPECT_EQ(ReadText(path), original) << "cycle " << cycle;
    }
}

// Compared with the 12 and 96 of the font test below, the first pair changes the text height, the
// second the pixels per inch, and the third both.
INSTANTIATE_TEST_SUITE_P(UnlikeThisDesktop, Measure, testing::Values(std::pair{26, 96}, std::pair{12, 48}, std::pair{7, 192}));

// A form class of the test's own, with a field of the edit, to run the saved text.
class TMeasuredForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    // Filled in while the description is read: the object named Edit1 is matched with the field
    // published under that name, so the two spellings have to agree.
    TEdit* Edit1 = nullptr;
    explicit TMeasuredForm(TComponent* owner) : TForm(owner, 0) {}
};
TClass TMeasuredForm::StaticClass()
{
    // The class goes by the name TForm1, which is the class the description states, whatever its
    // name is in C++. The info is static because callers are given a pointer to it.
    static const TClassInfo info{"TForm1", TForm::StaticClass(), {}, {}, {PublishedField("Edit1", &TMeasuredForm::Edit1)}};
    return &info;
}
TClass TMeasuredForm::ClassType() const { return StaticClass(); }

TEST(Measure, AfterAFontEditTheProgramShowsTheFormAtItsDesignedSize)
{
    auto doc = FromText(MeasuredForm(12, 96));
    doc->Execute("set Form1.Font.Height = -30");
    // A larger font makes the text higher, and the recorded height has to follow it. The program
    // started below compares the description with its own measure, so an old value in the text
    // would show there as a form that is not 300 wide.
    EXPECT_EQ(doc->Root()->TextHeight(), doc->Root()->MeasuredTextHeight());
    EXPECT_EQ(doc->Root()->ClientWidth(), 300);
    const TFormObject tree = CompileFormText(doc->Text(), "saved", ".");
    const auto bytes = WriteFormStream(tree);
    std::unique_ptr<TMeasuredForm> running(Create<TMeasuredForm>(nullptr));
    // The saved text takes the path to a running program: compiled to a tree, written as a stream
    // and read into a form that is not being designed.
    ReadComponentData(running.get(), bytes.data(), bytes.size());
    EXPECT_EQ(running->ClientWidth(), 300);
    EXPECT_EQ(running->Edit1->Left(), 20);
    EXPECT_EQ(running->Edit1->Width(), 120);
}

// ---- undo, redo, random scripts -----------------------------------------------------------------

// A command picked at random over what the document holds now; many of them fail, and must then
// change nothing.
std::string RandomCommand(std::mt19937& rng, const TFormDocument& doc)
{
    // Gives 0 to n - 1, so n must be above zero. The numbers come from the seeded generator alone,
    // which is why a failure message that names the seed is enough to run the script again.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<std::string> names;
    for (int i = 0; i < doc.Root()->ComponentCount(); ++i)
        names.push_back(doc.Root()->Components(i)->Name());
    // With no component left the made-up name "Nothing" is used, which turns the command into one
    // that must fail cleanly.
    const std::string some = names.empty() ? "Nothing" : names[std::size_t(pick(int(names.size())))];
    // Both run from -10 to 109, so places outside the form and negative steps or sizes come up
    // too.
    const std::string n = std::to_string(pick(120) - 10), m = std::to_string(pick(120) - 10);
    // TNoSuch is there to be refused: dropping a class that does not exist must leave the document
    // as it was.
    static const char* const classes[] = {"TQLXImageButton", "TLabel", "TEdit", "TMemo", "TPopupMenu", "TNoSuch"};
    static const char* const aligns[] = {"left", "right", "top", "bottom", "hcenter", "vcenter", "samewidth", "sameheight"};
    // Three shapes, completed in the "set" case: one ending in a space waits for a value, one with
    // an open quote for its end, and the others are whole already.
    static const char* const props[] = {"Tag = ", "Left = ", "Width = ", "Hint = 'h", "Visible = ", "Cursor = crHandPoint",
                                        "Caption = 'c", "Anchors = [akRight]", "Center = True", "Checked = True"};
    // Twenty outcomes, with 19 falling to the default. "set" owns two of them, 8 and 9, and so
    // comes up twice as often as the others.
    switch (pick(20)) {
    case 0: return std::string("drop ") + classes[pick(6)] + " at " + n + "," + m;
    case 1: return "select " + some;
    case 2: return "select all";
    case 3: return "move by " + n + "," + m;
    case 4: return "move " + some + " to " + n + "," + m;
    case 5: return "resize " + some + " by " + n + "," + m;
    case 6: return std::string("align ") + aligns[pick(8)];
    case 7: return pick(2) ? "order front" : "order index " + std::to_string(pick(5));
    case 8:
    case 9: {
        // "Hint = 'h" becomes for example "Hint = 'h7'", while "Tag = " gets True one time in
        // three and otherwise a number from -20 to 179. Values of the wrong type, such as Tag =
        // True or Visible = 57, are wanted: they have to be refused without a trace.
        std::string p = props[pick(10)];
        if (p.back() == ' ')
            p += pick(3) == 0 ? "True" : std::to_string(pick(200) - 20);
        else if (p.back() != ']' && p.find('\'') != std::string::npos)
            p += std::to_string(pick(9)) + "'";
        return "set " + some + "." + p;
    }
    case 10: return "reset " + some + (pick(2) ? ".Tag" : ".Hint");
    case 11: return "bind " + some + ".OnClick = " + some + "Click";
    case 12: return "unbind " + some + ".OnClick";
    // With just fifty names to choose from, a rename soon meets a name that is already taken.
    case 13: return "rename " + some + " R" + std::to_string(pick(50)) + (pick(2) ? " with-handlers" : "");
    case 14: return "delete";
    case 15: return "copy";
    case 16: return "cut";
    case 17: return pick(2) ? "paste" : "paste at " + n + "," + m;
    case 18: return "undo";
    default: return "redo";
    }
}

// Checks four things over one script: a failed command changes nothing, the final text opens to
// itself, undoing everything gives the starting bytes, and redoing as many steps gives the final
// ones.
void RunRandomScript(const std::string& start, unsigned seed, int commands)
{
    auto doc = FromText(start);
    std::mt19937 rng(seed);
    for (int i = 0; i < commands; ++i) {
        const std::string command = RandomCommand(rng, *doc);
        const std::string before = doc->Text();
        const bool couldUndo = doc->CanUndo();
        // EDesignError is the one way a command may fail here. Any other exception leaves the
        // function and fails the test.
        try {
            doc->Execute(command);
        } catch (const EDesignError&) {
            // ASSERT returns from this function and not from the test, which is enough because the
            // callers do nothing after it.
            ASSERT_EQ(doc->Text(), before) << "seed " << seed << ", " << command << ": a failed command changed the text";
            ASSERT_EQ(doc->CanUndo(), couldUndo);
            continue;
        }
    }
    const std::string end = doc->Text();
    // Its own text loads and gives the same text again.
    auto reopened = FromText(end);
    ASSERT_EQ(reopened->Text(), end) << "seed " << seed;
    // The steps are counted while undoing, since their number is not that of the commands: some
    // failed, some were undo or redo themselves, and some may record no step.
    int undone = 0;
    while (doc->CanUndo()) {
        doc->Execute("undo");
        ++undone;
    }
    EXPECT_EQ(doc->Text(), start) << "seed " << seed;
    EXPECT_FALSE(doc->Modified());
    // Exactly as many redos as undos. A script that ended with an undo leaves further steps to
    // redo, and running on until nothing is left would go past the text in "end".
    for (int i = 0; i < undone; ++i)
        doc->Execute("redo");
    EXPECT_EQ(doc->Text(), end) << "seed " << seed;
}

class RandomScripts : public testing::TestWithParam<unsigned> {};

TEST_P(RandomScripts, UndoOfEverythingGivesTheOriginalBytesAndRedoTheEnd)
{
    RunRandomScript(ReadText(std::string(SOURCE_DIR) + "/forms/Unit1.dfm"), GetParam(), 500);
}

TEST_P(RandomScripts, OnAHandKeptText)
{
    // The offset gives this text scripts of its own, with seeds 101 to 103, instead of repeating
    // those of the shipped form.
    RunRandomScript(HandKept, GetParam() + 100, 500);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomScripts, testing::Values(1u, 2u, 3u));

TEST(Undo, UndoBackToTheCleanPointMakesTheDocumentUnmodified)
{
    auto doc = OpenShipped("forms/Unit1.dfm");
    const std::string start = doc->Text();
    doc->Execute("move QLXImageButton1 by 5,0");
    doc->Execute("set Label1.Caption = 'Other'");
    EXPECT_EQ(doc->UndoText(), "set Label1.Caption = 'Other'");
    doc->Execute("undo");
    // One of two edits is still in place, so the document counts as modified until the second undo
    // brings it back to the text it was opened with.
    EXPECT_TRUE(doc->Modified());
    EXPECT_EQ(doc->RedoText(), "set Label1.Caption = 'Other'");
    doc->Execute("undo");
    EXPECT_FALSE(doc->Modified());
    EXPECT_EQ(doc->Text(), start);
    ExpectRaises<EDesignError>([&] { doc->Execute("undo"); }, testing::HasSubstr("nothing to undo"));
}

TEST(Undo, UndoOfADeletePutsTheComponentBackWhereItWas)
{
    auto doc = OpenShipped("forms/Unit1.dfm");
    const std::string start = doc->Text();
    // "delete" takes no name and works on the selection, so the component has to be selected
    // first.
    doc->Execute("select QLXImageButton3");
    doc->Execute("delete");
    EXPECT_EQ(doc->Root()->FindComponent("QLXImageButton3"), nullptr);
    EXPECT_EQ(doc->Text().find("object QLXImageButton3"), std::string::npos);
    doc->Execute("undo");
    EXPECT_EQ(doc->Text(), start);
    // Looked up again by name, because the component that was there before went with the delete.
    TComponent* back = doc->Root()->FindComponent("QLXImageButton3");
    ASSERT_NE(back, nullptr);
    // Index 2 is the third place. The order of components is part of the text, so putting it back
    // at the end would change the bytes.
    EXPECT_EQ(back->ComponentIndex(), 2);
    ASSERT_EQ(doc->Selection().size(), 1u);
    EXPECT_EQ(doc->Selection()[0], back);
}

TEST(Clipboard, CopyAndPasteMakeNamesUniqueAndWorkBetweenForms)
{
    auto doc = OpenShipped("forms/Unit1.dfm");
    doc->Execute("select QLXImageButton2, Label1");
    doc->Execute("copy");
    EXPECT_NE(doc->Clipboard().find("object QLXImageButton2: TQLXImageButton"), std::string::npos);
    // The form already has QLXImageButton1, 2, 3, 8 and 9 and two labels, so the copies get the
    // first free numbers, 4 and 3. The echo names them in the order they were copied.
    EXPECT_EQ(doc->Execute("paste at 10,250"), "pasted QLXImageButton4, Label3");
    auto* pasted = static_cast<TControl*>(doc->Root()->FindComponent("QLXImageButton4"));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->Left(), 10);
    EXPECT_EQ(pasted->Top(), 250);
    // Into another form, through the text alone.
    auto other = FromText(SmallForm);
    // A document holds its clipboard as plain form text, so handing the string over is all that
    // another document needs.
    other->SetClipboard(doc->Clipboard());
    other->Execute("paste");
    // SmallForm has no component of either name, so the pasted ones keep theirs instead of being
    // numbered anew.
    EXPECT_NE(other->Root()->FindComponent("QLXImageButton2"), nullptr);
    EXPECT_NE(other->Root()->FindComponent("Label1"), nullptr);
    auto reread = FromText(other->Text());
    EXPECT_NE(reread->Root()->FindComponent("QLXImageButton2"), nullptr);
}

// ---- the hit test -------------------------------------------------------------------------------

TEST(HitTest, FindsHiddenControlsAndWindowedOnesAboveWindowless)
{
    auto doc = FromText(SmallForm);
    doc->Execute("set QLXImageButton1.Visible = False");
    // The point (15, 25) lies in the button, which covers 10 to 49 and 20 to 49. Hidden or not, a
    // designer must be able to pick it.
    EXPECT_EQ(doc->HitTest(15, 25), doc->Root()->FindComponent("QLXImageButton1"));
    EXPECT_EQ(doc->HitTest(250, 150), doc->Root());
    // Edit1 now covers 20 to 99 across and 25 to 45 down, so (25, 30) lies in both controls and
    // the answer shows which of them counts as the upper one.
    doc->Execute("move Edit1 to 20,25");
    EXPECT_EQ(doc->HitTest(25, 30), doc->Root()->FindComponent("Edit1"));
}

// ---- design mode is inert -------------------------------------------------------------------------

class Inert : public TFreshApplication, public testing::WithParamInterface<const char*> {};

TEST_P(Inert, NoClickKeyOrDoubleClickChangesTheDocumentOrShowsABox)
{
    auto doc = FromText(SmallForm);
    // Dropped at 50,80 with a size of 80 x 40, the probe has its middle at (90, 100), the point
    // the mouse goes to below.
    doc->Execute(std::string("drop ") + GetParam() + " at 50,80 size 80,40 name Probe");
    // As a check box button it would change Checked on a click. A plain button could react and
    // leave nothing to see in the tree.
    if (std::string(GetParam()) == "TQLXImageButton")
        doc->Execute("set Probe.CheckBoxButton = True");
    const std::string start = doc->Text();
    // The live components are compared besides the text, because a control that reacted by itself
    // would change its own state without the document's text hearing of it.
    const TFormObject live = WriteComponentTree(doc->Root());
    TBoxRecorder boxes;
    // Shown as a designer's canvas shows it: the window is there, its controls take nothing.
    QWidget* window = WidgetOf(doc->Root());
    window->show();
    window->activateWindow();
    // Keys go to the active window, so the test waits for it; typed too early they could miss the
    // form, and the test would pass without having tried anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QPoint at(90, 100);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    QTest::mouseClick(window, Qt::RightButton, {}, at);
    QTest::keyClicks(window, "typed");
    QTest::keyClick(window, Qt::Key_Space);
    QTest::keyClick(window, Qt::Key_Return);
    // Lets events that the input left in the queue run before the second picture of the tree is
    // taken.
    QCoreApplication::processEvents();
    const TFormObject after = WriteComponentTree(doc->Root());
    window->hide();
    EXPECT_EQ(FirstDifferentItem(live, after), std::nullopt) << GetParam() << ":\n" << WriteFormText(after);
    EXPECT_EQ(doc->Text(), start);
    for (auto& box : boxes.Boxes)
        ADD_FAILURE() << GetParam() << " showed a box: " << box.Caption << ": " << box.Text;
}

// Every control class of the library, as the designer's palette offers them.
std::vector<const char*> LibraryControls()
{
    // The pointers lead into the classes' own Name strings and are kept as test parameters, so the
    // class infos have to live as long as the tests do.
    std::vector<const char*> names;
    for (TClass cls : LibraryClasses())
        if (cls->InheritsFrom(TControl::StaticClass()))
            names.push_back(cls->Name.c_str());
    return names;
}

// The test's name is the class name without its first letter: TEdit runs as Edit.
INSTANTIATE_TEST_SUITE_P(EveryClass, Inert, testing::ValuesIn(LibraryControls()),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param).substr(1); });

TEST(Inert, TheProgramsOwnFormOpenInDesignRunsNoHandler)
{
    TBoxRecorder boxes;
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    form->AfterConstruction();
    ReadDesignedComponent(form.get());
    for (TControl* c : {static_cast<TControl*>(form->QLXImageButton3), static_cast<TControl*>(form->QLXImageButton2)}) {
        // The messages are sent to the control itself and not through the window, so nothing in
        // front of it can swallow them; it has to ignore the click by its own design state.
        c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
        c->Perform(WM_LBUTTONUP, 0, MakePointParam(5, 5));
    }
    EXPECT_FALSE(form->QLXImageButton3->Checked());
    EXPECT_EQ(form->Edit1->Text(), "Edit1");
    EXPECT_TRUE(boxes.Boxes.empty());
}

// ---- renames ----------------------------------------------------------------------------------

// The program's form after its code followed the rename: a field Toggle and a method ToggleClick.
class TRenamedForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    // Toggle stands where QLXImageButton3 was. The field names have to match the object names in
    // the renamed description, as the reader below is told to insist on fields.
    TQLXImageButton *QLXImageButton1 = nullptr, *QLXImageButton2 = nullptr, *Toggle = nullptr,
                    *QLXImageButton8 = nullptr, *QLXImageButton9 = nullptr;
    TLabel *Label1 = nullptr, *Label2 = nullptr;
    TEdit* Edit1 = nullptr;
    TMemo* Memo1 = nullptr;
    int Toggles = 0;
    explicit TRenamedForm(TComponent* owner) : TForm(owner, 0) {}
    void QLXImageButton2Click(TObject*) {}
    void ToggleClick(TObject*) { ++Toggles; }
};
TClass TRenamedForm::StaticClass()
{
    using T = TRenamedForm;
    // The class again goes by TForm1, so that it can read the description of that class. The last
    // two lists tie the names of objects and handlers in the text to the members here.
    static const TClassInfo info{"TForm1", TForm::StaticClass(), {}, {},
        {PublishedField("QLXImageButton1", &T::QLXImageButton1), PublishedField("QLXImageButton2", &T::QLXImageButton2),
         PublishedField("Toggle", &T::Toggle), PublishedField("QLXImageButton8", &T::QLXImageButton8),
         PublishedField("QLXImageButton9", &T::QLXImageButton9), PublishedField("Label1", &T::Label1),
         PublishedField("Label2", &T::Label2), PublishedField("Edit1", &T::Edit1), PublishedField("Memo1", &T::Memo1)},
        {PublishedMethod("QLXImageButton2Click", &T::QLXImageButton2Click), PublishedMethod("ToggleClick", &T::ToggleClick)}};
    return &info;
}
TClass TRenamedForm::ClassType() const { return StaticClass(); }

TEST(Rename, ABoundComponentSaysSoAndWithHandlersTheProgramLoadsItAndTheClickWorks)
{
    // A program that hosts the designer makes its form classes known, fields and all.
    RegisterClass(TForm1::StaticClass());
    auto doc = OpenShipped("forms/Unit1.dfm");
    const std::string echo = doc->Execute("rename QLXImageButton3 Toggle");
    EXPECT_THAT(echo, testing::HasSubstr("QLXImageButton3Click keeps its name"));
    EXPECT_THAT(echo, testing::HasSubstr("published field QLXImageButton3"));
    const std::string plainText = doc->Text();
    EXPECT_NE(plainText.find("OnClick = QLXImageButton3Click"), std::string::npos);
    // Back to the start, so the second rename is tried on the same text as the first. The result
    // of the first is kept in plainText for the last part of the test.
    doc->Execute("undo");
    const std::string with = doc->Execute("rename QLXImageButton3 Toggle with-handlers");
    EXPECT_THAT(with, testing::HasSubstr("is now ToggleClick"));
    const std::string text = doc->Text();
    EXPECT_NE(text.find("object Toggle: TQLXImageButton"), std::string::npos);
    EXPECT_NE(text.find("OnClick = ToggleClick"), std::string::npos);
    EXPECT_EQ(text.find("object QLXImageButton3"), std::string::npos);
    EXPECT_EQ(text.find("QLXImageButton3Click"), std::string::npos);

    const TFormObject tree = CompileFormText(text, "renamed", std::string(SOURCE_DIR) + "/forms");
    std::unique_ptr<TRenamedForm> program(Create<TRenamedForm>(nullptr));
    TReader reader(program.get());
    // With this set, an object that has no published field in the form is an error, so a
    // successful read shows that the class and the renamed text fit together.
    reader.SetFieldsRequired(true);
    reader.ReadRoot(tree);
    ASSERT_NE(program->Toggle, nullptr);
    // A press and a release inside the button make one click. It reaches ToggleClick through the
    // handler's name in the text, and the counter shows that it ran once.
    program->Toggle->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
    program->Toggle->Perform(WM_LBUTTONUP, 0, MakePointParam(5, 5));
    EXPECT_EQ(program->Toggles, 1);

    // Renamed without its code, the program hears of it when it reads its description, not at
    // the first click: the field is named, and nothing of the form is left half made.
    const TFormObject plain = CompileFormText(plainText, "renamed", std::string(SOURCE_DIR) + "/forms");
    // Static, so that the pointer given to the registry on the next line stays valid for the rest
    // of the process; the registration is not taken back here.
    static const std::vector<std::uint8_t> bytes = WriteFormStream(plain);
    RegisterResource("TFORM1RENAMED", bytes.data(), bytes.size());
    std::unique_ptr<TForm1> old(new TForm1(nullptr, 0));
    ExpectRaises<EReadError>([&] { ReadComponentResource(old.get(), "TFORM1RENAMED"); },
                             testing::HasSubstr("the published field QLXImageButton3 of TForm1"));
    // The refused read must not leave the form partly filled: QLXImageButton1 comes before the
    // button that fails, yet its field has to be null again and no component may remain.
    EXPECT_EQ(old->QLXImageButton1, nullptr);
    EXPECT_EQ(old->ComponentCount(), 0);
}

// ---- the script runner ------------------------------------------------------------------------

struct TRun {
    int Code;
    std::string Out, Err;
};

// Runs the designer as a separate process in the given folder and returns its exit code with what
// it wrote. A second run in the same folder replaces the script and both outputs.
TRun RunDesigner(const fs::path& form, const std::string& script, const fs::path& dir)
{
    WriteText(dir / "script.txt", script);
    // After the cd, relative names in the script, such as "save copy.dfm", land in the test's
    // folder. The runtime folder has mode 700 because Qt warns on the error output about one that
    // others can enter, and that output is compared word for word. The offscreen platform needs no
    // display.
    const std::string command = "cd '" + dir.string() + "' && mkdir -p -m 700 rt && XDG_RUNTIME_DIR=\"$PWD/rt\" QT_QPA_PLATFORM=offscreen '" DESIGNER_PATH "' '" +
                                form.string() + "' --script script.txt >out.txt 2>err.txt";
    // system gives a wait status and not the exit code itself; WEXITSTATUS takes the code out of
    // it.
    const int status = std::system(command.c_str());
    return {WEXITSTATUS(status), ReadText(dir / "out.txt"), ReadText(dir / "err.txt")};
}

TEST(Script, EchoesEachCommandChecksExpectationsAndStopsAtTheFirstFailure)
{
    TTempDir dir;
    WriteText(dir.Path() / "form.dfm", SmallForm);
    TRun ok = RunDesigner(dir.Path() / "form.dfm",
                          "// a comment\nexpect modified = False\nset QLXImageButton1.Tag = 9\n\n"
                          "expect QLXImageButton1.Tag = 9\nexpect modified = True\nsave copy.dfm\n",
                          dir.Path());
    EXPECT_EQ(ok.Code, 0) << ok.Err;
    // The comment and the empty line give no echo. The byte count is read from the saved file, so
    // the expectation does not have to know how long the text is.
    EXPECT_EQ(ok.Out, "expect modified = False: ok\nset QLXImageButton1.Tag = 9: ok\nexpect QLXImageButton1.Tag = 9: ok\n"
                      "expect modified = True: ok\nsave copy.dfm: saved copy.dfm (" +
                          std::to_string(ReadText(dir.Path() / "copy.dfm").size()) + " bytes)\n");
    EXPECT_NE(ReadText(dir.Path() / "copy.dfm").find("Tag = 9"), std::string::npos);
    EXPECT_EQ(ReadText(dir.Path() / "form.dfm"), SmallForm);

    TRun failed = RunDesigner(dir.Path() / "form.dfm",
                              "set QLXImageButton1.Tag = 1\nexpect QLXImageButton1.Tag = 2\nsave form.dfm\n", dir.Path());
    // A failed expectation ends the run with code 2, and the message gives the script's name and
    // the line, counted from 1.
    EXPECT_EQ(failed.Code, 2);
    EXPECT_EQ(failed.Err, "script.txt:2: expected QLXImageButton1.Tag = 2, but it is 1\n");
    // The script ends with a save over form.dfm, and the edit before it had worked, so an
    // unchanged file shows that the run stopped at the failed line.
    EXPECT_EQ(ReadText(dir.Path() / "form.dfm"), SmallForm) << "nothing after the failure runs";
}

} // namespace
