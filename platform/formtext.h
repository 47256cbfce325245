// The readable form-description source: compiled into the tree that WriteFormStream stores,
// and printed back from a tree in the same syntax.
#pragma once

#include "formstream.h"
#include "rtl.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

// Message is "file:line:col: detail"; line and column count from 1, columns in characters.
class EFormSyntaxError : public Exception {
public:
    EFormSyntaxError(const std::string& file, int line, int column, const std::string& detail)
        : Exception(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + detail),
          Line(line), Column(column), Detail(detail) {}
    int Line, Column;
    std::string Detail;
};

// The most bytes a {file 'name'} block reads: four times the largest bitmap file the library
// reads, so that what a description names costs memory in proportion as the description does.
inline constexpr std::int64_t MaxFileBlockBytes = std::int64_t(256) << 20;

// What a {file 'name'} block holds: the file's byte count (4 bytes, little-endian), then the
// file; when sharper copies "name@2x.ext", "name@3x.ext", "name@4x.ext" lie beside it (as
// TBitmap::LoadFromFile finds them), the count and then the picture set of the file and them
// (docs/designdoc.md, "Picture data"). At most maxBytes after the count; raises EFilerError
// with the system's reason, naming a sharper copy that cannot be read.
std::vector<std::uint8_t> PictureFileBlock(const std::filesystem::path& file, std::int64_t maxBytes = MaxFileBlockBytes);

// Where each item of a compiled source stands, as byte offsets into it, for a tool that patches
// the source in place. Ends are one past the item's last byte.
struct TFormTextPropertySpan {
    std::size_t Name = 0, ValueBegin = 0, ValueEnd = 0;
};
struct TFormTextObjectSpan {
    std::size_t Keyword = 0;                 // "object", "inherited" or "inline"
    std::size_t NameBegin = 0, NameEnd = 0;  // the component's name (equal when it has none)
    std::size_t HeaderEnd = 0;               // past the class name or the child position
    std::size_t EndKeyword = 0, End = 0;     // the "end" that closes it
    std::vector<TFormTextPropertySpan> Properties;
    std::vector<TFormTextObjectSpan> Children;
};

// {file 'name'} blocks are read relative to baseDir; only regular files are read. With spans,
// receives where the tree's objects and properties stand in the source, in the tree's shape.
TFormObject CompileFormText(std::string_view source, const std::string& fileName, const std::filesystem::path& baseDir,
                            TFormTextObjectSpan* spans = nullptr);

// Line and column (from 1, in characters) of a byte offset of a description's source text, a
// leading byte order mark not counted: where a message about that byte points.
struct TSourcePlace {
    int Line = 1;
    int Column = 1;
};
TSourcePlace SourcePlaceOf(std::string_view source, std::size_t offset);

// One value as WriteFormText writes it after "Name = ", without the line break that ends it;
// lines it continues on start with indent and two spaces.
std::string FormValueText(const TFormValue& value, const std::string& indent = "");

// Binary blocks come out as hex; strings, integers and reals carry their stored type in a comment.
std::string DumpFormText(const TFormObject& root);

// The text form as a form designer writes it: no comments, binary blocks as lines of hex, a list
// closed on its last item. Compiling it gives the same tree again wherever the tree's texts and
// integers are stored the way the compiler stores them (as the compiler and the component
// writer do).
std::string WriteFormText(const TFormObject& root);

// The first item of the tree that the text form cannot give back exactly, counted in the order
// in which ReadFormStream lists offsets, and why: a real number that is not finite, an
// identifier that reads back as another value (True, nil, end, ...) or not at all, a name that
// is not an identifier, an object both inherited and inline, an integer or a text stored in
// another type than the compiler stores it in (a 1 in 32 bits, a short text as a long string).
// Empty when every item comes back.
struct TTextFormFault {
    std::size_t Item;
    std::string Detail;
};
std::optional<TTextFormFault> FindTextFormFault(const TFormObject& root);

// The first item, in the same order, where the trees hold different values: integers and texts
// compare by value whatever type stores them, real numbers bit for bit and with their type.
std::optional<std::size_t> FirstDifferentItem(const TFormObject& a, const TFormObject& b);

} // namespace qlx
