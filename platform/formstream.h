// The binary form-description stream ("TPF0"): a plain tree of objects and their stored
// properties, read and written without knowing any component class. Applying the tree to
// real components is a separate stage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

enum class TValueType : std::uint8_t {
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6,
    vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13,
    vaCollection = 14, vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19,
    vaUTF8String = 20 };

// A binary value's bytes: its own, or, in a tree read with TFormBinaries::Referred, the input's
// own bytes, which must then outlive the tree. A copy always owns its bytes, so that a value
// taken out of such a tree is safe to keep; a move keeps what it refers to.
class TFormBytes {
public:
    using value_type = std::uint8_t;
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    TFormBytes() = default;
    TFormBytes(std::vector<std::uint8_t> bytes) : FOwn(std::move(bytes)) {}
    TFormBytes(const TFormBytes& other) : FOwn(other.begin(), other.end()) {}
    TFormBytes(TFormBytes&& other) noexcept = default;
    TFormBytes& operator=(const TFormBytes& other)
    {
        if (this != &other)
            *this = TFormBytes(other);
        return *this;
    }
    TFormBytes& operator=(TFormBytes&& other) noexcept = default;
    TFormBytes& operator=(std::vector<std::uint8_t> bytes)
    {
        FOwn = std::move(bytes);
        FAt = nullptr;
        FSize = 0;
        return *this;
    }
    static TFormBytes Referring(const std::uint8_t* data, std::size_t size)
    {
        TFormBytes b;
        b.FAt = size ? data : nullptr;
        b.FSize = size;
        return b;
    }

    const std::uint8_t* data() const { return FAt ? FAt : FOwn.data(); }
    std::size_t size() const { return FAt ? FSize : FOwn.size(); }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    // Whether the bytes are the input's, not the value's own.
    bool Refers() const { return FAt != nullptr; }
    std::vector<std::uint8_t> ToVector() const { return {begin(), end()}; }
    void assign(const std::uint8_t* from, const std::uint8_t* to) { *this = std::vector<std::uint8_t>(from, to); }
    void clear() { *this = std::vector<std::uint8_t>(); }

    friend bool operator==(const TFormBytes& a, const TFormBytes& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const TFormBytes& a, const std::vector<std::uint8_t>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::vector<std::uint8_t> FOwn;
    const std::uint8_t* FAt = nullptr;
    std::size_t FSize = 0;
};

struct TFormValue {
    TValueType Type = TValueType::vaNull;
    std::int64_t Int = 0;                 // vaInt8/16/32/64
    double Float = 0;                     // vaExtended/vaSingle/vaCurrency/vaDate
    std::string Text;                     // vaString/vaLString/vaWString/vaUTF8String/vaIdent, always as UTF-8
    std::vector<std::string> Items;       // vaSet element names
    TFormBytes Bytes;                     // vaBinary
    std::vector<TFormValue> List;         // vaList items
};

// Name may be dotted: "Font.Height", "Glyph.Data", "Lines.Strings".
struct TFormProperty { std::string Name; TFormValue Value; };

enum : std::uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

struct TFormObject {
    std::uint8_t Flags = 0;               // filer flags prefix (0 = none)
    int Position = 0;                     // only when ffChildPos
    std::string ClassName, Name;
    std::vector<TFormProperty> Properties;  // in stored order
    std::vector<TFormObject> Children;      // in stored order
};

// Objects and lists together may nest no deeper than this; it bounds the reader's recursion.
inline constexpr int MaxFormNesting = 64;
// The most values one list holds: as many as a memo has lines (MaxMemoLines), the longest list
// any property takes.
inline constexpr std::size_t MaxFormListItems = 100000;

// Every count the tree keeps is bounded, so that reading costs memory in proportion to the
// input and at most about 100 MB besides (docs/robustness.md): an element of the tree costs
// 130 to 160 bytes, three times that while its vector grows, and a stored one as little as 2.
// Properties of one object: no class publishes nearly as many, nested ones counted.
inline constexpr std::size_t MaxFormProperties = 10000;
// Elements of one set: a set type has at most 256.
inline constexpr std::size_t MaxFormSetItems = 256;
// Objects of one description, the root among them: as many components as the reader creates
// (100,000) and the root. Objects count among the elements too, which bound the tree's memory.
inline constexpr std::size_t MaxFormObjects = 100001;
// Objects, properties, list values and set elements of one description together.
inline constexpr std::size_t MaxFormElements = 250000;

// Raises EReadError, naming the fault and its byte offset, on anything malformed or past a
// bound above. With offsets, receives where each item of the tree begins, in this order: an
// object, then each of its properties (where the name begins) followed by the values of its
// list, depth first, then its children in the same way. Exact refuses, with its offset, a real
// number the tree cannot hold bit for bit (an extended or currency beyond a double's precision,
// a NaN's payload): what a converter needs that must give back what it read.
// Referred: the tree's binary values refer to the input's bytes instead of copying them, for a
// reader that is done with the tree before the input goes.
enum class TFormBinaries { Copied, Referred };
TFormObject ReadFormStream(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>* offsets = nullptr,
                           bool exact = false, TFormBinaries binaries = TFormBinaries::Copied);
// The same, Referred, telling binaries where each binary value's bytes lie in the input as the
// parser meets them, in their order.
struct TFormSpan {
    const std::uint8_t* At;
    std::size_t Size;
};
class TFormSpanSink {
public:
    virtual void Binary(const TFormSpan& span) = 0;
protected:
    ~TFormSpanSink() = default;
};
TFormObject ReadFormStreamReferring(const std::uint8_t* data, std::size_t size, TFormSpanSink* binaries);

// Raises EFilerError for a tree that the format cannot hold (a name too long for a short
// string, an integer outside its type's range, text that is not UTF-8, ...).
std::vector<std::uint8_t> WriteFormStream(const TFormObject& root);

// Text helpers shared with the description compiler.

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). On failure
// *badOffset, when given, receives the offset of the first offending byte.
bool IsValidUtf8(std::string_view text, std::size_t* badOffset = nullptr);
bool IsAscii(std::string_view text);
// Code units of the UTF-16 form of valid UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);
void AppendUtf8(std::string& out, char32_t codePoint);

// How a text is stored, by the compiler and the component writer alike: 8-bit when it may be,
// else the shorter of UTF-8 and UTF-16.
TValueType TextValueType(std::string_view text, bool forceUnicode);
// Font names are always stored as Unicode.
bool IsFontNameProperty(std::string_view propertyName);

} // namespace qlx
