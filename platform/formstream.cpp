/*
 * Converts between a byte buffer in the TPF0 form format and a tree of TFormObject. One class
 * parses by recursive descent from a signature check, the other walks a tree and appends the same
 * layout, so a change to one side's layout needs the matching change on the other. In both, an
 * object is an optional flags prefix, class name, component name, properties up to a zero byte,
 * then children up to a zero byte. Parsing moves a single cursor over borrowed memory and counts
 * elements against fixed limits before building them. Faults leave as exceptions, so callers get a
 * whole tree or buffer, or nothing. The UTF-8 helpers at the end serve both directions.
 */
#include "formstream.h"
#include "rtl.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace qlx {

namespace {

constexpr std::uint8_t Signature[4] = {'T', 'P', 'F', '0'};
// A class name's length byte shares the first byte with the flags prefix 0xF0|flags.
constexpr std::size_t MaxClassNameLength = 0xEF;

// Decodes one code point at s[i]; on malformed input returns false and leaves i at the bad byte.
bool NextUtf8(std::string_view s, std::size_t& i, char32_t& cp)
{
    // The caller must pass i < s.size(), since this byte is read without a check.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    std::size_t len;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 upwards would exceed
    // U+10FFFF, so neither group is accepted. The masks keep the payload bits of the lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1Fu; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0Fu; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07u; }
    else return false;
    if (s.size() - i < len)
        return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        // Six payload bits per continuation byte: E2 82 AC goes 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // The lead byte alone does not rule out overlong three- and four-byte forms such as E0 80 80,
    // nor surrogates, nor F4 90 and above, so the decoded value is checked.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    // The index moves only after all checks have passed; IsValidUtf8 relies on this to report
    // where the bad sequence starts.
    i += len;
    return true;
}

// x87 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent biased by 16383.
double DecodeExtended(std::uint64_t mantissa, std::uint16_t signExponent)
{
    const bool negative = (signExponent & 0x8000) != 0;
    const int exponent = signExponent & 0x7FFF;
    // With the mantissa taken as a 64-bit integer, the scale is 2^(exponent - 16383 - 63). For 1.0
    // the mantissa is 2^63 and the exponent 16383, giving 2^63 * 2^-63. A stored exponent of 0
    // scales like 1, as x87 denormals do. In the infinity test the shift drops the explicit
    // integer bit, so only the fraction bits decide between infinity and NaN.
    double value;
    if (exponent == 0x7FFF)
        value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    else if (exponent == 0 && mantissa == 0)
        value = 0.0;
    else
        value = std::ldexp(static_cast<double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    return negative ? -value : value;
}

void EncodeExtended(double value, std::uint64_t& mantissa, std::uint16_t& signExponent)
{
    // signbit rather than value < 0, so that negative zero keeps its sign.
    const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) {
        // Every NaN becomes this one quiet pattern. The reader's exact mode depends on that: a
        // stored NaN with other bits fails its comparison.
        mantissa = 0xC000000000000000u;
        signExponent = sign | 0x7FFF;
    } else if (std::isinf(value)) {
        mantissa = 0x8000000000000000u;
        signExponent = sign | 0x7FFF;
    } else if (value == 0) {
        mantissa = 0;
        signExponent = sign;
    } else {
        // frexp yields [0.5, 1) while the format wants a leading 1, hence e - 1 below. For 1.0,
        // fraction is 0.5 and e is 1, so the mantissa is 2^63 and the exponent 16383. Subnormal
        // doubles are normalised too, and no finite double reaches the reserved exponents 0 and
        // 0x7FFF.
        int e = 0;
        const double fraction = std::frexp(std::fabs(value), &e);  // in [0.5, 1)
        // fraction * 2^64 is exact: a double has 53 significant bits.
        mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
        signExponent = static_cast<std::uint16_t>(sign | (e - 1 + 16383));
    }
}

[[noreturn]] void Malformed(const std::string& what, std::size_t offset)
{
    throw EReadError("Invalid form description: " + what + " at offset " + std::to_string(offset));
}

[[noreturn]] void Inexact(const std::string& what, std::size_t offset)
{
    // The same exception type as Malformed, so a caller can tell a well-formed but inexact stream
    // from a broken one only by the message.
    throw EReadError("Cannot keep every value exactly: " + what + " at offset " + std::to_string(offset));
}

// Good for one ReadRoot call, since the cursor and counters are not reset. FPos never passes
// FSize: each advance follows a check of the bytes left, and Left() would wrap around without
// that.
class TFormStreamReader {
public:
    TFormStreamReader(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>* offsets, bool exact,
                      TFormBinaries binaries, TFormSpanSink* spans = nullptr)
        : FData(data), FSize(data ? size : 0), FOffsets(offsets), FExact(exact), FBinaries(binaries), FSpans(spans) {}

    TFormObject ReadRoot()
    {
        // Compares as many signature bytes as there are, so short input that is already wrong is
        // reported as a bad signature, while a bare "TP" goes on to fail as truncated. The test
        // for zero also keeps a null FData out of memcmp.
        const std::size_t have = FSize < 4 ? FSize : 4;
        if (have != 0 && std::memcmp(FData, Signature, have) != 0)
            Malformed("bad signature (expected \"TPF0\")", 0);
        Need(4);
        FPos = 4;
        TFormObject root = ReadObject(1);
        // The root must use up the input exactly; trailing bytes are an error, not ignored.
        if (FPos != FSize)
            Malformed(std::to_string(Left()) + " unexpected bytes after the root object", FPos);
        return root;
    }

private:
    // Borrowed, not copied. In Referred mode the finished tree still points into it.
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
    // Null when the caller wants no offsets.
    std::vector<std::size_t>* FOffsets;
    bool FExact;
    TFormBinaries FBinaries;
    TFormSpanSink* FSpans;
    // Running totals for the whole stream; they never go down when a list or object ends.
    std::size_t FElements = 0, FObjects = 0;

    std::size_t Left() const { return FSize - FPos; }

    // Counted before the element is made, so that no bound is passed even for a moment.
    void CountElement(std::size_t at)
    {
        if (++FElements > MaxFormElements)
            Malformed("more than " + std::to_string(MaxFormElements) + " objects, properties, list values and set "
                      "elements", at);
    }

    // Called on entering an object, property or list value, before its contents are read, which
    // gives the depth-first order promised for the offsets. Set elements are counted but not
    // recorded here.
    void Item(std::size_t at)
    {
        if (FOffsets)
            FOffsets->push_back(at);
    }

    void Need(std::size_t n) const
    {
        if (n > Left())
            Malformed("unexpected end of data", FPos);
    }

    // at: where the length field began, so the message points at the bad count.
    void NeedLength(std::size_t n, const char* what, std::size_t at) const
    {
        if (n > Left())
            Malformed(std::string(what) + " of length " + std::to_string(n) + " runs past the end of data ("
                          + std::to_string(Left()) + " bytes left)", at);
    }

    // Looks without consuming. The loops over lists, sets, properties and children use it to spot
    // their zero terminator and then step over it themselves.
    std::uint8_t Peek() const
    {
        Need(1);
        return FData[FPos];
    }

    // Least significant byte first: 34 12 reads as 0x1234. The whole field is checked before the
    // cursor moves.
    std::uint64_t ReadLE(std::size_t bytes)
    {
        Need(bytes);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            v |= std::uint64_t(FData[FPos + i]) << (8 * i);
        FPos += bytes;
        return v;
    }

    std::string ReadUtf8Bytes(std::size_t length, const char* what)
    {
        // The caller must already have checked length against the bytes left, as the two string
        // readers do with NeedLength.
        std::string text(reinterpret_cast<const char*>(FData + FPos), length);
        // FPos still stands at the start of the text here, so adding bad gives the offset within
        // the whole stream.
        if (std::size_t bad = 0; !IsValidUtf8(text, &bad))
            Malformed(std::string("invalid UTF-8 in ") + what, FPos + bad);
        FPos += length;
        return text;
    }

    std::string ReadShortString(const char* what)
    {
        const std::size_t at = FPos;
        const std::size_t length = ReadLE(1);
        NeedLength(length, what, at);
        return ReadUtf8Bytes(length, what);
    }

    std::string ReadLongString(const char* what)
    {
        const std::size_t at = FPos;
        const std::size_t length = ReadLE(4);
        NeedLength(length, what, at);
        return ReadUtf8Bytes(length, what);
    }

    std::string ReadWideString()
    {
        const std::size_t at = FPos;
        const std::size_t count = ReadLE(4);
        // Dividing what is left avoids doubling an unchecked count. It also bounds the reserve
        // below by the size of the input.
        if (count > Left() / 2)
            Malformed("UTF-16 string of " + std::to_string(count) + " code units runs past the end of data ("
                          + std::to_string(Left()) + " bytes left)", at);
        std::string text;
        text.reserve(count);
        const std::size_t end = FPos + 2 * count;
        while (FPos < end) {
            const std::size_t unitAt = FPos;
            char32_t cp = static_cast<char32_t>(ReadLE(2));
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // At the end of the string the 0 falls outside the low surrogate range, so a lone
                // high surrogate in last place is refused instead of pairing with bytes that
                // follow the string.
                const char32_t low = FPos < end ? static_cast<char32_t>(ReadLE(2)) : 0;
                if (low < 0xDC00 || low > 0xDFFF)
                    Malformed("unpaired high surrogate in a UTF-16 string", unitAt);
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                Malformed("unpaired low surrogate in a UTF-16 string", unitAt);
            }
            AppendUtf8(text, cp);
        }
        return text;
    }

    // Tested before descending, so hostile or damaged nesting raises an error instead of
    // exhausting the stack.
    static void CheckDepth(int depth, std::size_t at)
    {
        if (depth > MaxFormNesting)
            Malformed("objects and lists nested deeper than " + std::to_string(MaxFormNesting) + " levels", at);
    }

    // depth is that of the enclosing object or list. Scalars do not add to it; a list checks and
    // passes on depth + 1.
    TFormValue ReadValue(int depth)
    {
        const std::size_t at = FPos;
        TFormValue v;
        const std::uint8_t type = static_cast<std::uint8_t>(ReadLE(1));
        v.Type = static_cast<TValueType>(type);
        switch (v.Type) {
        case TValueType::vaNull:
            Malformed("end-of-list marker where a value belongs", at);
        case TValueType::vaList:
            // An empty list also counts as a level, as it does in the writer.
            CheckDepth(depth + 1, at);
            while (Peek() != 0) {
                // Each value of the tree costs a hundred bytes or so, a stored one as little as
                // two: the longest list is bounded before it grows, not after.
                if (v.List.size() == MaxFormListItems)
                    Malformed("a list of more than " + std::to_string(MaxFormListItems) + " values", at);
                CountElement(FPos);
                Item(FPos);
                v.List.push_back(ReadValue(depth + 1));
            }
            // Steps over the zero byte that Peek found.
            ++FPos;
            break;
        // ReadLE returns unsigned bits, so the cast to the stored width restores the sign: FF
        // becomes -1, not 255.
        case TValueType::vaInt8: v.Int = static_cast<std::int8_t>(ReadLE(1)); break;
        case TValueType::vaInt16: v.Int = static_cast<std::int16_t>(ReadLE(2)); break;
        case TValueType::vaInt32: v.Int = static_cast<std::int32_t>(ReadLE(4)); break;
        case TValueType::vaInt64: v.Int = static_cast<std::int64_t>(ReadLE(8)); break;
        case TValueType::vaExtended: {
            // Checks both parts at once, so a truncated value is reported at its start and not
            // between mantissa and exponent.
            Need(10);
            const std::uint64_t mantissa = ReadLE(8);
            const auto signExponent = static_cast<std::uint16_t>(ReadLE(2));
            v.Float = DecodeExtended(mantissa, signExponent);
            // Exactness is judged by encoding the double again and comparing bits. This also
            // catches denormals, other infinity encodings and values beyond a double's range.
            std::uint64_t m2;
            std::uint16_t se2;
            EncodeExtended(v.Float, m2, se2);
            if (FExact && (m2 != mantissa || se2 != signExponent))
                Inexact("an extended value with more precision than a double holds, or an unusual NaN or "
                        "infinity,", at);
            break;
        }
        case TValueType::vaSingle: {
            const auto bits = static_cast<std::uint32_t>(ReadLE(4));
            v.Float = std::bit_cast<float>(bits);
            // Widening to double and narrowing back can change a NaN's bits, for instance by
            // quieting a signalling one; other singles survive the trip.
            if (FExact && std::bit_cast<std::uint32_t>(static_cast<float>(v.Float)) != bits)
                Inexact("a single NaN whose payload a double does not keep", at);
            break;
        }
        case TValueType::vaCurrency: {
            // Stored as a count of ten-thousandths: 12345 becomes 1.2345.
            const auto units = static_cast<std::int64_t>(ReadLE(8));
            v.Float = static_cast<double>(units) / 10000.0;
            // Rounding removes the error left by the division, so only a real loss of digits fails
            // the test. Counts near INT64_MAX come back as 2^63, which does not fit an int64 and
            // is therefore compared without a cast.
            const double back = std::round(v.Float * 10000.0);
            if (FExact && !(back == 9223372036854775808.0 ? units == INT64_MAX : static_cast<std::int64_t>(back) == units))
                Inexact("a currency value with more digits than a double holds", at);
            break;
        }
        // The bits of the double are taken over as they are, so exact mode has nothing to check.
        case TValueType::vaDate: v.Float = std::bit_cast<double>(ReadLE(8)); break;
        case TValueType::vaString: v.Text = ReadShortString("a string"); break;
        case TValueType::vaIdent: v.Text = ReadShortString("an identifier"); break;
        case TValueType::vaLString: v.Text = ReadLongString("a long string"); break;
        case TValueType::vaUTF8String: v.Text = ReadLongString("a UTF-8 string"); break;
        // Text is held as UTF-8 whatever the stored form; Type remembers which form to write back.
        case TValueType::vaWString: v.Text = ReadWideString(); break;
        // The type byte is the whole value; nothing follows it.
        case TValueType::vaFalse:
        case TValueType::vaTrue:
        case TValueType::vaNil:
            break;
        case TValueType::vaBinary: {
            const std::size_t lengthAt = FPos;
            const std::size_t length = ReadLE(4);
            NeedLength(length, "a binary value", lengthAt);
            // Referred stores only a pointer into the input, and the sink is told at once, in
            // stream order. Empty values are not announced.
            if (FBinaries == TFormBinaries::Referred) {
                v.Bytes = TFormBytes::Referring(FData + FPos, length);
                if (FSpans && length)
                    FSpans->Binary({FData + FPos, length});
            } else
                v.Bytes.assign(FData + FPos, FData + FPos + length);
            FPos += length;
            break;
        }
        case TValueType::vaSet:
            // A zero length byte is the terminator, so a set cannot hold an empty element. Items
            // are stored as bare short strings with no type byte.
            while (Peek() != 0) {
                if (v.Items.size() == MaxFormSetItems)
                    Malformed("a set of more than " + std::to_string(MaxFormSetItems) + " elements", at);
                CountElement(FPos);
                v.Items.push_back(ReadShortString("a set element"));
            }
            ++FPos;
            break;
        case TValueType::vaCollection:
            Malformed("collections are not supported", at);
        default:
            Malformed("unknown value type " + std::to_string(type), at);
        }
        return v;
    }

    // Reads one object and, by recursion, its children. The root is at depth 1, and a property's
    // value gets the object's own depth, so only child objects and lists use up nesting levels.
    TFormObject ReadObject(int depth)
    {
        const std::size_t at = FPos;
        CheckDepth(depth, at);
        if (++FObjects > MaxFormObjects)
            Malformed("more than " + std::to_string(MaxFormObjects) + " objects", at);
        CountElement(at);
        Item(at);
        TFormObject obj;
        // A first byte of 0xF0 or more is a flags prefix, otherwise it is already the class name's
        // length and must not be consumed here. For example, 0xF3 means flags 3: ffInherited and
        // ffChildPos.
        if (const std::uint8_t first = Peek(); (first & 0xF0) == 0xF0) {
            ++FPos;
            obj.Flags = first & 0x0F;
            if ((obj.Flags & ~(ffInherited | ffChildPos | ffInline)) != 0)
                Malformed("unknown filer flags " + std::to_string(obj.Flags), at);
            if ((obj.Flags & ffChildPos) != 0) {
                const std::size_t positionAt = FPos;
                // The position is stored as an ordinary typed value, so the general reader takes
                // it and the type is restricted afterwards. vaInt64 is refused because Position is
                // an int.
                const TFormValue position = ReadValue(depth);
                if (position.Type != TValueType::vaInt8 && position.Type != TValueType::vaInt16
                    && position.Type != TValueType::vaInt32)
                    Malformed("child position is not a 32-bit integer", positionAt);
                obj.Position = static_cast<int>(position.Int);
            }
        }
        const std::size_t classAt = FPos;
        obj.ClassName = ReadShortString("a class name");
        // An empty class name can be met only after a flags prefix or at the root; among children
        // a leading zero byte ends the list.
        if (obj.ClassName.empty())
            Malformed("empty class name", classAt);
        // The component name may be empty, unlike the class name.
        obj.Name = ReadShortString("a component name");
        while (Peek() != 0) {
            if (obj.Properties.size() == MaxFormProperties)
                Malformed("an object with more than " + std::to_string(MaxFormProperties) + " properties", FPos);
            CountElement(FPos);
            Item(FPos);
            TFormProperty property;
            property.Name = ReadShortString("a property name");
            property.Value = ReadValue(depth);
            obj.Properties.push_back(std::move(property));
        }
        // Two terminators in a row end an object without children: this one closes the properties,
        // the one below the children.
        ++FPos;
        while (Peek() != 0)
            obj.Children.push_back(ReadObject(depth + 1));
        ++FPos;
        return obj;
    }
};

// Appends to one buffer while walking the tree. It enforces what would make the output unreadable,
// but not the reader's limits on counts, so a tree beyond those is written and then refused on
// reading.
class TFormStreamWriter {
public:
    std::vector<std::uint8_t> Write(const TFormObject& root)
    {
        FOut.assign(std::begin(Signature), std::end(Signature));
        WriteObject(root, 1);
        // FOut is a member, so without the move it would be copied into the result. The next Write
        // starts with assign and so does not depend on what is left in it.
        return std::move(FOut);
    }

private:
    std::vector<std::uint8_t> FOut;
    std::string FWhere;  // names the object or property being written, for messages

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EFilerError("Cannot write form description: " + what + (FWhere.empty() ? "" : " (" + FWhere + ")"));
    }

    // The inverse of ReadLE; bits above the requested width are dropped, so callers check the
    // range first.
    void PutLE(std::uint64_t v, std::size_t bytes)
    {
        for (std::size_t i = 0; i < bytes; ++i)
            FOut.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    void PutBytes(std::string_view bytes) { FOut.insert(FOut.end(), bytes.begin(), bytes.end()); }

    void CheckUtf8(std::string_view text, const char* what) const
    {
        if (!IsValidUtf8(text))
            Fail(std::string(what) + " is not valid UTF-8");
    }

    // The limit is in bytes of UTF-8, not characters. It is tested before the length is cut to one
    // byte, which would otherwise wrap: 256 would be written as 0.
    void PutShortString(std::string_view text, const char* what, std::size_t maxLength = 255)
    {
        if (text.size() > maxLength)
            Fail(std::string(what) + " of " + std::to_string(text.size()) + " bytes is longer than "
                 + std::to_string(maxLength));
        CheckUtf8(text, what);
        FOut.push_back(static_cast<std::uint8_t>(text.size()));
        PutBytes(text);
    }

    void PutLength(std::size_t length, const char* what)
    {
        if (length > 0xFFFFFFFFu)
            Fail(std::string(what) + " is too long for a 32-bit length");
        PutLE(length, 4);
    }

    // Writes the type byte as well as the number. Negative values go out in two's complement,
    // which the reader's signed casts undo.
    void PutInt(std::int64_t v, TValueType type, std::int64_t min, std::int64_t max, std::size_t bytes)
    {
        if (v < min || v > max)
            Fail("integer " + std::to_string(v) + " does not fit its value type "
                 + std::to_string(static_cast<int>(type)));
        FOut.push_back(static_cast<std::uint8_t>(type));
        PutLE(static_cast<std::uint64_t>(v), bytes);
    }

    // Used for child positions, in the three widths ReadObject accepts there: 300 is written as
    // vaInt16 with bytes 2C 01.
    void PutSmallestInt(std::int64_t v)
    {
        if (v >= INT8_MIN && v <= INT8_MAX) PutInt(v, TValueType::vaInt8, INT8_MIN, INT8_MAX, 1);
        else if (v >= INT16_MIN && v <= INT16_MAX) PutInt(v, TValueType::vaInt16, INT16_MIN, INT16_MAX, 2);
        else PutInt(v, TValueType::vaInt32, INT32_MIN, INT32_MAX, 4);
    }

    void CheckDepth(int depth) const
    {
        if (depth > MaxFormNesting)
            Fail("objects and lists nested deeper than " + std::to_string(MaxFormNesting) + " levels");
    }

    void WriteValue(const TFormValue& v, int depth)
    {
        const auto type = static_cast<std::uint8_t>(v.Type);
        // This first switch refuses unstorable types and finishes the integers, whose type byte
        // PutInt writes itself. An integer type that fell through to the second switch would get
        // its type byte twice.
        switch (v.Type) {
        case TValueType::vaNull:
            Fail("a null value cannot be stored");
        case TValueType::vaInt8: PutInt(v.Int, v.Type, INT8_MIN, INT8_MAX, 1); return;
        case TValueType::vaInt16: PutInt(v.Int, v.Type, INT16_MIN, INT16_MAX, 2); return;
        case TValueType::vaInt32: PutInt(v.Int, v.Type, INT32_MIN, INT32_MAX, 4); return;
        case TValueType::vaInt64: PutInt(v.Int, v.Type, INT64_MIN, INT64_MAX, 8); return;
        case TValueType::vaCollection:
            Fail("collections are not supported");
        case TValueType::vaList:
        case TValueType::vaExtended:
        case TValueType::vaString:
        case TValueType::vaIdent:
        case TValueType::vaFalse:
        case TValueType::vaTrue:
        case TValueType::vaBinary:
        case TValueType::vaSet:
        case TValueType::vaLString:
        case TValueType::vaNil:
        case TValueType::vaSingle:
        case TValueType::vaCurrency:
        case TValueType::vaDate:
        case TValueType::vaWString:
        case TValueType::vaUTF8String:
            break;
        default:
            Fail("unknown value type " + std::to_string(type));
        }
        FOut.push_back(type);
        switch (v.Type) {
        case TValueType::vaList:
            CheckDepth(depth + 1);
            for (const TFormValue& item : v.List)
                WriteValue(item, depth + 1);
            FOut.push_back(0);
            break;
        case TValueType::vaExtended: {
            std::uint64_t mantissa;
            std::uint16_t signExponent;
            EncodeExtended(v.Float, mantissa, signExponent);
            PutLE(mantissa, 8);
            PutLE(signExponent, 2);
            break;
        }
        case TValueType::vaSingle:
            // Narrowing a finite double beyond the float range is undefined.
            if (std::isfinite(v.Float) && std::fabs(v.Float) > FLT_MAX)
                Fail("value " + std::to_string(v.Float) + " is out of range for a single");
            // Finite values are rounded to the nearest float here, so a double with more digits
            // than a single holds loses them silently.
            PutLE(std::bit_cast<std::uint32_t>(static_cast<float>(v.Float)), 4);
            break;
        case TValueType::vaCurrency: {
            // Rounds to whole ten-thousandths: 1.23456 is stored as 12346.
            const double scaled = std::round(v.Float * 10000.0);
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused as well.
            if (!(scaled >= -9223372036854775808.0 && scaled <= 9223372036854775808.0))
                Fail("value " + std::to_string(v.Float) + " is out of range for a currency");
            // 2^63 is where the largest stored currency lands once read as a double.
            const std::int64_t units = scaled == 9223372036854775808.0 ? INT64_MAX : static_cast<std::int64_t>(scaled);
            PutLE(static_cast<std::uint64_t>(units), 8);
            break;
        }
        case TValueType::vaDate: PutLE(std::bit_cast<std::uint64_t>(v.Float), 8); break;
        case TValueType::vaString: PutShortString(v.Text, "string"); break;
        case TValueType::vaIdent: PutShortString(v.Text, "identifier"); break;
        case TValueType::vaLString:
        case TValueType::vaUTF8String:
            // Also covers vaString-length texts: a short text may carry either long type, and the
            // type is kept as given.
            CheckUtf8(v.Text, "string");
            PutLength(v.Text.size(), "string");
            PutBytes(v.Text);
            break;
        case TValueType::vaWString: {
            // Must come before Utf16Length, which stops quietly at malformed text and would then
            // give too small a count.
            CheckUtf8(v.Text, "string");
            PutLength(Utf16Length(v.Text), "string");
            std::size_t i = 0;
            char32_t cp = 0;
            while (i < v.Text.size() && NextUtf8(v.Text, i, cp)) {
                if (cp >= 0x10000) {
                    // Splits the 20 bits above 0x10000: 0x1F600 leaves 0xF600, giving D83D and
                    // DE00. These are the two units that Utf16Length counted for it.
                    PutLE(0xD800 + ((cp - 0x10000) >> 10), 2);
                    PutLE(0xDC00 + ((cp - 0x10000) & 0x3FF), 2);
                } else {
                    PutLE(cp, 2);
                }
            }
            break;
        }
        case TValueType::vaBinary:
            PutLength(v.Bytes.size(), "binary value");
            // Works alike for owned and referred bytes; the latter need the input buffer to be
            // still alive.
            FOut.insert(FOut.end(), v.Bytes.begin(), v.Bytes.end());
            break;
        case TValueType::vaSet:
            for (const std::string& item : v.Items) {
                // An empty element would read back as the end of the set.
                if (item.empty())
                    Fail("empty set element");
                PutShortString(item, "set element");
            }
            FOut.push_back(0);
            break;
        default:
            break;
        }
    }

    void WriteObject(const TFormObject& obj, int depth)
    {
        // Set again at every object and property, so a failure names the innermost item reached.
        FWhere = "object " + obj.Name + ": " + obj.ClassName;
        CheckDepth(depth);
        if (obj.Flags != 0) {
            if ((obj.Flags & ~(ffInherited | ffChildPos | ffInline)) != 0)
                Fail("unknown filer flags " + std::to_string(obj.Flags));
            // The prefix is left out when there are no flags. Its high nibble is what lets the
            // reader tell it from a class name length.
            FOut.push_back(static_cast<std::uint8_t>(0xF0 | obj.Flags));
            if ((obj.Flags & ffChildPos) != 0)
                PutSmallestInt(obj.Position);
        }
        if (obj.ClassName.empty())
            Fail("empty class name");
        PutShortString(obj.ClassName, "class name", MaxClassNameLength);
        PutShortString(obj.Name, "component name");
        for (const TFormProperty& property : obj.Properties) {
            FWhere = "property " + property.Name + " of " + obj.Name;
            // A zero length would be read as the end of the property list.
            if (property.Name.empty())
                Fail("empty property name");
            PutShortString(property.Name, "property name");
            WriteValue(property.Value, depth);
        }
        FOut.push_back(0);
        for (const TFormObject& child : obj.Children)
            WriteObject(child, depth + 1);
        FOut.push_back(0);
    }
};

} // namespace

// Empty text is valid. badOffset is written only on failure, so callers must not read it after
// success.
bool IsValidUtf8(std::string_view text, std::size_t* badOffset)
{
    std::size_t i = 0;
    char32_t cp = 0;
    while (i < text.size()) {
        // Names, identifiers and most texts are plain ASCII: eight bytes at a time.
        while (text.size() - i >= 8) {
            // memcpy allows an unaligned start. Only the top bit of each byte is tested, so byte
            // order does not matter.
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080u)
                break;
            i += 8;
        }
        if (i == text.size())
            break;
        // Reached with fewer than eight bytes left or with a non-ASCII byte somewhere in the next
        // eight. ASCII before that byte is passed singly.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!NextUtf8(text, i, cp)) {
            if (badOffset)
                *badOffset = i;
            return false;
        }
    }
    return true;
}

bool IsAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Code points above U+FFFF count as two units. Malformed input ends the count early instead of
// failing, so validate the text first.
std::size_t Utf16Length(std::string_view utf8)
{
    std::size_t units = 0, i = 0;
    char32_t cp = 0;
    while (i < utf8.size() && NextUtf8(utf8, i, cp))
        units += cp >= 0x10000 ? 2 : 1;
    return units;
}

// Does no checking: surrogates or values above U+10FFFF would yield invalid UTF-8. ReadWideString
// rejects unpaired surrogates before calling. As an example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

TValueType TextValueType(std::string_view text, bool forceUnicode)
{
    // 255 bytes is the most a one-byte length can describe; one more needs the long form.
    if (!forceUnicode && IsAscii(text))
        return text.size() > 255 ? TValueType::vaLString : TValueType::vaString;
    // Compares sizes in bytes. A forced "abc" takes 3 against 6 and stays UTF-8, while a single
    // U+00E9 takes 2 either way, and ties go to UTF-16.
    return text.size() < 2 * Utf16Length(text) ? TValueType::vaUTF8String : TValueType::vaWString;
}

bool IsFontNameProperty(std::string_view name)
{
    // Folds ASCII letters only, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    auto endsWith = [&](std::string_view suffix) {
        if (name.size() < suffix.size())
            return false;
        for (std::size_t i = 0; i < suffix.size(); ++i)
            if (lower(name[name.size() - suffix.size() + i]) != lower(suffix[i]))
                return false;
        return true;
    };
    // "Font.Name" itself, or a nested font's ("Title.Font.Name"), not "MyFont.Name".
    return endsWith("font.name") && (name.size() == 9 || name[name.size() - 10] == '.');
}

TFormObject ReadFormStream(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>* offsets, bool exact,
                           TFormBinaries binaries)
{
    // Cleared first so that a reused vector holds only this stream's offsets. After an exception
    // it keeps those gathered up to the fault.
    if (offsets)
        offsets->clear();
    return TFormStreamReader(data, size, offsets, exact, binaries).ReadRoot();
}

TFormObject ReadFormStreamReferring(const std::uint8_t* data, std::size_t size, TFormSpanSink* binaries)
{
    // Exact mode is off, so real numbers a double cannot hold are rounded without an error. A null
    // sink is allowed and simply hears nothing.
    return TFormStreamReader(data, size, nullptr, false, TFormBinaries::Referred, binaries).ReadRoot();
}

std::vector<std::uint8_t> WriteFormStream(const TFormObject& root)
{
    return TFormStreamWriter().Write(root);
}

} // namespace qlx
