// The component writer: the storage rules, the demonstration's form written back and read
// again, and the bitmap data blocks.
#include "TestSupport.h"
#include "formstream.h"
#include "writer_p.h"
#include "menus.h"
#include "graphics_p.h"
#include "reader.h"
#include "resources.h"
#include "stdctrls.h"
#include "Unit1.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace qlx;

namespace {

// Forms of the test's own have no fields to find the library's classes by: their units register them.
class WriterTest : public TFreshApplication {};

// Parses the description stored as resource TFORM1 into a fresh tree on each call. The tree is
// returned by value, so a test can patch its own copy, as the label widths are patched below,
// without touching the resource.
TFormObject StoredMainForm()
{
    TResourceData data = FindResource("TFORM1");
    return ReadFormStream(data.data(), data.size());
}

// Looks at direct children alone, by exact name, and gives nullptr when none matches. The pointer
// leads into the vector of the tree passed in, so that tree must outlive it and its children must
// not be added to or removed meanwhile.
const TFormObject* Child(const TFormObject& node, const std::string& name)
{
    for (auto& c : node.Children)
        if (c.Name == name)
            return &c;
    return nullptr;
}

// Nested properties sit flat in the list under dotted names such as "Font.Name", so one pass finds
// them without recursion. The result is mutable because the tests overwrite Value.Int through it;
// hence the non-const node.
TFormProperty* Property(TFormObject& node, const std::string& name)
{
    for (auto& p : node.Properties)
        if (p.Name == name)
            return &p;
    return nullptr;
}

// Prints the value's fields whatever its type, so two values with the same text but a different
// type tag still give different lines. Lists recurse, each element in its own parentheses.
std::string Describe(const TFormValue& v)
{
    std::ostringstream out;
    out << int(v.Type) << ":" << v.Int << ":" << v.Float << ":" << v.Text;
    for (auto& i : v.Items)
        out << "[" << i << "]";
    out << ":" << v.Bytes.size();
    // Long blocks such as bitmaps shrink to a size and a rolling checksum, which keeps a failure
    // readable. The bytes {1, 2} give 1 * 31 + 2 = 33 and print as ":2#33". The sum is unsigned,
    // so overflow simply wraps.
    std::uint32_t sum = 0;
    for (auto b : v.Bytes)
        sum = sum * 31 + b;
    out << "#" << sum;
    for (auto& item : v.List)
        out << "(" << Describe(item) << ")";
    return out.str();
}

// One line per property, in stored order, so a failure shows where two trees part.
void Flatten(const TFormObject& node, const std::string& path, std::vector<std::string>& out)
{
    // The path grows by one "Name:Class/" step per level. A button Plain on a form Probe gives
    // "Probe:TWriterProbe/Plain:TQLXImageButton", and its Left becomes that text plus ".Left =
    // ...".
    const std::string here = path + node.Name + ":" + node.ClassName;
    // The object gets a line of its own, so that an object without properties still counts in the
    // comparison.
    out.push_back(here);
    for (auto& p : node.Properties)
        out.push_back(here + "." + p.Name + " = " + Describe(p.Value));
    for (auto& c : node.Children)
        Flatten(c, here + "/", out);
}

std::vector<std::string> Flatten(const TFormObject& node)
{
    std::vector<std::string> out;
    Flatten(node, "", out);
    return out;
}

// Names the first line where the two differ, which a plain comparison of long lists hides.
testing::AssertionResult SameLines(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // Runs over the common length first, so a changed line is reported before any difference in
    // length. An inserted line therefore shows as the first index where the lists fall out of
    // step.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return testing::AssertionFailure() << "line " << i << ":\n  " << a[i] << "\n  " << b[i];
    // Here the shorter list is a prefix of the longer. With 5 lines against 3, a[3] is the first
    // extra one, and the index is valid because it is taken from the longer list.
    if (a.size() != b.size())
        return testing::AssertionFailure() << a.size() << " lines against " << b.size() << "; first extra: "
                                           << (a.size() > b.size() ? a[b.size()] : b[a.size()]);
    return testing::AssertionSuccess();
}

testing::AssertionResult SameLines(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    // A std::map iterates in key order, so both sides line up however they were filled. Values are
    // cut to 80 bytes before they are compared, which keeps whole bitmaps out of the failure
    // message.
    auto lines = [](const std::map<std::string, std::string>& m) {
        std::vector<std::string> out;
        for (auto& [k, v] : m)
            out.push_back(k + " = " + v.substr(0, 80));
        return out;
    };
    return SameLines(lines(a), lines(b));
}

// Everything a component publishes, stored or not, as text: what "an identical form" means.
void Snapshot(const TPersistent* o, const std::string& prefix, std::map<std::string, std::string>& out)
{
    // Walks the class's property table instead of a fixed list, so a newly published property
    // joins the comparison by itself. The prefix keeps the properties of nested objects apart from
    // those of their holder.
    for (const TPropInfo* info : o->ClassType()->AllProperties()) {
        TPropValue v = info->Get(o);
        const std::string name = prefix + info->Name;
        std::ostringstream text;
        // The branches are chosen at compile time because std::monostate and the vectors have no
        // stream output. An object pointer would print an address, different in any two forms, so
        // its contents are recorded under "name." and the entry itself reads "object". A null
        // pointer also reads "object" but adds no nested entries, and that is how it differs.
        std::visit([&](auto&& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) text << "-";
            else if constexpr (std::is_same_v<X, std::vector<String>>) { for (auto& s : x) text << "'" << s << "' "; }
            else if constexpr (std::is_same_v<X, std::vector<std::uint8_t>>) text << std::string(x.begin(), x.end());
            else if constexpr (std::is_same_v<X, TPersistent*>) { if (x) Snapshot(x, name + ".", out); text << "object"; }
            else text << x;
        }, v);
        out[name] = text.str();
    }
}

std::map<std::string, std::string> Snapshot(const TComponent* root)
{
    std::map<std::string, std::string> out;
    Snapshot(root, "", out);
    // The root's own entries carry no prefix, while those of an owned component start with
    // "Name:Class.". Two components with equal name and class would share keys and overwrite each
    // other, so forms compared here need distinct names.
    for (int i = 0; i < root->ComponentCount(); ++i) {
        const TComponent* c = root->Components(i);
        std::string where = c->Name() + ":" + c->ClassName() + ".";
        // The parent is kept by name because pointers of two separate forms can never match. A
        // control without a parent is recorded with an empty text, which differs from the missing
        // entry of a component that is no control.
        if (auto* control = dynamic_cast<const TControl*>(c))
            out[where + "(parent)"] = control->Parent() ? control->Parent()->Name() : "";
        Snapshot(c, where, out);
    }
    return out;
}

// Builds a second TForm1 beside the global Form1, so the two can be compared while both live. The
// object comes from plain new, so AfterConstruction is called by hand, and before the data is read
// into the form. The caller owns the result.
std::unique_ptr<TForm1> ReadIntoNewForm1(const std::vector<std::uint8_t>& bytes)
{
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    form->AfterConstruction();
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    return form;
}

TEST_F(WriterTest, TheMainFormWrittenBackIsItsDescriptionWithTheLabelsMeasuredWidth)
{
    Application->CreateForm(Form1);
    TFormObject expected = StoredMainForm();
    // The labels size themselves to their captions at load; Label2 measures 262 on this desktop
    // where it was laid out at 270 (docs/form.md), and the writer stores what the control has.
    for (auto& c : expected.Children)
        if (c.Name == "Label1" || c.Name == "Label2")
            Property(c, "Width")->Value.Int = (c.Name == "Label1" ? Form1->Label1 : Form1->Label2)->Width();
    // The trees are compared as lines first because a failure there names the property that
    // differs. The raw comparison after it also covers how the values are encoded.
    EXPECT_TRUE(SameLines(Flatten(WriteComponentTree(Form1)), Flatten(expected)));
    EXPECT_EQ(WriteComponentData(Form1), WriteFormStream(expected));
}

TEST_F(WriterTest, TheMainFormWrittenBackReadsIntoAnIdenticalForm)
{
    Application->CreateForm(Form1);
    const std::vector<std::uint8_t> written = WriteComponentData(Form1);
    auto again = ReadIntoNewForm1(written);
    EXPECT_TRUE(SameLines(Snapshot(again.get()), Snapshot(Form1)));
    // Writing the re-read form changes nothing more: the write is a fixed point.
    EXPECT_EQ(WriteComponentData(again.get()), written);

    // The bindings hold by name: the re-read form's handlers run.
    ASSERT_NE(again->QLXImageButton3, nullptr);
    again->QLXImageButton3->Click();
    EXPECT_EQ(again->Edit1->Text(), "True");
    // One bound and one unbound event are checked, so that a reader which dropped bindings and one
    // which invented them would both fail.
    EXPECT_TRUE(bool(again->QLXImageButton2->OnClick()));
    EXPECT_FALSE(bool(again->QLXImageButton1->OnClick()));
}

// ---- the image button's storage rules, byte for byte ------------------------------------------

// The stream as the format defines it, spelled out by hand.
class TBytes {
public:
    // Starts with the four-byte signature that opens a binary form stream. The other methods
    // append and return the object itself, so a whole stream can be written as one chain in stored
    // order.
    TBytes() { Raw("TPF0"); }
    TBytes& Raw(std::string_view s) { FOut.insert(FOut.end(), s.begin(), s.end()); return *this; }
    TBytes& Byte(std::uint8_t b) { FOut.push_back(b); return *this; }
    // A short string is one length byte and then the text, so it can hold at most 255 bytes; the
    // cast would cut a longer length.
    TBytes& Short(std::string_view s) { return Byte(std::uint8_t(s.size())).Raw(s); }
    // The type byte 2 announces a signed single byte, good for -128 to 127. A font height of -11
    // is stored as 0xF5.
    TBytes& Int8(std::string_view name, int v) { return Short(name).Byte(2).Byte(std::uint8_t(v)); }
    // Two bytes, low one first: 300 is 0x012C and is stored as 2C 01. The value 200 already needs
    // this form, since a signed byte ends at 127. The test has to pick the narrowest form by hand,
    // as the writer does by itself.
    TBytes& Int16(std::string_view name, int v) { return Short(name).Byte(3).Byte(std::uint8_t(v)).Byte(std::uint8_t(v >> 8)); }
    // A Boolean has no payload; the type byte alone is the value.
    TBytes& Bool(std::string_view name, bool v) { return Short(name).Byte(v ? 9 : 8); }
    TBytes& Ident(std::string_view name, std::string_view v) { return Short(name).Byte(7).Short(v); }
    // Type byte 10, then the length in four bytes, low one first, then the raw block. The length
    // counts the whole block, including the byte count that a bitmap's block carries inside
    // itself.
    TBytes& Binary(std::string_view name, const std::vector<std::uint8_t>& block)
    {
        Short(name).Byte(10);
        for (int i = 0; i < 4; ++i)
            Byte(std::uint8_t(block.size() >> (8 * i)));
        FOut.insert(FOut.end(), block.begin(), block.end());
        return *this;
    }
    // The same zero byte closes a property list, a list of children and a set. In the first and
    // the last it is the empty name that ends the sequence.
    TBytes& End() { return Byte(0); }
    const std::vector<std::uint8_t>& Bytes() const { return FOut; }

private:
    std::vector<std::uint8_t> FOut;
};

// Builds the expected block from the .bmp on disk and not through TBitmap, so the test does not
// rest on the code it checks. A file of 1000 bytes gives E8 03 00 00 and then the file, 1004 bytes
// in all; Binary then writes its own length of 1004 before that.
std::vector<std::uint8_t> DataBlock(const std::string& bitmapName)
{
    auto file = ReadFileBytes(std::string(RESOURCES_DIR) + "/" + bitmapName + ".bmp");
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 4; ++i)
        block.push_back(std::uint8_t(file.size() >> (8 * i)));
    block.insert(block.end(), file.begin(), file.end());
    return block;
}

// A plain form of the test's own, so that the root's part of the stream is small.
class TWriterProbe : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TWriterProbe(TComponent* owner) : TForm(owner, 0) {}
    // Counters show which instance a handler ran on. After reading, the count must rise on the new
    // form, which proves that the binding went to the root being read.
    int Clicks = 0, Downs = 0;
    void ProbeClick(TObject*) { ++Clicks; }
    void ProbeMouseDown(TObject*, TMouseButton, TShiftState, int, int) { ++Downs; }
};

// Describes the class to the library: its name, its parent and the two methods that a stream may
// refer to. The texts given here must equal the names passed with the events in the tests, because
// a stored binding is found again by that text. The static local is built once, so the returned
// pointer stays valid.
TClass TWriterProbe::StaticClass()
{
    using T = TWriterProbe;
    static const TClassInfo info{"TWriterProbe", TForm::StaticClass(), {}, {}, {},
        {PublishedMethod("ProbeClick", &T::ProbeClick), PublishedMethod("ProbeMouseDown", &T::ProbeMouseDown)}};
    return &info;
}
TClass TWriterProbe::ClassType() const { return StaticClass(); }

// The form is both owner and parent, so the button lives as long as the form and the caller must
// not delete it. It starts at size 0 by 0; a bitmap set later sizes it through AutoSize.
TQLXImageButton* AddButton(TForm* form, const char* name, int left, int top)
{
    auto* b = Create<TQLXImageButton>(form);
    b->SetName(name);
    b->SetParent(form);
    b->SetBounds(left, top, 0, 0);
    return b;
}

TEST_F(WriterTest, ImageButtonsFollowTheirStorageRulesByteForByte)
{
    auto form = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    form->SetName("Probe");
    form->SetClientWidth(320);
    form->SetClientHeight(200);

    // A button created in code and left alone: place, size and the five Booleans, nothing else.
    AddButton(form.get(), "Plain", 0, 0);

    // Bitmaps only where they are not empty, in published order (Glyph, GlyphDisable,
    // GlyphDown, GlyphOver), whatever order they were set in; then the republished base
    // properties that differ.
    auto* full = AddButton(form.get(), "Full", 10, 300);
    TBitmap over, glyph;
    LoadResourceBitmap(over, "QLXImageButton2.GlyphOver");
    LoadResourceBitmap(glyph, "QLXImageButton2.Glyph");
    full->SetGlyphOver(&over);
    full->SetGlyph(&glyph); // sizes it to 80 x 60
    full->SetCheckBox(true);
    full->SetCheck(true);
    // Switched off only after the bitmap has been set. With AutoSize off from the start, nothing
    // would bring the button from 0 by 0 to the 80 by 60 expected below.
    full->SetAutoSize(false);
    full->SetCenter(true);
    full->SetTransparent(true);
    full->SetEnabled(false);
    full->SetVisible(false);
    full->SetDragMode(dmAutomatic);
    // The bases' properties that differ come first, the events by their methods' names last.
    full->SetTag(7);
    full->SetCursor(crHandPoint);
    full->SetHint("닫기");
    full->SetHelpContext(12);
    // An event holds a callable and a name. The name goes into the stream; the empty lambda stays
    // behind, and after reading the name leads to the root's published method instead.
    full->SetOnMouseDown(TMouseEvent([](TObject*, TMouseButton, TShiftState, int, int) {}, "ProbeMouseDown"));
    full->SetOnClick(TNotifyEvent([](TObject*) {}, "ProbeClick"));
    // A handler set in code has no name to store.
    static_cast<TQLXImageButton*>(form->Components(0))->SetOnDblClick([](TObject*) {});

    const auto glyphBlock = DataBlock("QLXImageButton2.Glyph");
    const auto overBlock = DataBlock("QLXImageButton2.GlyphOver");
    TBytes expected;
    // Each object is class name, object name, properties, End, children, End. A button without
    // children thus closes with two Ends, and the last one closes the root's children. The empty
    // Font.Style is type byte 11 followed at once by the end of the set. Font.Name has type byte
    // 20 and a four-byte length of 6. The Hint has type byte 18, a count of 2 UTF-16 units and the
    // units low byte first: EB B2 is U+B2EB and 30 AE is U+AE30.
    expected.Short("TWriterProbe").Short("Probe")
        .Int8("Left", 0).Int8("Top", 0)
        .Int16("ClientHeight", 200).Int16("ClientWidth", 320)
        .Ident("Color", "clBtnFace")
        .Ident("Font.Charset", "DEFAULT_CHARSET").Ident("Font.Color", "clWindowText")
        .Int8("Font.Height", -11).Short("Font.Name").Byte(20).Byte(6).Byte(0).Byte(0).Byte(0).Raw("Tahoma")
        .Short("Font.Style").Byte(11).End()
        .Bool("OldCreateOrder", false).Int8("PixelsPerInch", 96).Int8("TextHeight", 13)
        .End()
        .Short("TQLXImageButton").Short("Plain")
        .Int8("Left", 0).Int8("Top", 0).Int8("Width", 0).Int8("Height", 0)
        .Bool("CheckBoxButton", false).Bool("Checked", false).Bool("AutoSize", true)
        .Bool("Center", false).Bool("Transparent", false)
        .End().End()
        .Short("TQLXImageButton").Short("Full")
        .Int8("Tag", 7)
        .Int8("Left", 10).Int16("Top", 300).Int8("Width", 80).Int8("Height", 60)
        .Ident("Cursor", "crHandPoint")
        .Short("Hint").Byte(18).Byte(2).Byte(0).Byte(0).Byte(0).Byte(0xEB).Byte(0xB2).Byte(0x30).Byte(0xAE)
        .Int8("HelpContext", 12)
        .Bool("CheckBoxButton", true).Bool("Checked", true).Bool("AutoSize", false)
        .Bool("Center", true).Bool("Transparent", true)
        .Binary("Glyph.Data", glyphBlock).Binary("GlyphOver.Data", overBlock)
        .Ident("DragMode", "dmAutomatic").Bool("Enabled", false).Bool("Visible", false)
        .Ident("OnClick", "ProbeClick").Ident("OnMouseDown", "ProbeMouseDown")
        .End().End()
        .End();
    const std::vector<std::uint8_t> written = WriteComponentData(form.get());
    EXPECT_TRUE(SameLines(Flatten(ReadFormStream(written.data(), written.size())),
                          Flatten(ReadFormStream(expected.Bytes().data(), expected.Bytes().size()))));
    EXPECT_EQ(written, expected.Bytes());

    // And it reads back into the same buttons, bound to the root's methods.
    auto again = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    ReadComponentData(again.get(), written.data(), written.size());
    EXPECT_TRUE(SameLines(Snapshot(again.get()), Snapshot(form.get())));
    auto* back = static_cast<TQLXImageButton*>(again->FindComponent("Full"));
    // Calls the handlers straight through the events, without window messages. Counting on the
    // re-read form shows that the names were resolved against its own methods and not against the
    // form that was written.
    back->OnClick()(back);
    back->OnMouseDown()(back, mbLeft, 0, 1, 1);
    EXPECT_EQ(again->Clicks, 1);
    EXPECT_EQ(again->Downs, 1);
}

TEST_F(WriterTest, APopupMenuIsStoredWithItsItemsInsideAndTheControlRefersToItByName)
{
    auto form = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    form->SetName("Probe");
    auto* button = AddButton(form.get(), "Button", 4, 4);
    auto* menu = Create<TPopupMenu>(form.get());
    menu->SetName("Menu");
    // Captions double as component names, except "-", which is no identifier and so becomes
    // "Line". The items are owned by the form but placed in the menu, and it is the placement that
    // must decide where they are stored.
    for (const char* caption : {"Open", "-", "Close"}) {
        auto* item = Create<TMenuItem>(form.get());
        item->SetName(caption[0] == '-' ? "Line" : caption);
        item->SetCaption(caption);
        menu->Items()->Add(item);
    }
    static_cast<TMenuItem*>(form->FindComponent("Close"))->SetOnClick(TNotifyEvent([](TObject*) {}, "ProbeClick"));
    static_cast<TMenuItem*>(form->FindComponent("Open"))->SetChecked(true);
    // The button was created before the menu and so precedes it in the stream. On reading, the
    // name refers to a component that does not exist yet and can be resolved only once the menu
    // has been read.
    button->SetPopupMenu(menu);

    const TFormObject tree = WriteComponentTree(form.get());
    ASSERT_EQ(tree.Children.size(), 2u) << "the items are inside the menu, not beside it";
    EXPECT_EQ(tree.Children[1].Name, "Menu");
    ASSERT_EQ(tree.Children[1].Children.size(), 3u);
    EXPECT_EQ(tree.Children[1].Children[2].Name, "Close");

    const auto bytes = WriteComponentData(form.get());
    auto again = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    ReadComponentData(again.get(), bytes.data(), bytes.size());
    EXPECT_TRUE(SameLines(Snapshot(again.get()), Snapshot(form.get())));
    auto* backMenu = static_cast<TPopupMenu*>(again->FindComponent("Menu"));
    ASSERT_NE(backMenu, nullptr);
    // Comparing with the menu of the re-read form, by address, shows that the reference was
    // rebuilt inside that form.
    EXPECT_EQ(static_cast<TQLXImageButton*>(again->FindComponent("Button"))->PopupMenu(), backMenu);
    ASSERT_EQ(backMenu->Items()->Count(), 3);
    EXPECT_TRUE(backMenu->Items()->Items(1)->IsLine());
    backMenu->Items()->Items(2)->Click();
    EXPECT_EQ(again->Clicks, 1);
    // Writing the re-read form must give the same bytes, so nothing was lost or reordered on the
    // way.
    EXPECT_EQ(WriteComponentData(again.get()), bytes);
}

// ---- defaults and nested objects of the other classes ----------------------------------------

TEST_F(WriterTest, ValuesEqualToAFreshInstanceAreLeftOutNestedOnesGoByDottedNames)
{
    auto form = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    form->SetName("Probe");
    auto* same = Create<TLabel>(form.get());
    same->SetName("Same");
    same->SetParent(form.get());
    auto* own = Create<TLabel>(form.get());
    own->SetName("Own");
    own->SetParent(form.get());
    // Changing a single style gives the label a font of its own. From then on it no longer follows
    // the parent, which is why the full font and ParentFont appear in the list expected for "Own".
    own->Font()->SetStyle(fsItalic);
    auto* limited = AddButton(form.get(), "Limited", 0, 0);
    limited->Constraints()->SetMinWidth(50);
    auto* memo = Create<TMemo>(form.get());
    memo->SetName("Notes");
    memo->SetParent(form.get());
    memo->Lines()->SetItems({"plain", "한글", ""});

    TFormObject tree = WriteComponentTree(form.get());
    // Gives the names in stored order, so ElementsAre checks the sequence as well as the presence.
    // The node is dereferenced without a check, so the child asked for must exist.
    auto names = [](const TFormObject* node) {
        std::vector<std::string> out;
        for (auto& p : node->Properties)
            out.push_back(p.Name);
        return out;
    };
    // A label that takes its parent's font stores none of it.
    EXPECT_THAT(names(Child(tree, "Same")), testing::ElementsAre("Left", "Top", "Width", "Height"));
    // One with a font of its own stores all of it, then ParentFont; constraints only where set.
    EXPECT_THAT(names(Child(tree, "Own")),
                testing::ElementsAre("Left", "Top", "Width", "Height", "Font.Charset", "Font.Color", "Font.Height",
                                     "Font.Name", "Font.Style", "ParentFont"));
    EXPECT_THAT(names(Child(tree, "Limited")), testing::Contains("Constraints.MinWidth"));
    EXPECT_THAT(names(Child(tree, "Limited")), testing::Not(testing::Contains("Constraints.MaxWidth")));
    // A memo's lines: all Unicode once one needs it; an empty line is an empty UTF-16 text.
    TFormObject notes = *Child(tree, "Notes");
    TFormProperty* lines = Property(notes, "Lines.Strings");
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->Value.List.size(), 3u);
    // Type tags are chosen per line: "plain" is kept as UTF-8 text, while the Korean line and the
    // empty one are wide strings.
    EXPECT_EQ(lines->Value.List[0].Type, TValueType::vaUTF8String);
    EXPECT_EQ(lines->Value.List[1].Type, TValueType::vaWString);
    EXPECT_EQ(lines->Value.List[2].Type, TValueType::vaWString);
    // Property wants a mutable node while Child returns a const one. Casting the const away is
    // allowed here because tree itself is not const, and nothing is written through it.
    EXPECT_EQ(Property(*const_cast<TFormObject*>(Child(tree, "Own")), "Font.Name")->Value.Type, TValueType::vaUTF8String);

    auto bytes = WriteComponentData(form.get());
    auto again = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    ReadComponentData(again.get(), bytes.data(), bytes.size());
    EXPECT_TRUE(SameLines(Snapshot(again.get()), Snapshot(form.get())));
}

// The keyboard's properties keep every description made before them as it was: TabStop is
// stored only where it is off, TabOrder only where one is given, Default and Cancel only when on.
TEST_F(WriterTest, AnImageButtonStoresItsKeyboardPropertiesOnlyWhereTheyDifferFromTheDefaults)
{
    auto form = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    form->SetName("Probe");
    AddButton(form.get(), "Plain", 0, 0);
    auto* keyed = AddButton(form.get(), "Keyed", 50, 0);
    keyed->SetTabStop(false);
    keyed->SetTabOrder(3);
    keyed->SetDefault(true);
    keyed->SetCancel(true);
    TFormObject tree = WriteComponentTree(form.get());
    // Filters the stored names down to the four keyboard properties but keeps their order, so the
    // test does not depend on what else a button stores.
    auto keyboard = [](const TFormObject* node) {
        std::vector<std::string> out;
        for (auto& p : node->Properties)
            if (p.Name == "TabStop" || p.Name == "TabOrder" || p.Name == "Default" || p.Name == "Cancel")
                out.push_back(p.Name);
        return out;
    };
    EXPECT_THAT(keyboard(Child(tree, "Plain")), testing::IsEmpty());
    // The expected order is the published one: TabOrder comes before TabStop although the test set
    // TabStop first.
    EXPECT_THAT(keyboard(Child(tree, "Keyed")), testing::ElementsAre("TabOrder", "TabStop", "Default", "Cancel"));

    auto bytes = WriteComponentData(form.get());
    auto again = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    ReadComponentData(again.get(), bytes.data(), bytes.size());
    auto* read = static_cast<TQLXImageButton*>(again->FindComponent("Keyed"));
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->TabStop());
    EXPECT_EQ(read->TabOrder(), 3);
    EXPECT_TRUE(read->Default());
    EXPECT_TRUE(read->Cancel());
    auto* plain = static_cast<TQLXImageButton*>(again->FindComponent("Plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->TabStop());
    // -1 stands for no order given. It must survive the round trip, since nothing in the stream
    // mentions it for this button.
    EXPECT_EQ(plain->TabOrder(), -1);
    EXPECT_FALSE(plain->Default());
    EXPECT_FALSE(plain->Cancel());
}

TEST_F(WriterTest, ControlsAreStoredUnderTheirParentsInTheOrderTheRootOwnsThem)
{
    auto form = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    form->SetName("Probe");
    auto* a = AddButton(form.get(), "A", 1, 1);
    auto* b = AddButton(form.get(), "B", 2, 2);
    b->SetParent(nullptr); // owned but placed nowhere: stored under the root all the same
    (void)a;
    TFormObject tree = WriteComponentTree(form.get());
    // Ownership decides what is stored and in which order, so B must not disappear for want of a
    // parent, nor move ahead of A.
    ASSERT_EQ(tree.Children.size(), 2u);
    EXPECT_EQ(tree.Children[0].Name, "A");
    EXPECT_EQ(tree.Children[1].Name, "B");
}

TEST_F(WriterTest, WhatADescriptionCannotHoldIsRefusedWithAWriteError)
{
    auto form = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    form->SetName("Probe");
    // The button is left without a name on purpose. The message is compared as a whole, so it must
    // give both the class and the owner.
    Create<TQLXImageButton>(form.get())->SetParent(form.get());
    ExpectRaises<EWriteError>([&] { WriteComponentData(form.get()); },
                              "Cannot write form description: a TQLXImageButton owned by Probe has no name");

    auto named = std::unique_ptr<TWriterProbe>(Create<TWriterProbe>(nullptr));
    named->SetName("Probe");
    // The byte 0xFF occurs in no valid UTF-8 text, so the caption cannot be converted. The space
    // after the escape also ends it; a hexadecimal digit there would be taken as part of the same
    // escape.
    named->SetCaption(std::string("bad \xFF text"));
    EXPECT_THROW(WriteComponentData(named.get()), EWriteError);
    EXPECT_THROW(WriteComponentData(nullptr), EWriteError);
}

// ---- bitmap data blocks ------------------------------------------------------------------------

TEST_F(WriterTest, ABitmapWritesTheFileItWasReadFromUntilItsImageChanges)
{
    const auto block = DataBlock("QLXImageButton9.Glyph");
    TBitmap read;
    read.ReadData(block);
    EXPECT_EQ(read.WriteData(), block);
    TBitmap copy;
    // Assign must carry the file along with the image, or the copy would be encoded afresh and
    // could differ from the original bytes.
    copy.Assign(&read);
    copy.SetTransparent(true); // the flag is no part of the file
    EXPECT_EQ(copy.WriteData(), block);

    TBitmap empty;
    EXPECT_TRUE(empty.WriteData().empty());
    read.Assign(nullptr);
    EXPECT_TRUE(read.WriteData().empty());
}

TEST_F(WriterTest, ABitmapWithoutItsFileIsEncodedSoThatItReadsBackPixelForPixel)
{
    // The same 8-bit palette image handed over without its file, and a rendered true-colour one.
    TBitmap palette, indexed;
    LoadResourceBitmap(palette, "QLXImageButton1.Glyph");
    // Hands over the image alone. Having no file to give back, WriteData must encode this bitmap,
    // whereas palette would simply return what it was loaded from.
    TBitmapAccess::SetImage(indexed, palette.Image().Image);
    Application->CreateForm(Form1);
    TBitmap rendered;
    Form1->PaintTo(rendered);
    // The pairs hold pointers, so the bitmaps themselves are not copied into the list and the
    // comparison works on the originals.
    for (auto [source, bitsPerPixel] : {std::pair{&indexed, 8}, std::pair{&rendered, 24}}) {
        const std::vector<std::uint8_t> block = source->WriteData();
        ASSERT_GT(block.size(), 4u + 30u);
        // The bit depth lies 28 bytes into a BMP file: 14 bytes of file header and 14 more into
        // the info header. The block's own byte count moves it 4 further. The length check above
        // makes this read valid, and the low byte is enough for 8 and 24.
        EXPECT_EQ(block[4 + 28], bitsPerPixel);
        TBitmap back;
        back.ReadData(block);
        ASSERT_EQ(back.Width(), source->Width());
        ASSERT_EQ(back.Height(), source->Height());
        for (int y = 0; y < back.Height(); ++y)
            for (int x = 0; x < back.Width(); ++x)
                ASSERT_EQ(back.Pixel(x, y), source->Pixel(x, y)) << x << "," << y;
    }
    // A changed image no longer passes for the file it was read from.
    palette.SetSize(3, 2);
    EXPECT_NE(palette.WriteData(), DataBlock("QLXImageButton1.Glyph"));
    TBitmap small;
    small.ReadData(palette.WriteData());
    EXPECT_EQ(small.Width(), 3);
}


// ---- the preview tool as a designer: load, edit, save, reload ----------------------------------

namespace fs = std::filesystem;

struct TToolRun {
    int ExitCode;
    std::string Out, Err;
};

class PreviewSaves : public TFreshApplication {
protected:
    fs::path Dir;
    void SetUp() override
    {
        TFreshApplication::SetUp();
        // The process id keeps test processes that run side by side out of each other's
        // directories. The tests of one process run in turn and share the name, which works
        // because TearDown removes the directory.
        Dir = fs::path(testing::TempDir()) / ("writer-preview-" + std::to_string(getpid()));
        fs::create_directories(Dir);
        for (const char* name : {"QLXImageButton1.Glyph", "QLXImageButton2.Glyph", "QLXImageButton2.GlyphOver",
                                 "QLXImageButton9.Glyph"})
            fs::copy_file(std::string(RESOURCES_DIR) + "/" + name + ".bmp", Dir / (std::string(name) + ".bmp"),
                          fs::copy_options::overwrite_existing);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a tool opens it. The bitmaps are copied beside it because the description names
        // them by relative path.
        std::ofstream(Dir / "dialog.dfm", std::ios::binary) << DialogSource;
    }
    void TearDown() override
    {
        fs::remove_all(Dir);
        TFreshApplication::TearDown();
    }

    static std::string Tool(const char* name)
    {
        return (fs::path(PROJECT1_PATH).parent_path() / "tools" / name / name).string();
    }

    // Runs a tool through the shell from inside Dir, so file names in args can be relative. The
    // args are pasted in as they are, so a caller must quote spaces and apostrophes itself. The
    // output files are overwritten by the next run, but the result holds copies of their text.
    TToolRun Run(const std::string& tool, const std::string& args) const
    {
        const fs::path out = Dir / "stdout.txt", err = Dir / "stderr.txt";
        const std::string command = "cd '" + Dir.string() + "' && " + Tool(tool.c_str()) + " " + args + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status and not the exit code, so it has to be unpacked. -1
        // marks a command that did not end by exiting, and it can equal no real exit code.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Text("stdout.txt"), Text("stderr.txt")};
    }

    // Reads in binary so that texts compare byte for byte. A file that cannot be opened gives an
    // empty string and no error.
    std::string Text(const std::string& name) const
    {
        std::ifstream in(Dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TFormObject Compiled(const std::string& dfm) const
    {
        // Uses EXPECT because ASSERT needs a function that returns void. Calling this again
        // overwrites compiled.bin, but trees returned earlier are unaffected, being complete
        // values.
        EXPECT_EQ(Run("formc", dfm + " compiled.bin").ExitCode, 0) << Text("stderr.txt");
        auto bytes = ReadFileBytes((Dir / "compiled.bin").string());
        return ReadFormStream(bytes.data(), bytes.size());
    }

    // A dialog of nobody's program: its class and its handlers exist nowhere.
    static constexpr const char* DialogSource = R"(object Dialog: TMyDialog
  Left = 10
  Top = 20
  Caption = 'My dialog'
  ClientHeight = 140
  ClientWidth = 300
  object QLXImageButton1: TQLXImageButton
    Left = 8
    Top = 8
    Width = 69
    Height = 37
    CheckBoxButton = False
    Checked = False
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file 'QLXImageButton1.Glyph.bmp'}
    OnClick = DialogOkClick
  end
  object QLXImageButton2: TQLXImageButton
    Left = 90
    Top = 8
    Width = 80
    Height = 60
    CheckBoxButton = False
    Checked = False
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file 'QLXImageButton2.Glyph.bmp'}
    GlyphOver.Data = {file 'QLXImageButton2.GlyphOver.bmp'}
    OnMouseDown = DialogMouseDown
  end
  object QLXImageButton3: TQLXImageButton
    Left = 180
    Top = 8
    Width = 40
    Height = 40
    CheckBoxButton = True
    Checked = True
    AutoSize = True
    Center = False
    Transparent = True
    Glyph.Data = {file 'QLXImageButton9.Glyph.bmp'}
    PopupMenu = PopupMenu1
  end
  object PopupMenu1: TPopupMenu
    Left = 200
    Top = 100
    object Close1: TMenuItem
      Caption = 'Close'
      OnClick = DialogCloseClick
    end
  end
end
)";
};

const TFormObject* Named(const TFormObject& tree, const std::string& name) { return Child(tree, name); }

// Gives a text in any case, so a missing object or property shows up in the failure message
// instead of crashing the test. Booleans are spelled out because their value lies in the type tag
// and not in Text.
std::string PropertyText(const TFormObject* node, const std::string& name)
{
    if (!node)
        return "<no object>";
    for (auto& p : node->Properties)
        if (p.Name == name)
            return p.Value.Type == TValueType::vaTrue ? "True" : p.Value.Type == TValueType::vaFalse ? "False" : p.Value.Text;
    return "<absent>";
}

TEST_F(PreviewSaves, ADialogOfThreeImageButtonsLoadsEditsSavesAndReloads)
{
    // The double quotes keep the shell from eating the apostrophes, which belong to the values.
    // QLXImageButton4 is not in the source; it comes from --drop, so the drop has to take effect
    // before the settings that name it.
    TToolRun run = Run("preview", "--form dialog.dfm --design --drop 8,90 --set QLXImageButton1.Center=True "
                                  "--set \"QLXImageButton2.Hint='닫기'\" --set QLXImageButton4.Checked=True "
                                  "--set \"Dialog.Caption='Edited'\" --save saved.dfm saved.bmp");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("dropped QLXImageButton4: TQLXImageButton at 8,90\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("saved.dfm\n"), std::string::npos) << run.Out;

    const TFormObject saved = Compiled("saved.dfm");
    EXPECT_EQ(saved.ClassName, "TMyDialog");
    EXPECT_EQ(PropertyText(&saved, "Caption"), "Edited");
    // Three buttons, the menu and the dropped button. The menu item is not counted here, since it
    // is stored inside its menu.
    ASSERT_EQ(saved.Children.size(), 5u);
    // The menu with its item inside it, and the reference to it by name.
    const TFormObject* menu = Named(saved, "PopupMenu1");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->Children.size(), 1u);
    EXPECT_EQ(PropertyText(&menu->Children[0], "OnClick"), "DialogCloseClick");
    EXPECT_EQ(PropertyText(Named(saved, "QLXImageButton3"), "PopupMenu"), "PopupMenu1");
    EXPECT_EQ(PropertyText(Named(saved, "QLXImageButton1"), "Center"), "True");
    EXPECT_EQ(PropertyText(Named(saved, "QLXImageButton2"), "Hint"), "닫기");
    EXPECT_EQ(PropertyText(Named(saved, "QLXImageButton4"), "Checked"), "True");
    // Bindings to methods the designer has no code of are kept by name and written back.
    EXPECT_EQ(PropertyText(Named(saved, "QLXImageButton1"), "OnClick"), "DialogOkClick");
    EXPECT_EQ(PropertyText(Named(saved, "QLXImageButton2"), "OnMouseDown"), "DialogMouseDown");
    // The bitmaps are inline now, the very files the description named.
    EXPECT_EQ(Text("saved.dfm").find("{file"), std::string::npos);
    // The source is compiled too, which turns its {file ...} references into bytes. Only then can
    // they be compared with the data that the designer wrote inline.
    TFormObject sourceTree = Compiled("dialog.dfm");
    for (const char* name : {"QLXImageButton1", "QLXImageButton2", "QLXImageButton3"}) {
        SCOPED_TRACE(name);
        const TFormObject* a = Named(saved, name);
        const TFormObject* b = Named(sourceTree, name);
        ASSERT_TRUE(a && b);
        for (const char* data : {"Glyph.Data", "GlyphOver.Data"}) {
            auto* pa = Property(*const_cast<TFormObject*>(a), data);
            auto* pb = Property(*const_cast<TFormObject*>(b), data);
            // Both sides must have the property or both must lack it. Only QLXImageButton2 has a
            // GlyphOver, so for the other two a missing one on both sides is the right result.
            ASSERT_EQ(pa == nullptr, pb == nullptr) << data;
            if (pa) {
                EXPECT_EQ(pa->Value.Bytes, pb->Value.Bytes) << data;
            }
        }
    }

    // Opened again, saved again: the same text and the same picture.
    run = Run("preview", "--form saved.dfm --design --save again.dfm again.bmp");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Text("again.dfm"), Text("saved.dfm"));
    TBitmap first, second;
    auto a = ReadFileBytes((Dir / "saved.bmp").string()), b = ReadFileBytes((Dir / "again.bmp").string());
    first.LoadFromBmp(a.data(), a.size());
    second.LoadFromBmp(b.data(), b.size());
    // The picture has the dialog's client size, 300 by 140, as given in its description. Checking
    // it keeps two equally wrong pictures from passing the comparison below.
    ASSERT_EQ(first.Width(), 300);
    ASSERT_EQ(first.Height(), 140);
    EXPECT_EQ(a, b);

    // Run as a program it would be, its handlers are missing: the reader says which.
    run = Run("preview", "--form saved.dfm running.bmp");
    // Without --design an unknown handler is an error, and the tool ends with 1; a bad --set in
    // the next test ends with 2. The message names the first binding in stored order, with the
    // class that lacks the method.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("Error reading QLXImageButton1.OnClick: Method DialogOkClick not found in TMyDialog"),
              std::string::npos) << run.Err;
}

TEST_F(PreviewSaves, ABadNameOrValueIsRefusedWithTheReadersMessageAndNothingIsWritten)
{
    // The cases fail at different points: an unknown property, a value of the wrong type, a data
    // block too short for its byte count, a string left open, an unknown component and a setting
    // without a component part.
    struct Case {
        const char* setting;
        const char* message;
    } cases[] = {
        {"QLXImageButton1.Centre=True", "preview: Error reading QLXImageButton1.Centre: Property Centre does not exist\n"},
        {"QLXImageButton1.Center=5", "preview: Error reading QLXImageButton1.Center: Invalid property value for Center\n"},
        {"QLXImageButton1.Glyph.Data={00}", "preview: Error reading QLXImageButton1.Glyph.Data: Invalid bitmap: the data block has no byte count\n"},
        {"QLXImageButton1.Hint='open", "preview: --set QLXImageButton1.Hint='open: unterminated string\n"},
        {"QLXImageButton7.Center=True", "preview: Component QLXImageButton7 not found in Dialog\n"},
        {"Center=True", "preview: --set wants COMPONENT.PROPERTY=VALUE, not 'Center=True'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TToolRun run = Run("preview", "--form dialog.dfm --design --set \"" + std::string(c.setting) + "\" --save out.dfm out.bmp");
        EXPECT_EQ(run.ExitCode, 2);
        // Qt may say something of its own about the environment first.
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        // The directory is shared by all the cases, so a file left by one would also fail those
        // after it. Both outputs are checked because a refusal must come before anything is saved.
        EXPECT_FALSE(fs::exists(Dir / "out.dfm"));
        EXPECT_FALSE(fs::exists(Dir / "out.bmp"));
    }
}

TEST_F(PreviewSaves, TheDemoSourceOpenedInTheDesignerIsSavedWithItsBindings)
{
    TToolRun run = Run("preview", "--form '" + std::string(SOURCE_DIR) + "/forms/Unit1.dfm' --design --save unit1.dfm");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const TFormObject saved = Compiled("unit1.dfm");
    TFormObject expected = StoredMainForm();
    // The labels size themselves at load, in a designer too.
    Application->CreateForm(Form1);
    for (auto& c : expected.Children)
        if (c.Name == "Label1" || c.Name == "Label2")
            Property(c, "Width")->Value.Int = (c.Name == "Label1" ? Form1->Label1 : Form1->Label2)->Width();
    EXPECT_TRUE(SameLines(Flatten(saved), Flatten(expected)));
}

} // namespace
