// Build-time form-description compiler: readable source in, "TPF0" stream out.
//   formc <input.dfm> <output.bin> [--base-dir DIR] [--check [--classes FILE]]
//   formc --check <input.dfm> [--classes FILE] [--base-dir DIR]   checks only, writes nothing
//   formc --text <input.bin> <output.dfm>     the stream back as text, bitmaps inline
//   formc --dump <file.bin>
#include "formcheck.h"
#include "formstream.h"
#include "formtext.h"
#include "rtl.h"
#include "streams.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace qlx;

namespace fs = std::filesystem;

namespace {

// Only regular files, read without waiting on a FIFO or a device; the message says why not.
std::string ReadFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Whole or not at all: a failed run leaves whatever the output path held as it was.
void WriteFile(const std::string& path, std::string_view bytes)
{
    SaveFileBytes(path, bytes.data(), bytes.size());
}

int Usage()
{
    std::cerr << "usage: formc <input.dfm> <output.bin> [--base-dir DIR] [--check [--classes FILE]]\n"
                 "       formc --check <input.dfm> [--classes FILE] [--base-dir DIR]\n"
                 "       formc --text <input.bin> <output.dfm>\n"
                 "       formc --dump <file.bin>\n";
    return 2;
}

// What a failed command says, from inside its handler: a file that could not be opened or
// created is the tool's complaint, anything else is about the input. A syntax error already
// names its file and line.
int Failed(const std::string& input, const Exception& e)
{
    if (dynamic_cast<const EFOpenError*>(&e) || dynamic_cast<const EFCreateError*>(&e))
        std::cerr << "formc: " << e.Message() << "\n";
    else
        std::cerr << (dynamic_cast<const EFormSyntaxError*>(&e) ? "" : input + ": ") << e.Message() << "\n";
    return 1;
}

int Dump(const std::string& input)
{
    try {
        const std::string bytes = ReadFile(input);
        const TFormObject root = ReadFormStream(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::cout << DumpFormText(root);
    } catch (const Exception& e) {
        return Failed(input, e);
    }
    return 0;
}

// "offset N (Form1.Button1.Caption)": where item `item` of the tree begins in the input.
std::string Where(const TFormObject& root, const std::vector<std::size_t>& offsets, std::size_t item)
{
    std::string path;
    std::size_t index = 0;
    // The object path and property of the item, found by walking in the offsets' order.
    auto walkValue = [&](auto& self, const TFormValue& v) -> bool {
        for (const TFormValue& entry : v.List)
            if (index++ == item || self(self, entry))
                return true;
        return false;
    };
    auto walk = [&](auto& self, const TFormObject& obj, const std::string& prefix) -> bool {
        const std::string name = prefix + (obj.Name.empty() ? obj.ClassName : obj.Name);
        if (index++ == item) {
            path = name;
            return true;
        }
        for (const TFormProperty& property : obj.Properties)
            if (index++ == item || walkValue(walkValue, property.Value)) {
                path = name + "." + property.Name;
                return true;
            }
        for (const TFormObject& child : obj.Children)
            if (self(self, child, name + "."))
                return true;
        return false;
    };
    walk(walk, root, "");
    const std::size_t offset = item < offsets.size() ? offsets[item] : 0;
    return "offset " + std::to_string(offset) + (path.empty() ? "" : " (" + path + ")");
}

// Checked before the input is read: writing the output would replace it.
bool IsItsOwnOutput(const std::string& input, const std::string& output)
{
    if (!IsSameFile(input, output))
        return false;
    std::cerr << "formc: " << output << " is the input " << input << " itself; nothing read or written\n";
    return true;
}

int ToText(const std::string& input, const std::string& output)
{
    if (IsItsOwnOutput(input, output))
        return 1;
    try {
        const std::string bytes = ReadFile(input);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        std::vector<std::size_t> offsets;
        // Every value must come back from the text as it was read, or the conversion is refused
        // with the place in the input: the text is never the lesser copy.
        const TFormObject tree = ReadFormStream(data, bytes.size(), &offsets, true);
        if (const auto fault = FindTextFormFault(tree)) {
            std::cerr << input << ": " << Where(tree, offsets, fault->Item) << ": " << fault->Detail
                      << "; nothing written\n";
            return 1;
        }
        const std::string text = WriteFormText(tree);
        const TFormObject back = CompileFormText(text, input + " (as text)", ".");
        if (const auto item = FirstDifferentItem(tree, back)) {
            std::cerr << input << ": " << Where(tree, offsets, *item)
                      << ": the value does not come back from the text as it was; nothing written\n";
            return 1;
        }
        // Whatever else the text cannot say (how a value was stored) is refused at the item that
        // holds the first byte that would come back otherwise.
        const std::vector<std::uint8_t> again = WriteFormStream(back);
        const auto differs = std::mismatch(again.begin(), again.end(), data, data + bytes.size());
        if (differs.first != again.end() || differs.second != data + bytes.size()) {
            const std::size_t at = std::size_t(differs.second - data);
            const auto next = std::upper_bound(offsets.begin(), offsets.end(), at);
            const std::size_t item = next == offsets.begin() ? 0 : std::size_t(next - offsets.begin()) - 1;
            std::cerr << input << ": " << Where(tree, offsets, item) << ": stored in a way the text form does not give "
                      << "back (byte " << at << " would change); nothing written\n";
            return 1;
        }
        WriteFile(output, text);
    } catch (const Exception& e) {
        return Failed(input, e);
    }
    return 0;
}

struct TCheckOptions {
    bool Check = false;
    std::optional<std::string> Classes;
};

// The description against the classes it names; true when nothing is wrong. Notes say what
// could not be checked.
bool Checked(const std::string& input, const std::string& source, const fs::path& base, const TCheckOptions& check)
{
    TProgramClasses program;
    if (check.Classes)
        program.Read(ReadFile(*check.Classes), *check.Classes);
    const TFormCheck found = CheckFormText(source, input, base, program);
    for (const std::string& note : found.Notes)
        std::cerr << note << "\n";
    for (const std::string& error : found.Errors)
        std::cerr << error << "\n";
    return found.Errors.empty();
}

int Compile(const std::string& input, std::optional<std::string> output, std::optional<std::string> baseDir,
            const TCheckOptions& check)
{
    if (output && IsItsOwnOutput(input, *output))
        return 1;
    try {
        const std::string source = ReadFile(input);
        const fs::path base = baseDir ? fs::path(*baseDir) : fs::path(input).parent_path();
        if (check.Check && !Checked(input, source, base.empty() ? fs::path(".") : base, check))
            return 1;
        if (!output)
            return 0;
        const TFormObject root = CompileFormText(source, input, base.empty() ? fs::path(".") : base);
        const std::vector<std::uint8_t> stream = WriteFormStream(root);
        ReadFormStream(stream.data(), stream.size());  // the program must be able to read what we store
        WriteFile(*output, std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    } catch (const Exception& e) {
        return Failed(input, e);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--dump")
        return Dump(args[1]);
    if (!args.empty() && args[0] == "--text")
        return args.size() == 3 && !args[1].starts_with("--") && !args[2].starts_with("--") ? ToText(args[1], args[2])
                                                                                          : Usage();
    std::vector<std::string> positional;
    std::optional<std::string> baseDir;
    TCheckOptions check;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--base-dir") {
            if (i + 1 == args.size() || baseDir)
                return Usage();
            baseDir = args[++i];
        } else if (args[i] == "--check" && !check.Check) {
            check.Check = true;
        } else if (args[i] == "--classes") {
            if (i + 1 == args.size() || check.Classes)
                return Usage();
            check.Classes = args[++i];
        } else if (args[i].starts_with("--")) {
            return Usage();
        } else {
            positional.push_back(args[i]);
        }
    }
    if (check.Classes && !check.Check)
        return Usage();
    if (check.Check && positional.size() == 1)
        return Compile(positional[0], std::nullopt, baseDir, check);
    if (positional.size() != 2)
        return Usage();
    return Compile(positional[0], positional[1], baseDir, check);
}
