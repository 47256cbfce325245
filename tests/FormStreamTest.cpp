/*
 * Tests the binary form stream (ReadFormStream, WriteFormStream), its text form (CompileFormText,
 * DumpFormText, WriteFormText) and two command-line tools. Small builders make either a
 * TFormObject tree or the raw bytes of a stream; a typical check sends one through a writer and a
 * reader and compares trees with Equal or compares the bytes. Tests that write files derive from
 * FormFiles, which gives each its own temporary directory. The tool tests are compiled only when
 * both FORMC_PATH and EMBED_PATH are defined, and they judge a tool by its exit code and output
 * files. Many expected messages carry offsets or line numbers counted from Head and SampleSource,
 * so editing either of those shifts them.
 */
#include "formstream.h"
#include "formtext.h"
#include "rtl.h"
#include "support/ExpectRaises.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qlx;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- building trees and streams -------------------------------------------------------

TFormValue Int(TValueType type, std::int64_t v) { TFormValue x; x.Type = type; x.Int = v; return x; }
TFormValue Real(TValueType type, double v) { TFormValue x; x.Type = type; x.Float = v; return x; }
TFormValue Text(TValueType type, std::string v) { TFormValue x; x.Type = type; x.Text = std::move(v); return x; }
TFormValue Plain(TValueType type) { TFormValue x; x.Type = type; return x; }
TFormValue Binary(Bytes v) { TFormValue x; x.Type = TValueType::vaBinary; x.Bytes = std::move(v); return x; }
TFormValue Set(std::vector<std::string> v) { TFormValue x; x.Type = TValueType::vaSet; x.Items = std::move(v); return x; }
TFormValue List(std::vector<TFormValue> v) { TFormValue x; x.Type = TValueType::vaList; x.List = std::move(v); return x; }

// Leaves Flags and Position at their defaults; a test that needs an inherited, inline or
// positioned object sets them on the result before nesting it in a parent.
TFormObject Object(std::string name, std::string className, std::vector<TFormProperty> properties = {},
                   std::vector<TFormObject> children = {})
{
    TFormObject o;
    o.Name = std::move(name);
    o.ClassName = std::move(className);
    o.Properties = std::move(properties);
    o.Children = std::move(children);
    return o;
}

// Takes the left operand by value and appends to it, so a chain such as Head + Short("P") + value
// builds one stream from left to right without changing Head.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Raw(std::string_view s) { return Bytes(s.begin(), s.end()); }
// One length byte followed by the text, the form in which the stream holds names and short
// strings. The length is cut to eight bits, so the text must stay under 256 bytes; Short("") is
// the single byte 0, which also serves as an empty object name.
Bytes Short(std::string_view s) { return Bytes{static_cast<std::uint8_t>(s.size())} + Raw(s); }
// Emits the low n bytes of v, lowest first, with n at most 8. LE(2, 4) gives 02 00 00 00, and
// LE(0x3FFF, 2) gives FF 3F.
Bytes LE(std::uint64_t v, int n)
{
    Bytes out;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// "TPF0", root TForm1 "Form1", one property "P" whose value begins at offset 19.
const Bytes Head = Raw("TPF0") + Short("TForm1") + Short("Form1");
// The first closing zero ends the property list and the second ends the list of children. Messages
// that report the bytes left after a value therefore count these two as well.
Bytes OneProperty(const Bytes& value) { return Head + Short("P") + value + Bytes{0, 0}; }

// ---- comparing --------------------------------------------------------------------------

bool Equal(const TFormValue& a, const TFormValue& b)
{
    // The type is compared along with the contents, so 5 held as vaInt8 differs from 5 held as
    // vaInt32. Comparing the list sizes here is what lets the loop below index both lists with one
    // counter.
    if (a.Type != b.Type || a.Int != b.Int || a.Text != b.Text || a.Items != b.Items || a.Bytes != b.Bytes
        || a.List.size() != b.List.size())
        return false;
    // NaN is unequal to itself, so two NaN values are accepted as the same here. Without that, a
    // damaged real that happens to read as NaN would fail its round trip in the corruption test
    // even when nothing was lost.
    if (a.Float != b.Float && !(std::isnan(a.Float) && std::isnan(b.Float)))
        return false;
    for (std::size_t i = 0; i < a.List.size(); ++i)
        if (!Equal(a.List[i], b.List[i]))
            return false;
    return true;
}

// Children and properties are compared in order, because the stream stores them in order and a
// swap would be a real difference. The size checks come first so that both loops stay inside b.
bool Equal(const TFormObject& a, const TFormObject& b)
{
    if (a.Flags != b.Flags || a.Position != b.Position || a.ClassName != b.ClassName || a.Name != b.Name
        || a.Properties.size() != b.Properties.size() || a.Children.size() != b.Children.size())
        return false;
    for (std::size_t i = 0; i < a.Properties.size(); ++i)
        if (a.Properties[i].Name != b.Properties[i].Name || !Equal(a.Properties[i].Value, b.Properties[i].Value))
            return false;
    for (std::size_t i = 0; i < a.Children.size(); ++i)
        if (!Equal(a.Children[i], b.Children[i]))
            return false;
    return true;
}

// The streamed dumps are evaluated only when the comparison fails, and then a and b are evaluated
// a second time. Arguments may be calls such as ReadFormStream(...), but they must give the same
// result twice.
#define EXPECT_SAME_TREE(a, b) EXPECT_TRUE(Equal(a, b)) << "expected:\n" << DumpFormText(a) << "actual:\n" << DumpFormText(b)

// Gives the text of the read error, or a marker when the stream was accepted. The marker matches
// none of the expected messages, so a malformed stream that is wrongly accepted fails the caller's
// check. An exception of another type passes through and fails the test.
std::string ReadMessage(const Bytes& stream)
{
    try {
        ReadFormStream(stream.data(), stream.size());
    } catch (const EReadError& e) {
        return e.Message();
    }
    return "<no error>";
}

// A tree that holds every value type the format stores, flags, and nesting.
TFormObject FullTree()
{
    using enum TValueType;
    // The inline frame has both a property and a child, and the other child has flags and a
    // position, so the round trip crosses the object header in its different forms.
    TFormObject inlined = Object("Frame1", "TFrame1", {{"Tag", Int(vaInt8, 1)}}, {Object("Inner", "TLabel")});
    inlined.Flags = ffInline;
    TFormObject positioned = Object("Button1", "TButton", {{"Caption", Text(vaString, "OK")}});
    positioned.Flags = ffInherited | ffChildPos;
    // 70000 is above 32767, so the position needs a 32-bit integer in the stream; the small
    // position 3 in the layout test takes the one-byte form instead.
    positioned.Position = 70000;
    // Integers sit at both ends of their types. The 300-character text cannot fit a one-byte
    // length, and "a\U0001D11Eb" needs a surrogate pair in UTF-16. Of the reals, -0.1 has no exact
    // binary form, 5e-324 is the smallest subnormal double and -HUGE_VAL is an infinity, which the
    // text form cannot express, so the text tests drop that property.
    return Object("Form1", "TForm1",
        {{"I8Min", Int(vaInt8, -128)}, {"I8Max", Int(vaInt8, 127)},
         {"I16Min", Int(vaInt16, -32768)}, {"I16Max", Int(vaInt16, 32767)},
         {"I32Min", Int(vaInt32, INT32_MIN)}, {"I32Max", Int(vaInt32, INT32_MAX)},
         {"I64Min", Int(vaInt64, INT64_MIN)}, {"I64Max", Int(vaInt64, INT64_MAX)},
         {"Ext", Real(vaExtended, 1.5)}, {"ExtNeg", Real(vaExtended, -0.1)},
         {"ExtBig", Real(vaExtended, 1e300)}, {"ExtTiny", Real(vaExtended, 5e-324)},
         {"ExtInf", Real(vaExtended, -HUGE_VAL)}, {"Single", Real(vaSingle, 0.25)},
         {"Currency", Real(vaCurrency, 12.3456)}, {"Date", Real(vaDate, 45000.5)},
         {"Str", Text(vaString, "Form1")}, {"LStr", Text(vaLString, std::string(300, 'x'))},
         {"WStr", Text(vaWString, "굴림")}, {"WStrPair", Text(vaWString, "a\U0001D11Eb")},
         {"WStrEmpty", Text(vaWString, "")}, {"Utf8", Text(vaUTF8String, "Test를")},
         {"Ident", Text(vaIdent, "bsDialog")}, {"No", Plain(vaFalse)}, {"Yes", Plain(vaTrue)},
         {"Nothing", Plain(vaNil)}, {"Glyph.Data", Binary({0, 1, 2, 255})}, {"Empty.Data", Binary({})},
         {"NoStyle", Set({})}, {"Font.Style", Set({"fsBold", "fsItalic"})},
         {"Lines.Strings", List({Text(vaString, ""), Text(vaWString, "a"), Int(vaInt8, 1),
                                 List({Text(vaIdent, "x")}), List({})})}},
        {positioned, inlined});
}

// ---- the stream -------------------------------------------------------------------------

TEST(FormStream, RoundTripKeepsEveryValueTypeAndIsStable)
{
    const TFormObject tree = FullTree();
    const Bytes stream = WriteFormStream(tree);
    const TFormObject back = ReadFormStream(stream.data(), stream.size());
    EXPECT_SAME_TREE(tree, back);
    // Writing the tree just read must give the first stream again, byte for byte. This catches a
    // value that compares equal but is stored in another way the second time.
    EXPECT_EQ(WriteFormStream(back), stream);
}

// Read for a reader, binary values are the input's own bytes; a copy of such a tree owns its
// bytes and outlives the input; what refers stays bounded by the input like what copies.
TEST(FormStream, ATreeReadForAReaderRefersToTheInputAndACopyOfItOwnsItsBytes)
{
    const TFormObject full = FullTree();
    const Bytes stream = WriteFormStream(full);
    // The input lives on the heap so that the test can destroy it halfway and see which trees
    // still depend on it.
    auto input = std::make_unique<Bytes>(stream);
    const TFormObject referring = ReadFormStream(input->data(), input->size(), nullptr, false, TFormBinaries::Referred);
    EXPECT_SAME_TREE(full, referring);
    // Returns a reference into the tree, and the explicit return type matters: a lambda returning
    // by value would copy the TFormValue, a copy owns its bytes, and Refers() would then be false
    // for the wrong reason. An absent name throws, so a misspelt property cannot pass as an empty
    // value.
    auto property = [](const TFormObject& tree, const char* name) -> const TFormValue& {
        for (const TFormProperty& p : tree.Properties)
            if (p.Name == name)
                return p.Value;
        throw std::runtime_error(name);
    };
    auto value = [&](const TFormObject& tree, const char* name) -> const TFormBytes& { return property(tree, name).Bytes; };
    const TFormBytes& glyph = value(referring, "Glyph.Data");
    ASSERT_TRUE(glyph.Refers());
    // Together with the next check, this places the whole value inside the input buffer, from its
    // first byte to one past its last.
    EXPECT_GE(glyph.data(), input->data());
    EXPECT_LE(glyph.data() + glyph.size(), input->data() + input->size());
    // An empty binary has no bytes to point at, so it is not counted as referring even in this
    // mode.
    EXPECT_FALSE(value(referring, "Empty.Data").Refers());

    TFormObject copy = referring;
    EXPECT_FALSE(value(copy, "Glyph.Data").Refers());
    TFormValue assigned;
    assigned = property(referring, "Glyph.Data"); // assigned over a value, a copy owns its bytes too
    // The input is overwritten before it is freed. A copy that still pointed into it would then
    // show zeros instead of 0, 1, 2, 255, even where freed memory happens to keep its old
    // contents.
    std::fill(input->begin(), input->end(), std::uint8_t(0));
    input.reset();
    EXPECT_EQ(value(copy, "Glyph.Data"), (Bytes{0, 1, 2, 255}));
    EXPECT_EQ(assigned.Bytes, (Bytes{0, 1, 2, 255}));
    EXPECT_EQ(WriteFormStream(copy), stream);
    EXPECT_SAME_TREE(full, copy);

    // Runs each proper prefix through the referring mode too, since a value that is not copied
    // could otherwise point past the end of the input without any read failing.
    for (std::size_t n = 0; n < stream.size(); ++n) {
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(ReadFormStream(prefix.data(), prefix.size(), nullptr, false, TFormBinaries::Referred), EReadError)
            << "prefix of " << n << " bytes";
    }
}

// Pins the exact bytes instead of a round trip, because a reader and a writer that share the same
// mistake would still agree with each other.
TEST(FormStream, WritesTheDocumentedLayout)
{
    using enum TValueType;
    TFormObject child = Object("X", "TY");
    child.Flags = ffChildPos;
    child.Position = 3;
    const TFormObject tree = Object("Form1", "TForm1",
        {{"Left", Int(vaInt16, 406)}, {"Caption", Text(vaString, "Form1")}, {"Font.Name", Text(vaWString, "굴림")},
         {"R", Real(vaExtended, 1.5)}, {"Style", Set({"fsBold"})}, {"Long", Text(vaUTF8String, "é")},
         {"Data", Binary({0xAB})}, {"L", List({Plain(vaTrue), Plain(vaNil)})}},
        {child});
    // Each value is a type byte and its data: 406 is 0x0196, stored as 96 01. A short string has a
    // one-byte length. UTF-16 text has a four-byte count of code units, here 2 for four bytes,
    // while UTF-8 and binary count bytes. A set is a run of short strings ended by an empty one,
    // and a list ends with a 0 where a type byte would stand. The child opens with 0xF2, that is
    // 0xF0 plus flag 2, then its position as an integer value, then class name before object name.
    const Bytes expected = Head
        + Short("Left") + Bytes{3, 0x96, 0x01}
        + Short("Caption") + Bytes{6} + Short("Form1")
        + Short("Font.Name") + Bytes{18, 2, 0, 0, 0, 0x74, 0xAD, 0xBC, 0xB9}
        + Short("R") + Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}
        + Short("Style") + Bytes{11} + Short("fsBold") + Bytes{0}
        + Short("Long") + Bytes{20, 2, 0, 0, 0, 0xC3, 0xA9}
        + Short("Data") + Bytes{10, 1, 0, 0, 0, 0xAB}
        + Short("L") + Bytes{1, 9, 13, 0}
        + Bytes{0}
        + Bytes{0xF2, 2, 3} + Short("TY") + Short("X") + Bytes{0, 0}
        + Bytes{0};
    EXPECT_EQ(WriteFormStream(tree), expected);
    EXPECT_SAME_TREE(tree, ReadFormStream(expected.data(), expected.size()));
}

// Feeds 80-bit reals straight into a stream and checks the double that comes out. The mantissa
// carries its leading 1 explicitly and the exponent is biased by 0x3FFF, so the value is mantissa
// / 2^63 * 2^(exponent - 0x3FFF). For example, 0xC000000000000000 with 0x3FFF is 1.5.
TEST(FormStream, RealsConvertBothWays)
{
    // writesBack is false where the double cannot hold what the stream held, so writing it again
    // gives other bytes; only the value read is checked in those cases.
    struct Case { std::uint64_t mantissa; std::uint16_t signExponent; double value; bool writesBack; };
    const double minSubnormal = std::numeric_limits<double>::denorm_min();
    // 0xC000 is the sign bit plus 0x4000, one above the bias, hence -2.0. The exponent 0x3FFF -
    // 1074 gives 2^-1074, the smallest subnormal double, which still converts exactly both ways.
    // For 0.1 the exponent 0x3FFB means 2^-4, and the mantissa is about 1.6.
    const Case cases[] = {
        {0x8000000000000000u, 0x3FFF, 1.0, true},
        {0x8000000000000000u, 0xC000, -2.0, true},
        {0xC000000000000000u, 0x3FFF, 1.5, true},
        {0, 0, 0.0, true},
        {0x8000000000000000u, 0x7FFF, HUGE_VAL, true},
        {0x8000000000000000u, 0xFFFF, -HUGE_VAL, true},
        {0x8000000000000000u, 0x3FFF - 1074, minSubnormal, true},
        {0xCCCCCCCCCCCCCCCDu, 0x3FFB, 0.1, false},         // rounded to the nearest double
        {0x8000000000000000u, 0x7FFE, HUGE_VAL, false},    // beyond the double range
        {0x8000000000000000u, 0x0001, 0.0, false},         // below it
        {1, 0, 0.0, false},                                 // extended denormal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mantissa << " " << c.signExponent);
        const Bytes stream = OneProperty(Bytes{5} + LE(c.mantissa, 8) + LE(c.signExponent, 2));
        const TFormObject tree = ReadFormStream(stream.data(), stream.size());
        // Exact comparison is intended: each expected value is the one double that correct
        // rounding must produce, so a tolerance would hide a rounding error.
        EXPECT_EQ(tree.Properties.at(0).Value.Float, c.value);
        if (c.writesBack) {
            EXPECT_EQ(WriteFormStream(tree), stream);
        }
    }
    // The extremes of a stored currency survive the trip through a double.
    for (std::int64_t units : {INT64_MAX, INT64_MIN}) {
        // Currency is stored as a 64-bit integer, here its two limits. INT64_MAX needs 63
        // significant bits and a double has 53, so the bytes may change on rewriting; the check
        // below compares the two values read, not the streams.
        const Bytes currency = OneProperty(Bytes{16} + LE(static_cast<std::uint64_t>(units), 8));
        const TFormObject tree = ReadFormStream(currency.data(), currency.size());
        const Bytes again = WriteFormStream(tree);
        EXPECT_EQ(ReadFormStream(again.data(), again.size()).Properties.at(0).Value.Float, tree.Properties.at(0).Value.Float);
    }
    // The highest exponent with mantissa bits set below the leading one means NaN, whereas
    // 0x8000000000000000 with the same exponent is infinity. NaN needs its own check because it
    // would fail the equality used in the table.
    const Bytes nan = OneProperty(Bytes{5} + LE(0xC000000000000000u, 8) + LE(0x7FFF, 2));
    EXPECT_TRUE(std::isnan(ReadFormStream(nan.data(), nan.size()).Properties.at(0).Value.Float));
}

// Builds trees that the types allow but the stream cannot express, and expects an EFilerError with
// a fixed opening and the stated detail, so a bad value is refused and not silently cut to fit.
TEST(FormStream, WriterRejectsWhatTheFormatCannotHold)
{
    using enum TValueType;
    struct Case { const char* name; TFormObject tree; const char* message; };
    // Wraps one value as property P of a valid form, so that the value is the only thing the
    // writer can object to.
    auto with = [](TFormValue v) { return Object("Form1", "TForm1", {{"P", std::move(v)}}); };
    TFormObject badFlags = Object("Form1", "TForm1");
    badFlags.Flags = 8;
    // Built from the inside out: L64 is wrapped by L63, and so on up to L1, giving exactly 64
    // levels. Adding L0 around that makes 65, one more than the limit.
    TFormObject deep = Object("L64", "T");
    for (int i = 63; i >= 1; --i)
        deep = Object("L" + std::to_string(i), "T", {}, {deep});
    TFormObject tooDeep = Object("L0", "T", {}, {deep});
    // Limits are probed one step outside: 128 for eight bits, -32769 for sixteen, 2^31 for
    // thirty-two, 256 bytes for a one-byte length. A class name stops at 239 bytes because a
    // length byte of 240 is 0xF0, which the reader would take for the start of the flags byte.
    const Case cases[] = {
        {"null value", with(Plain(vaNull)), "a null value cannot be stored"},
        {"collection", with(Plain(vaCollection)), "collections are not supported"},
        {"unknown type", with(Plain(static_cast<TValueType>(99))), "unknown value type 99"},
        {"int8 out of range", with(Int(vaInt8, 128)), "integer 128 does not fit"},
        {"int16 out of range", with(Int(vaInt16, -32769)), "integer -32769 does not fit"},
        {"int32 out of range", with(Int(vaInt32, INT64_C(1) << 31)), "does not fit"},
        {"short string too long", with(Text(vaString, std::string(256, 'a'))), "string of 256 bytes is longer than 255"},
        {"identifier too long", with(Text(vaIdent, std::string(256, 'a'))), "identifier of 256 bytes"},
        {"bad UTF-8 for UTF-16", with(Text(vaWString, "\xFF")), "not valid UTF-8"},
        {"bad UTF-8 in 8-bit string", with(Text(vaString, "\xC0\x80")), "not valid UTF-8"},
        {"empty set element", with(Set({"a", ""})), "empty set element"},
        {"single out of range", with(Real(vaSingle, 1e300)), "out of range for a single"},
        {"currency out of range", with(Real(vaCurrency, 1e300)), "out of range for a currency"},
        {"empty class name", Object("Form1", ""), "empty class name"},
        {"class name too long", Object("Form1", std::string(240, 'T')), "class name of 240 bytes is longer than 239"},
        {"empty property name", Object("Form1", "TForm1", {{"", Plain(vaTrue)}}), "empty property name"},
        {"unknown flags", badFlags, "unknown filer flags 8"},
        {"objects too deep", tooDeep, "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRaises<EFilerError>([&] { WriteFormStream(c.tree); },
                                  testing::AllOf(testing::HasSubstr("Cannot write form description: "), testing::HasSubstr(c.message)));
    }
    // The same depth limit from the accepted side. deep.Children.at(0) is L2 with 63 levels below
    // and including it, so the new root L0 makes exactly 64.
    EXPECT_NO_THROW(WriteFormStream(Object("L0", "T", {}, {deep.Children.at(0)})));
}

// Each level opens with four bytes: class name "T" with its length, an empty object name and the
// end of its properties. The next level then stands where the first child belongs.
Bytes NestedObjects(int levels)
{
    Bytes stream = Raw("TPF0");
    for (int i = 0; i < levels; ++i)
        stream.insert(stream.end(), {1, 'T', 0, 0});
    // Appends one zero for each open level, which ends that level's list of children. The new
    // bytes are the zeros that resize fills in.
    stream.resize(stream.size() + static_cast<std::size_t>(levels), 0);
    return stream;
}

// A run of ones opens the lists, each the first item of the one before, and an equal run of zeros
// closes them. With one level this is 1 0, a single empty list.
Bytes NestedLists(int levels)
{
    return OneProperty(Bytes(static_cast<std::size_t>(levels), 1) + Bytes(static_cast<std::size_t>(levels), 0));
}

// Objects and lists draw on one shared depth count, so a list inside a deeply nested object cannot
// start again from zero.
TEST(FormStream, NestingIsBoundedForObjectsAndListsTogether)
{
    // The root object is level 1, so it can hold lists 63 deep.
    EXPECT_NO_THROW(ReadFormStream(NestedObjects(64).data(), NestedObjects(64).size()));
    EXPECT_NO_THROW(ReadFormStream(NestedLists(63).data(), NestedLists(63).size()));
    // 65 objects and 64 lists under the root are each one level too many. The counts of 100000 and
    // 1000000 would exhaust the stack of a reader that recursed once a level without checking, so
    // they show that the limit is applied on the way down.
    for (const Bytes& stream : {NestedObjects(65), NestedLists(64), NestedObjects(100000), NestedLists(1000000)})
        EXPECT_NE(ReadMessage(stream).find("nested deeper than 64 levels"), std::string::npos) << ReadMessage(stream);
    // Whatever the reader accepts at the limit, the writer stores.
    const Bytes deepest = NestedLists(63);
    const TFormObject tree = ReadFormStream(deepest.data(), deepest.size());
    EXPECT_EQ(WriteFormStream(tree), deepest);
}

// Checks that a broken stream is reported with the right reason and the offset where the fault
// lies, since the offset is what someone inspecting the bytes has to go by.
TEST(FormStream, MalformedStreamsNameTheFaultAndItsOffset)
{
    struct Case { const char* name; Bytes stream; const char* message; };
    // This stream is 19 + 1 + 2 = 22 bytes long, which is why bytes added after it are reported at
    // offset 22.
    const Bytes valid = OneProperty(Bytes{9});
    // The value's type byte is at 19 and its length at 20, where an oversized length is reported.
    // Contents start at 21 after a one-byte length and at 24 after a four-byte one. Faults inside
    // a text point at the faulty character, so a lone low surrogate after one UTF-16 letter is at
    // 24 + 2 = 26, and a bad byte after sixteen ASCII letters is at 21 + 16 = 37. Bytes left
    // include the two closing zeros: "a" plus those gives 3.
    const Case cases[] = {
        {"empty input", {}, "unexpected end of data at offset 0"},
        {"short signature", Raw("TP"), "unexpected end of data at offset 0"},
        {"bad signature", Raw("TPF1") + Short("TForm1") + Short("Form1") + Bytes{0, 0}, "bad signature (expected \"TPF0\") at offset 0"},
        {"text instead of binary", Raw("object Form1: TForm1\nend\n"), "bad signature"},
        {"unknown value type", OneProperty(Bytes{99}), "unknown value type 99 at offset 19"},
        {"value type past the last", OneProperty(Bytes{21}), "unknown value type 21 at offset 19"},
        {"collection", OneProperty(Bytes{14, 0}), "collections are not supported at offset 19"},
        {"end-of-list as a value", OneProperty(Bytes{0}), "end-of-list marker where a value belongs at offset 19"},
        {"oversized long string", OneProperty(Bytes{12} + LE(0xFFFFFFFF, 4) + Raw("a")), "a long string of length 4294967295 runs past the end of data (3 bytes left) at offset 20"},
        {"oversized UTF-8 string", OneProperty(Bytes{20} + LE(0x80000000, 4)), "runs past the end of data (2 bytes left) at offset 20"},
        {"oversized binary", OneProperty(Bytes{10} + LE(0x7FFFFFFF, 4) + Bytes{1, 2}), "a binary value of length 2147483647 runs past the end of data (4 bytes left) at offset 20"},
        {"oversized UTF-16 string", OneProperty(Bytes{18} + LE(0xFFFFFFFF, 4)), "UTF-16 string of 4294967295 code units runs past the end of data (2 bytes left) at offset 20"},
        {"odd UTF-16 byte count", Head + Short("P") + Bytes{18} + LE(2, 4) + Bytes{0x41, 0, 0x42}, "UTF-16 string of 2 code units runs past"},
        {"oversized short string", OneProperty(Bytes{6, 200} + Raw("abc")), "a string of length 200 runs past the end of data (5 bytes left) at offset 20"},
        {"lone high surrogate", OneProperty(Bytes{18} + LE(1, 4) + Bytes{0x00, 0xD8}), "unpaired high surrogate in a UTF-16 string at offset 24"},
        {"high surrogate then letter", OneProperty(Bytes{18} + LE(2, 4) + Bytes{0x3D, 0xD8, 0x41, 0x00}), "unpaired high surrogate in a UTF-16 string at offset 24"},
        {"lone low surrogate", OneProperty(Bytes{18} + LE(2, 4) + Bytes{0x41, 0x00, 0x00, 0xDC}), "unpaired low surrogate in a UTF-16 string at offset 26"},
        {"overlong UTF-8", OneProperty(Bytes{20} + LE(2, 4) + Bytes{0xC0, 0x80}), "invalid UTF-8 in a UTF-8 string at offset 24"},
        {"UTF-8 surrogate", OneProperty(Bytes{20} + LE(4, 4) + Bytes{'a', 0xED, 0xA0, 0x80}), "invalid UTF-8 in a UTF-8 string at offset 25"},
        {"UTF-8 above U+10FFFF", OneProperty(Bytes{20} + LE(4, 4) + Bytes{0xF4, 0x90, 0x80, 0x80}), "invalid UTF-8 in a UTF-8 string at offset 24"},
        {"truncated UTF-8 sequence", OneProperty(Bytes{20} + LE(2, 4) + Bytes{'a', 0xEA}), "invalid UTF-8 in a UTF-8 string at offset 25"},
        {"stray continuation byte", OneProperty(Bytes{6, 1, 0x80}), "invalid UTF-8 in a string at offset 21"},
        {"bad byte after sixteen ASCII", OneProperty(Bytes{6, 17} + Raw("abcdefghijklmnop") + Bytes{0xFF}), "invalid UTF-8 in a string at offset 37"},
        {"bad byte after eleven ASCII and a letter", OneProperty(Bytes{6, 15} + Raw("abcdefghijk") + Bytes{0xC3, 0xA9, 'z', 0x80}), "invalid UTF-8 in a string at offset 35"},
        {"bad UTF-8 in a property name", Head + Bytes{2, 'P', 0xFF, 9, 0, 0}, "invalid UTF-8 in a property name at offset 19"},
        {"bad UTF-8 in a set element", OneProperty(Bytes{11, 1, 0xFE, 0}), "invalid UTF-8 in a set element at offset 21"},
        {"unterminated set", Head + Short("P") + Bytes{11, 1, 'a'}, "unexpected end of data at offset 22"},
        {"unterminated list", Head + Short("P") + Bytes{1, 9}, "unexpected end of data at offset 21"},
        {"missing child terminator", Head + Bytes{0}, "unexpected end of data at offset 18"},
        {"empty class name", Raw("TPF0") + Bytes{0, 0, 0, 0}, "empty class name at offset 4"},
        {"empty class name after flags", Raw("TPF0") + Bytes{0xF1, 0, 0, 0, 0}, "empty class name at offset 5"},
        {"unknown filer flags", Raw("TPF0") + Bytes{0xF8} + Short("T") + Short("") + Bytes{0, 0}, "unknown filer flags 8 at offset 4"},
        {"child position not an integer", Raw("TPF0") + Bytes{0xF2, 6} + Short("x") + Short("T") + Short("") + Bytes{0, 0}, "child position is not a 32-bit integer at offset 5"},
        {"child position 64-bit", Raw("TPF0") + Bytes{0xF2, 19} + LE(1, 8) + Short("T") + Short("") + Bytes{0, 0}, "child position is not a 32-bit integer at offset 5"},
        {"trailing garbage", valid + Raw("xyz"), "3 unexpected bytes after the root object at offset 22"},
        {"second root object", valid + Short("T") + Short("") + Bytes{0, 0}, "unexpected bytes after the root object at offset 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = ReadMessage(c.stream);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the prefix.
        EXPECT_EQ(message.rfind("Invalid form description: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // The stream that several cases extend must itself be readable; otherwise those cases could
    // fail for a reason other than the bytes added.
    EXPECT_NO_THROW(ReadFormStream(valid.data(), valid.size()));
}

TEST(FormStream, EveryTruncationOfAValidStreamIsAReadError)
{
    const Bytes stream = WriteFormStream(FullTree());
    // n stops one short of the full size. Even the prefix lacking just the last byte must fail,
    // because that byte ends the root's list of children.
    for (std::size_t n = 0; n < stream.size(); ++n) {
        // A copy of exactly n bytes, so that a read past the end is visible to the sanitizers.
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string message = ReadMessage(prefix);
        EXPECT_EQ(message.rfind("Invalid form description: ", 0), 0u) << "prefix of " << n << " bytes: " << message;
        EXPECT_NE(message.find(" at offset "), std::string::npos) << message;
    }
}

// Damages one byte at a time and allows two outcomes: an EReadError, or a tree that survives
// writing and reading again. Any other exception while reading counts as a failure.
TEST(FormStream, CorruptedBytesAreEitherReadErrorsOrReadableTrees)
{
    const Bytes stream = WriteFormStream(FullTree());
    for (std::size_t at = 0; at < stream.size(); ++at) {
        // The replacements include bytes with a meaning in the format: 0 ends a list or is an
        // empty name, 1 opens a list or is a length of one, and 0xF2 starts an object with a child
        // position. The last one flips a single bit of the original, which turns a type or a
        // length into a nearby one.
        for (std::uint8_t replacement : {std::uint8_t(0x00), std::uint8_t(0x01), std::uint8_t(0x7F), std::uint8_t(0x80),
                                         std::uint8_t(0xF2), std::uint8_t(0xFF), std::uint8_t(stream[at] ^ 0x04)}) {
            // Starts from the intact stream each time, so that the damage does not add up and a
            // failure names the one byte that caused it.
            Bytes corrupt = stream;
            corrupt[at] = replacement;
            TFormObject tree;
            try {
                tree = ReadFormStream(corrupt.data(), corrupt.size());
            } catch (const EReadError&) {
                continue;
            } catch (...) {
                ADD_FAILURE() << "byte " << at << " = " << int(replacement) << ": an exception other than EReadError";
                continue;
            }
            // A tree the reader accepts must store and read back unchanged.
            try {
                const Bytes again = WriteFormStream(tree);
                EXPECT_SAME_TREE(tree, ReadFormStream(again.data(), again.size()));
            } catch (const Exception& e) {
                // A writer error here means the reader let in something the format cannot hold, so
                // the two disagree on what is valid.
                ADD_FAILURE() << "byte " << at << " = " << int(replacement) << ": " << e.Message();
            }
        }
    }
}

// ---- the readable source ----------------------------------------------------------------

class FormFiles : public testing::Test {
protected:
    // Holds the files of one test. SetUp creates it empty and TearDown removes it with its
    // contents.
    fs::path Dir;
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep runs going on at the same time apart. The
        // directory is still cleared first, since a run that ended early may have left one behind
        // and process ids are used again.
        Dir = fs::temp_directory_path() / ("FormStreamTest-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Takes a string_view, so a plain literal ends at its first zero byte; contents with a zero
    // inside must be passed as a std::string with an explicit length. The stream is a temporary,
    // so the file is written and closed by the end of the statement.
    void WriteFile(const std::string& name, std::string_view contents) const
    {
        std::ofstream(Dir / name, std::ios::binary) << contents;
    }
    // A file that cannot be opened reads as an empty string, so a check that expects text in it
    // still fails.
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(Dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

const char* const SampleSource = R"(object Form1: TForm1
  Left = 406
  Top = -238
  Big = $12345678
  Huge = -9223372036854775808
  BorderStyle = bsDialog
  Caption = 'Form1'
  Joined = 'it''s'#13#$0A'x' +
    ' more'
  Font.Height = -12
  Font.Name = '굴림'
  Font.Style = []
  Label.Style = [fsBold, fsItalic]
  OldCreateOrder = False
  Visible = TRUE
  PopupMenu = nil
  Ratio = 1.5
  Scale = -2.5e-1s
  Price = 12.3456c
  When = 45000.5d
  Lines.Strings = (
    ''
    '  몇 줄 안되는 데...'
    'it''s')
  Glyph.Data = {file 'QLXImageButton1.Glyph.bmp'}
  Other.Data = {0A1B 2c
                FF}
  OnClick = QLXImageButton2Click  // a handler of the form
  object QLXImageButton1: TQLXImageButton
    Left = 118
  end
  inherited Button1: TButton [2]
  end
  inline Frame1: TFrame1
    object Inner: TLabel
    end
  end
end
)";

TEST_F(FormFiles, CompilerBuildsTheTreeOfTheSource)
{
    using enum TValueType;
    // The file block in the source names this file, so it must exist in Dir before the source is
    // compiled.
    WriteFile("QLXImageButton1.Glyph.bmp", "BM\x01\x02");
    TFormObject button1 = Object("Button1", "TButton");
    button1.Flags = ffInherited | ffChildPos;
    // The [2] after the class name in the source becomes the position and also sets ffChildPos; a
    // tree without the flag would not match.
    button1.Position = 2;
    TFormObject frame1 = Object("Frame1", "TFrame1", {}, {Object("Inner", "TLabel")});
    frame1.Flags = ffInline;
    // Integers take the smallest type that holds them: 118 and -12 fit eight bits, 406 and -238
    // need sixteen. The file block gains a four-byte little-endian length before the contents,
    // hence 4, 0, 0, 0 before "BM". One Korean line in Lines.Strings makes the whole list Unicode,
    // so its empty line is vaWString and 'it''s' is vaUTF8String.
    const TFormObject expected = Object("Form1", "TForm1",
        {{"Left", Int(vaInt16, 406)}, {"Top", Int(vaInt16, -238)}, {"Big", Int(vaInt32, 0x12345678)},
         {"Huge", Int(vaInt64, INT64_MIN)}, {"BorderStyle", Text(vaIdent, "bsDialog")},
         {"Caption", Text(vaString, "Form1")}, {"Joined", Text(vaString, "it's\r\nx more")},
         {"Font.Height", Int(vaInt8, -12)}, {"Font.Name", Text(vaWString, "굴림")},
         {"Font.Style", Set({})}, {"Label.Style", Set({"fsBold", "fsItalic"})},
         {"OldCreateOrder", Plain(vaFalse)}, {"Visible", Plain(vaTrue)}, {"PopupMenu", Plain(vaNil)},
         {"Ratio", Real(vaExtended, 1.5)}, {"Scale", Real(vaSingle, -0.25)}, {"Price", Real(vaCurrency, 12.3456)},
         {"When", Real(vaDate, 45000.5)},
         {"Lines.Strings", List({Text(vaWString, ""), Text(vaUTF8String, "  몇 줄 안되는 데..."),
                                 Text(vaUTF8String, "it's")})},
         {"Glyph.Data", Binary({4, 0, 0, 0, 'B', 'M', 1, 2})},
         {"Other.Data", Binary({0x0A, 0x1B, 0x2C, 0xFF})},
         {"OnClick", Text(vaIdent, "QLXImageButton2Click")}},
        {Object("QLXImageButton1", "TQLXImageButton", {{"Left", Int(vaInt8, 118)}}), button1, frame1});
    EXPECT_SAME_TREE(expected, CompileFormText(SampleSource, "Unit1.dfm", Dir));
}

// ASCII text stays in an 8-bit string unless Unicode is forced. Otherwise the shorter of UTF-16
// and UTF-8 wins, and a tie goes to UTF-16.
TEST(FormText, TextEncodingRule)
{
    struct Case { const char* name; std::string text; bool forceUnicode; TValueType type; };
    using enum TValueType;
    // Worked sizes, UTF-8 against UTF-16: "굴림" is 6 against 4 bytes, " Test를" 8 against 12, and
    // the long Korean sentence 8 + 27 = 35 against 34, so it only just goes to UTF-16. A forced
    // "Arial" is 5 against 10, and a forced empty text ties at 0. ASCII switches to vaLString at
    // 256 bytes, where a one-byte length no longer suffices.
    const Case cases[] = {
        {"ASCII", "Form1", false, vaString},
        {"empty ASCII", "", false, vaString},
        {"ASCII of 255 bytes", std::string(255, 'a'), false, vaString},
        {"long ASCII", std::string(256, 'a'), false, vaLString},
        {"Korean only: UTF-16 is shorter", "굴림", false, vaWString},
        {"mostly ASCII with Korean: UTF-8 is shorter", " Test를", false, vaUTF8String},
        {"mostly Korean: UTF-16 is shorter", " Test를 제대로 못헀습니다.", false, vaWString},
        {"equal lengths go to UTF-16", "é", false, vaWString},
        {"astral character: equal lengths", "\U0001D11E", false, vaWString},
        {"forced ASCII", "Arial", true, vaUTF8String},
        {"forced empty", "", true, vaWString},
        {"forced long ASCII", std::string(300, 'a'), true, vaUTF8String},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextValueType(c.text, c.forceUnicode), c.type) << c.name;

    // The name must end in the two whole parts Font and Name, compared without regard to case.
    // "MyFont.Name" fails because Font is only the tail of a longer part there.
    EXPECT_TRUE(IsFontNameProperty("Font.Name"));
    EXPECT_TRUE(IsFontNameProperty("font.name"));
    EXPECT_TRUE(IsFontNameProperty("TitleFont.Font.Name"));
    EXPECT_FALSE(IsFontNameProperty("MyFont.Name"));
    EXPECT_FALSE(IsFontNameProperty("Font.Names"));
}

TEST(FormText, CompiledTextsFollowTheEncodingRule)
{
    // property comes last and has a default, so cases that are not about font names can leave it
    // out.
    struct Case { const char* name; const char* value; std::vector<TValueType> types; const char* property = "P"; };
    using enum TValueType;
    // A text that needs Unicode affects its neighbours in the same list but not the list around
    // it, and a font name forces Unicode even for ASCII. Each text still picks its own encoding:
    // '' ties and becomes vaWString, while 'ab' is shorter in UTF-8. The integer 5 in that list is
    // unaffected.
    const Case cases[] = {
        {"ASCII caption", "'Form1'", {vaString}},
        {"Korean caption", "'투명'", {vaWString}},
        {"Korean in a mostly ASCII caption", "'CheckBox                      투명  '", {vaUTF8String}},
        {"character code above ASCII", "'caf'#233", {vaUTF8String}},
        {"ASCII font name", "'Arial'", {vaUTF8String}, "Font.Name"},
        {"Korean font name", "'굴림'", {vaWString}, "Font.Name"},
        {"font name of a sub-object", "'Arial'", {vaUTF8String}, "TitleFont.Font.Name"},
        {"not a font name", "'Arial'", {vaString}, "MyFont.Name"},
        {"ASCII list", "('' 'a')", {vaString, vaString}},
        {"list with one Korean line", "('' '  몇 줄' 'ab' 5)", {vaWString, vaUTF8String, vaUTF8String, vaInt8}},
        {"font name list", "('Arial')", {vaUTF8String}, "Font.Name"},
        {"only the inner list is Unicode", "('a' ('투명' 'b'))", {vaString, vaList}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::string("object A: T\n  ") + c.property + " = " + c.value + "\nend\n";
        const TFormValue v = CompileFormText(source, "a.dfm", ".").Properties.at(0).Value;
        // A single value is treated as a list of one, so that one table of expected types serves
        // both shapes.
        const std::vector<TFormValue> items = v.Type == vaList ? v.List : std::vector<TFormValue>{v};
        std::vector<TValueType> types;
        for (const TFormValue& item : items)
            types.push_back(item.Type);
        EXPECT_EQ(types, c.types);
    }
    // Neither piece passes 255 bytes alone, but together they have 300. vaLString shows that the
    // type is chosen after the pieces are joined.
    const std::string longSource = "object A: T\n  P = '" + std::string(200, 'a') + "' +\n    '" + std::string(100, 'b') + "'\nend\n";
    const TFormValue joined = CompileFormText(longSource, "a.dfm", ".").Properties.at(0).Value;
    EXPECT_EQ(joined.Type, vaLString);
    EXPECT_EQ(joined.Text, std::string(200, 'a') + std::string(100, 'b'));
    const TFormValue inner = CompileFormText("object A: T\n P = ('a' ('투명' 'b'))\nend", "a.dfm", ".").Properties.at(0).Value;
    // 'b' shares the inner list with a Korean text and so becomes Unicode, although the 'a'
    // outside that list stays vaString.
    EXPECT_EQ(inner.List.at(1).List.at(1).Type, vaUTF8String);
}

// Checks the position and the reason of each syntax error. Lines and columns both count from 1.
TEST_F(FormFiles, CompilerErrorsGiveFileLineAndColumn)
{
    struct Case { const char* name; std::string source; int line, column; const char* detail; };
    std::string deep;
    for (int i = 0; i < 65; ++i)
        deep += "object A" + std::to_string(i) + ": T\n";
    for (int i = 0; i < 65; ++i)
        deep += "end\n";
    // Columns count characters, not bytes: in C = '굴림' @ the stray sign is at column 12, where a
    // byte count would give 16. An unclosed string or block is reported where it opens. A missing
    // value or a missing end is reported at the token found instead, which puts it on the
    // following line.
    const Case cases[] = {
        {"missing file", "object A: T\n  G.Data = {file 'nope.bmp'}\nend\n", 2, 18, "cannot read file 'nope.bmp'"},
        {"unterminated string", "object A: T\n  Caption = 'abc\nend\n", 2, 13, "unterminated string"},
        {"unknown token", "object A: T\n  X = @\nend\n", 2, 7, "unexpected character '@'"},
        {"columns count characters", "object A: T\n  C = '굴림' @\nend\n", 2, 12, "unexpected character '@'"},
        {"non-ASCII stray character", "object A: T\n  C = 투\nend\n", 2, 7, "unexpected character '투'"},
        {"missing end", "object A: T\n  X = 1\n", 3, 1, "missing 'end' of object A"},
        {"property after a child", "object A: T\n  object B: U\n  end\n  X = 1\nend\n", 4, 3, "properties must come before child objects"},
        {"odd hex digits", "object A: T\n  D = {ABC}\nend\n", 2, 10, "odd number of hexadecimal digits"},
        {"bad hex character", "object A: T\n  D = {AZ}\nend\n", 2, 9, "invalid character in a binary block"},
        {"unterminated binary", "object A: T\n  D = {AB", 2, 7, "unterminated binary block"},
        {"text after the form", "object A: T\nend\nfoo\n", 3, 1, "unexpected text after the end of the form"},
        {"integer out of range", "object A: T\n  X = 9223372036854775808\nend\n", 2, 7, "integer out of range"},
        {"hex out of range", "object A: T\n  X = $10000000000000000\nend\n", 2, 7, "integer out of range"},
        {"single out of range", "object A: T\n  X = 1e39s\nend\n", 2, 7, "out of range for a single"},
        {"currency out of range", "object A: T\n  X = -1e15c\nend\n", 2, 7, "out of range for a currency"},
        {"real out of range", "object A: T\n  X = 1e400\nend\n", 2, 7, "real number out of range"},
        {"digits run into letters", "object A: T\n  X = 12ab\nend\n", 2, 7, "invalid number"},
        {"plus without a string", "object A: T\n  X = 'a' + 1\nend\n", 2, 13, "expected a string after '+'"},
        {"missing equals", "object A: T\n  X 1\nend\n", 2, 5, "expected '=' after the property name"},
        {"missing value", "object A: T\n  X =\nend\n", 3, 1, "expected a value"},
        {"surrogate character code", "object A: T\n  X = #55296\nend\n", 2, 7, "is a surrogate"},
        {"character code without digits", "object A: T\n  X = 'a'#\nend\n", 2, 10, "expected a character code"},
        {"invalid UTF-8", "object A: T\n  X = '\xFF'\nend\n", 2, 8, "invalid UTF-8 in the source text"},
        {"not an object", "form A: T\nend\n", 1, 1, "expected 'object'"},
        {"set without commas", "object A: T\n  S = [a b]\nend\n", 2, 10, "expected ',' or ']' in a set"},
        {"unterminated list", "object A: T\n  L = ('a'\nend\n", 2, 7, "unterminated list"},
        {"dotted class name", "object A: T.U\nend\n", 1, 11, "expected a class name"},
        {"class name too long", "object A: " + std::string(240, 'T') + "\nend\n", 1, 11, "longer than 239"},
        {"objects too deep", deep, 65, 1, "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRaises<EFormSyntaxError>(
            [&] { CompileFormText(c.source, "Unit1.dfm", Dir); },
            testing::StartsWith("Unit1.dfm:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": "), {},
            [&](const EFormSyntaxError& e) {
                // The separate fields must agree with the composed message, so callers may rely on
                // either form.
                EXPECT_EQ(e.Line, c.line) << e.Message();
                EXPECT_EQ(e.Column, c.column) << e.Message();
                EXPECT_NE(e.Detail.find(c.detail), std::string::npos) << e.Message();
                EXPECT_EQ(e.Message(), "Unit1.dfm:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + e.Detail);
            });
    }
}

TEST_F(FormFiles, DumpCompilesBackToTheSameStream)
{
    // The explicit length keeps the zero byte in the middle; a plain literal would end there and
    // the file would hold just two bytes.
    WriteFile("QLXImageButton1.Glyph.bmp", std::string("BM\0\xFF", 4));
    const Bytes compiled = WriteFormStream(CompileFormText(SampleSource, "Unit1.dfm", Dir));
    const std::string dump = DumpFormText(ReadFormStream(compiled.data(), compiled.size()));
    // The dump adds the stored type as a comment after the value. The comment is skipped when the
    // dump is compiled again, so the bytes below can only match if the compiler picks the same
    // type by its own rule.
    EXPECT_NE(dump.find("Font.Name = '굴림'  // vaWString"), std::string::npos) << dump;
    EXPECT_EQ(WriteFormStream(CompileFormText(dump, "dump.dfm", Dir)), compiled) << dump;

    // Every value type, including control characters and quotes in texts.
    // The source syntax has finite reals only.
    TFormObject tree = FullTree();
    std::erase_if(tree.Properties, [](const TFormProperty& p) { return std::isinf(p.Value.Float); });
    tree.Properties.push_back({"Odd", Text(TValueType::vaString, "a'b\r\n\tc")});
    const Bytes written = WriteFormStream(tree);
    const TFormObject reread = ReadFormStream(written.data(), written.size());
    // Values are compared field by field from here on, not as streams, because FullTree stores
    // some texts as the compiler would not. WStrEmpty, for instance, is an empty vaWString, while
    // '' compiles to vaString.
    const TFormObject redone = CompileFormText(DumpFormText(reread), "dump.dfm", Dir);
    ASSERT_EQ(redone.Properties.size(), reread.Properties.size());
    for (std::size_t i = 0; i < redone.Properties.size(); ++i) {
        const TFormValue& a = reread.Properties[i].Value;
        const TFormValue& b = redone.Properties[i].Value;
        // Integers and texts are re-typed by the compiler's own rules; the values must survive.
        EXPECT_EQ(a.Int, b.Int) << reread.Properties[i].Name;
        EXPECT_EQ(a.Text, b.Text) << reread.Properties[i].Name;
        EXPECT_EQ(a.Bytes, b.Bytes) << reread.Properties[i].Name;
        EXPECT_EQ(a.Items, b.Items) << reread.Properties[i].Name;
        EXPECT_EQ(a.List.size(), b.List.size()) << reread.Properties[i].Name;
        if (std::isfinite(a.Float)) {
            EXPECT_EQ(a.Float, b.Float) << reread.Properties[i].Name;
        }
    }
}

// A tree whose every text and integer is stored as the compiler stores it, of every value type
// the text form has.
TFormObject CanonicalTree()
{
    TFormObject tree = FullTree();
    std::erase_if(tree.Properties, [](const TFormProperty& p) { return std::isinf(p.Value.Float); });
    // The two slashes inside the quotes must stay part of the text and not start a comment.
    tree.Properties.push_back({"Odd", Text(TValueType::vaString, "a'b\r\n\tc  // not a comment")});
    // Puts empty lists and an empty binary inside a list, where their brackets have to be laid out
    // as items.
    tree.Properties.push_back({"Nested", List({List({}), List({Text(TValueType::vaString, "x")}), Binary({})})});
    // Seventy bytes take two full lines of 32 and a last one of 6 in the printed form.
    tree.Properties.push_back({"Long", Binary(Bytes(70, 0xA5))});
    const Bytes stream = WriteFormStream(tree);
    // One pass through the text normalises the types chosen by hand in FullTree, so the result can
    // be compared exactly after further passes. The base directory does not matter, as the printed
    // text holds its binary data inline.
    return CompileFormText(WriteFormText(ReadFormStream(stream.data(), stream.size())), "t.dfm", ".");
}

// From a tree in the compiler's own types, text and tree must reproduce each other exactly, with
// no allowance for re-typed values.
TEST(FormText, DesignerTextCompilesToTheSameTreeAndPrintsTheSameText)
{
    const TFormObject tree = CanonicalTree();
    const std::string text = WriteFormText(tree);
    const TFormObject again = CompileFormText(text, "t.dfm", ".");
    EXPECT_SAME_TREE(tree, again);
    EXPECT_EQ(WriteFormText(again), text);
    EXPECT_EQ(WriteFormStream(again), WriteFormStream(tree));
    // As a designer writes them: no comments, a list closed on its last item, hex in lines of 32
    // bytes with the brace closing the last one.
    EXPECT_EQ(text.find("  // v"), std::string::npos) << text;
    EXPECT_NE(text.find("  Odd = 'a''b'#13#10#9'c  // not a comment'\n"), std::string::npos) << text;
    // An empty list prints as (), a filled one puts its items on lines of their own with deeper
    // indentation, and each closing bracket follows the last item directly.
    EXPECT_NE(text.find("  Nested = (\n    ()\n    (\n      'x')\n    {})\n"), std::string::npos) << text;
    const std::string row = [] { std::string r; for (int i = 0; i < 32; ++i) r += "A5"; return r; }();
    EXPECT_NE(text.find("  Long = {\n    " + row + "\n    " + row + "\n    A5A5A5A5A5A5}\n"), std::string::npos) << text;
}

// Every stream the project keeps (the fuzzers' regression inputs that are streams at all) comes
// back byte for byte through the text, and its text through the stream.
TEST(FormText, TheProjectsStoredStreamsRoundTripThroughTheText)
{
    int streams = 0;
    // SOURCE_DIR comes from the build. The search goes into subdirectories, so a new stored input
    // is picked up without changing this test.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / "fuzz" / "regressions")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        TFormObject tree;
        try {
            tree = ReadFormStream(bytes.data(), bytes.size());
        } catch (const EReadError&) {
            continue;  // a broken stream on purpose
        }
        SCOPED_TRACE(entry.path().string());
        ++streams;
        const std::string text = WriteFormText(tree);
        const TFormObject again = CompileFormText(text, "t.dfm", ".");
        // Equality with the stored bytes also demands that the stream uses the types the compiler
        // would choose. An input that reads well but stores, say, 5 as vaInt32 would come back as
        // vaInt8 and fail here.
        EXPECT_EQ(WriteFormStream(again), bytes);
        EXPECT_EQ(WriteFormText(again), text);
    }
    EXPECT_GT(streams, 0) << "no stored stream found: the test would hold nothing";
}

// ---- the built tools ----------------------------------------------------------------------

#if defined(FORMC_PATH) && defined(EMBED_PATH)

int RunTool(const std::string& command)
{
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1, which differs from the exit codes the tests expect (0, 1
    // and 2), so a crash cannot pass for a reported error.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes stop the shell from splitting a path at spaces or expanding characters in it.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

TEST_F(FormFiles, FormcCompilesDumpsAndLeavesNothingBehindOnError)
{
    WriteFile("Unit1.dfm", SampleSource);
    // The bitmap goes in a subdirectory on purpose: the first run must fail to find it beside the
    // source, and the second finds it through --base-dir.
    fs::create_directories(Dir / "images");
    WriteFile("images/QLXImageButton1.Glyph.bmp", "BM..");
    const std::string formc = FORMC_PATH;

    // Files resolve against the input's directory unless --base-dir says otherwise.
    EXPECT_EQ(RunTool(formc + " " + Quote(Dir / "Unit1.dfm") + " " + Quote(Dir / "out.bin") + " 2>" + Quote(Dir / "err.txt")), 1);
    EXPECT_NE(ReadFile("err.txt").find("Unit1.dfm:25:22: cannot read file 'QLXImageButton1.Glyph.bmp'"), std::string::npos)
        << ReadFile("err.txt");
    EXPECT_FALSE(fs::exists(Dir / "out.bin"));

    ASSERT_EQ(RunTool(formc + " " + Quote(Dir / "Unit1.dfm") + " " + Quote(Dir / "out.bin") + " --base-dir " + Quote(Dir / "images")), 0);
    const std::string out = ReadFile("out.bin");
    // The tool's output must equal what the library gives in this process for the same source and
    // base directory.
    EXPECT_EQ(Bytes(out.begin(), out.end()), WriteFormStream(CompileFormText(SampleSource, "Unit1.dfm", Dir / "images")));

    ASSERT_EQ(RunTool(formc + " --dump " + Quote(Dir / "out.bin") + " >" + Quote(Dir / "dump.dfm")), 0);
    // Runs without --base-dir although the bitmap is not beside dump.dfm, so success also shows
    // that the dump carries the bitmap's data itself.
    EXPECT_EQ(RunTool(formc + " " + Quote(Dir / "dump.dfm") + " " + Quote(Dir / "again.bin")), 0);
    EXPECT_EQ(ReadFile("again.bin"), out);

    // A failed compile leaves the output it did not write as it was, and no temporary.
    WriteFile("broken.dfm", "object A: T\n  Caption = 'abc\nend\n");
    // Aims the failing compile at out.bin, which already holds a good result, so that the check
    // below can tell whether the old file was touched.
    EXPECT_EQ(RunTool(formc + " " + Quote(Dir / "broken.dfm") + " " + Quote(Dir / "out.bin") + " 2>" + Quote(Dir / "err.txt")), 1);
    EXPECT_NE(ReadFile("err.txt").find("broken.dfm:2:13: unterminated string"), std::string::npos) << ReadFile("err.txt");
    EXPECT_EQ(ReadFile("out.bin"), out);
    for (const auto& entry : fs::directory_iterator(Dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    // The file ends after the class name: 4 bytes of signature, 1 of length and 6 of name make 11,
    // so the object name's length byte is missing at offset 11.
    WriteFile("bad.bin", "TPF0\x06TForm1");
    EXPECT_EQ(RunTool(formc + " --dump " + Quote(Dir / "bad.bin") + " >/dev/null 2>" + Quote(Dir / "err.txt")), 1);
    EXPECT_NE(ReadFile("err.txt").find("Invalid form description: unexpected end of data at offset 11"), std::string::npos)
        << ReadFile("err.txt");
}

// The demonstration's source names its bitmaps by file; its text round trip is defined on the
// source with each {file '...'} block replaced by the file's data block in hex.
std::string InlineBitmaps(std::string source, const fs::path& baseDir)
{
    // Each pass replaces one file block. The text put in its place is hex in braces and never
    // contains the searched opening, so the loop ends when the last block is gone.
    for (std::size_t at; (at = source.find("{file '")) != std::string::npos;) {
        // 7 is the length of the opening up to and including the quote, so nameAt is the first
        // character of the file name.
        const std::size_t nameAt = at + 7, close = source.find("'}", nameAt);
        const fs::path file = baseDir / source.substr(nameAt, close - nameAt);
        std::ifstream in(file, std::ios::binary);
        const Bytes contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // On the first line there is no newline before the block; rfind then returns npos, and
        // adding 1 wraps it to 0, the start of the text.
        const std::size_t lineStart = source.rfind('\n', at) + 1;
        const std::string indent(source.find_first_not_of(' ', lineStart) - lineStart, ' ');
        // The stored value is the file's contents behind their four-byte length, the same form the
        // compiler gives a file block.
        TFormValue block = Binary(LE(contents.size(), 4) + contents);
        // Borrows the line layout from WriteFormText by printing a throwaway object with this one
        // property, then cuts out the part from the opening to the closing brace.
        TFormObject holder = Object("A", "T", {{"D", block}});
        std::string text = WriteFormText(holder);  // "object A: T\n  D = {...}\nend\n"
        std::string hex = text.substr(text.find('{'), text.rfind('}') - text.find('{') + 1);
        // The holder's property is indented by two spaces and its hex by four. Replacing the first
        // two with the real line's indent leaves two more, so a property at four spaces gets its
        // hex at six. Stepping on by one passes the newline just handled, so that it is not
        // matched again.
        for (std::size_t nl = 0; (nl = hex.find("\n  ", nl)) != std::string::npos; nl += 1)
            hex.replace(nl, 3, "\n" + indent);
        // close points at the quote before the brace, so close + 2 - at spans the whole block from
        // one brace to the other.
        source.replace(at, close + 2 - at, hex);
    }
    return source;
}

// Uses the project's real demonstration form in place of the sample, and requires the printed text
// to equal the source apart from the inlined bitmaps. An edit to that form in another layout than
// WriteFormText produces fails here.
TEST_F(FormFiles, FormcTextGivesTheDemoSourceWithItsBitmapsInlineAndRoundTripsBothWays)
{
    const std::string formc = FORMC_PATH;
    const fs::path forms = fs::path(SOURCE_DIR) / "forms";
    ASSERT_EQ(RunTool(formc + " " + Quote(forms / "Unit1.dfm") + " " + Quote(Dir / "demo.bin")), 0);
    ASSERT_EQ(RunTool(formc + " --text " + Quote(Dir / "demo.bin") + " " + Quote(Dir / "demo.dfm") + " 2>" + Quote(Dir / "err.txt")), 0);
    // Nothing may be written to the error output on success.
    EXPECT_EQ(ReadFile("err.txt"), "");
    std::ifstream in(forms / "Unit1.dfm", std::ios::binary);
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text = ReadFile("demo.dfm");
    EXPECT_EQ(text, InlineBitmaps(source, forms));

    // text -> binary -> text: the same text; binary -> text -> binary: the same bytes.
    ASSERT_EQ(RunTool(formc + " " + Quote(Dir / "demo.dfm") + " " + Quote(Dir / "again.bin")), 0);
    EXPECT_EQ(ReadFile("again.bin"), ReadFile("demo.bin"));
    ASSERT_EQ(RunTool(formc + " --text " + Quote(Dir / "again.bin") + " " + Quote(Dir / "again.dfm")), 0);
    EXPECT_EQ(ReadFile("again.dfm"), text);

    // A stream that stores a value otherwise than the compiler would cannot come back in its
    // bytes: refused at the value, nothing written.
    TFormObject odd = Object("Form1", "TForm1", {{"Tag", Int(TValueType::vaInt32, 5)}});
    const Bytes oddBytes = WriteFormStream(odd);
    WriteFile("odd.bin", std::string(oddBytes.begin(), oddBytes.end()));
    ASSERT_EQ(RunTool(formc + " --text " + Quote(Dir / "odd.bin") + " " + Quote(Dir / "odd.dfm") + " 2>" + Quote(Dir / "err.txt")), 1);
    EXPECT_FALSE(fs::exists(Dir / "odd.dfm"));
    // Offset 17 is where the property's name starts, right after the 17 bytes of the signature and
    // the two names; the value's own type byte comes later, at 21.
    EXPECT_NE(ReadFile("err.txt").find("offset 17 (Form1.Tag): Tag holds 5 as vaInt32, which the text form gives back as vaInt8; nothing written"),
              std::string::npos) << ReadFile("err.txt");

    // A broken stream: the reader's message, exit 1, the output as it was; a wrong command line: exit 2.
    WriteFile("bad.bin", "TPF0\x06TForm1");
    // An existing file with known contents stands where the output would go, to show that a failed
    // conversion does not truncate it.
    WriteFile("stale.dfm", "old");
    EXPECT_EQ(RunTool(formc + " --text " + Quote(Dir / "bad.bin") + " " + Quote(Dir / "stale.dfm") + " 2>" + Quote(Dir / "err.txt")), 1);
    EXPECT_NE(ReadFile("err.txt").find("Invalid form description: unexpected end of data at offset 11"), std::string::npos)
        << ReadFile("err.txt");
    EXPECT_EQ(ReadFile("stale.dfm"), "old");
    // A missing output name and a surplus argument both count as a wrong command line, kept apart
    // from bad input by the exit code.
    EXPECT_EQ(RunTool(formc + " --text " + Quote(Dir / "demo.bin") + " 2>/dev/null"), 2);
    EXPECT_EQ(RunTool(formc + " --text " + Quote(Dir / "demo.bin") + " a.dfm extra 2>/dev/null"), 2);
}

TEST_F(FormFiles, EmbedWritesEveryByteAndRegistersEachName)
{
    // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
    // and "abcdef" would be read as part of it. The explicit length of 5 + 17 = 22 keeps the
    // leading zero byte.
    const std::string bytes("\x00\x01\x7F\x80\xFF" "abcdefghijklmnopq", 22);
    WriteFile("a.bin", bytes);
    WriteFile("empty.bin", "");
    const std::string embed = EMBED_PATH;
    ASSERT_EQ(RunTool(embed + " " + Quote(Dir / "res.cpp") + " TFORM1=" + Quote(Dir / "a.bin") + " MAINICON=" + Quote(Dir / "empty.bin")), 0);
    const std::string code = ReadFile("res.cpp");
    // Arrays are numbered in the order of the arguments, and the last number is the size in bytes.
    // The empty file is still registered, with size 0.
    EXPECT_NE(code.find("RegisterResource(\"TFORM1\", Data0, 22);"), std::string::npos) << code;
    EXPECT_NE(code.find("RegisterResource(\"MAINICON\", Data1, 0);"), std::string::npos) << code;

    // Cuts out the initialiser of the first array, from the brace after its declaration to the
    // next closing one, so that the numbers can be parsed back.
    const auto open = code.find('{', code.find("Data0["));
    std::istringstream array(code.substr(open + 1, code.find('}', open) - open - 1));
    std::string embedded, item;
    // Pieces without 0x are skipped, such as white space left after a final comma. stoi itself
    // skips leading spaces and line breaks and accepts the 0x prefix in base 16.
    while (std::getline(array, item, ','))
        if (item.find("0x") != std::string::npos)
            embedded += static_cast<char>(std::stoi(item, nullptr, 16));
    EXPECT_EQ(embedded, bytes);

    // Same input, same output: the build stays reproducible.
    ASSERT_EQ(RunTool(embed + " " + Quote(Dir / "res2.cpp") + " TFORM1=" + Quote(Dir / "a.bin") + " MAINICON=" + Quote(Dir / "empty.bin")), 0);
    EXPECT_EQ(ReadFile("res2.cpp"), code);

    EXPECT_EQ(RunTool(embed + " " + Quote(Dir / "bad.cpp") + " X=" + Quote(Dir / "missing.bin") + " 2>/dev/null"), 1);
    EXPECT_EQ(RunTool(embed + " " + Quote(Dir / "bad.cpp") + " bad-name=" + Quote(Dir / "a.bin") + " 2>/dev/null"), 1);
    // A and a clash, so resource names are compared without regard to case. This run and the two
    // before it aim at the same bad.cpp, and the check below covers them together: a refused
    // command leaves no output file.
    EXPECT_EQ(RunTool(embed + " " + Quote(Dir / "bad.cpp") + " A=" + Quote(Dir / "a.bin") + " a=" + Quote(Dir / "a.bin") + " 2>/dev/null"), 1);
    EXPECT_FALSE(fs::exists(Dir / "bad.cpp"));
}

#endif

} // namespace
