// Any bytes as a form description, binary when they begin with "TPF0" and text otherwise, sent
// round through the other form as formc sends it. Binary: what the text form cannot give back
// must be refused before any text is made (with an offset in the input); what is not refused
// must come back value for value. Text: what compiles must, after one trip through the binary
// form and back, give the same binary bytes again.
#include "FuzzSupport.h"
#include "formstream.h"
#include "formtext.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace qlx;

namespace {

void BinaryRoundTrip(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::size_t> offsets;
    const TFormObject tree = ReadFormStream(data, size, &offsets, true);
    if (FindTextFormFault(tree))
        return;
    std::string text;
    try {
        text = WriteFormText(tree);
    } catch (const Exception&) {
        OracleFailure("the text writer refused a tree the check let through");
    }
    TFormObject back;
    try {
        back = CompileFormText(text, "round-trip", "/nonexistent");
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        OracleFailure("the text made from a stream does not compile");
    }
    if (FirstDifferentItem(tree, back))
        OracleFailure("a value does not come back from the text as it was");
    const std::vector<std::uint8_t> again = WriteFormStream(back);
    if (FirstDifferentItem(tree, ReadFormStream(again.data(), again.size())))
        OracleFailure("a value does not come back from the stream compiled from the text");
}

void TextRoundTrip(const std::uint8_t* data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    // No {file} block may reach a file: the base folder does not exist.
    const TFormObject tree = CompileFormText(source, "fuzz.dfm", "/nonexistent");
    std::vector<std::uint8_t> first;
    try {
        first = WriteFormStream(tree);
    } catch (const EFilerError&) {
        return; // a tree the stream cannot hold, refused with a message
    }
    const TFormObject read = ReadFormStream(first.data(), first.size());
    if (FindTextFormFault(read))
        OracleFailure("a stream compiled from text holds what text cannot");
    const std::string text = WriteFormText(read);
    const TFormObject back = CompileFormText(text, "fuzz (again).dfm", "/nonexistent");
    // A currency beyond a double's digits may drift by a unit; the exact reader refuses it.
    try {
        ReadFormStream(first.data(), first.size(), nullptr, true);
    } catch (const EReadError&) {
        return;
    }
    if (WriteFormStream(back) != first)
        OracleFailure("text compiled, read back, written as text and compiled again gives other bytes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ExpectCleanOutcome([&] {
        if (size >= 4 && std::memcmp(data, "TPF0", 4) == 0)
            BinaryRoundTrip(data, size);
        else
            TextRoundTrip(data, size);
    });
    return 0;
}
