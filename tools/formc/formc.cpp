// Build-time form-description compiler: readable source in, "TPF0" stream out.
//   formc <input.dfm> <output.bin> [--base-dir DIR]
//   formc --text <input.bin> <output.dfm>     the stream back as text, bitmaps inline
//   formc --dump <file.bin>
#include "formstream.h"
#include "formtext.h"
#include "rtl.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Through a temporary and a rename, so that a failed run never leaves a partial output.
bool WriteFileAtomically(const fs::path& path, std::string_view bytes)
{
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

int Usage()
{
    std::cerr << "usage: formc <input.dfm> <output.bin> [--base-dir DIR]\n"
                 "       formc --text <input.bin> <output.dfm>\n"
                 "       formc --dump <file.bin>\n";
    return 2;
}

int Dump(const std::string& input)
{
    const auto bytes = ReadFile(input);
    if (!bytes) {
        std::cerr << "formc: cannot read '" << input << "'\n";
        return 1;
    }
    try {
        const TFormObject root = ReadFormStream(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        std::cout << DumpFormText(root);
    } catch (const Exception& e) {
        std::cerr << input << ": " << e.Message() << "\n";
        return 1;
    }
    return 0;
}

int ToText(const std::string& input, const std::string& output)
{
    const auto bytes = ReadFile(input);
    if (!bytes) {
        std::cerr << "formc: cannot read '" << input << "'\n";
        return 1;
    }
    try {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
        const std::string text = WriteFormText(ReadFormStream(data, bytes->size()));
        // The text keeps values, not how each was stored: say so when that loses a byte.
        const std::vector<std::uint8_t> again = WriteFormStream(CompileFormText(text, output, "."));
        if (again != std::vector<std::uint8_t>(data, data + bytes->size()))
            std::cerr << "formc: note: " << input << " stores some texts or integers otherwise than the compiler "
                         "does; compiling the text gives a stream of the same values in other bytes\n";
        if (!WriteFileAtomically(output, text)) {
            std::cerr << "formc: cannot write '" << output << "'\n";
            return 1;
        }
    } catch (const Exception& e) {
        std::cerr << input << ": " << e.Message() << "\n";
        std::error_code ec;
        fs::remove(output, ec);
        return 1;
    }
    return 0;
}

int Compile(const std::string& input, const std::string& output, std::optional<std::string> baseDir)
{
    const auto source = ReadFile(input);
    if (!source) {
        std::cerr << "formc: cannot read '" << input << "'\n";
        return 1;
    }
    try {
        const fs::path base = baseDir ? fs::path(*baseDir) : fs::path(input).parent_path();
        const TFormObject root = CompileFormText(*source, input, base.empty() ? fs::path(".") : base);
        const std::vector<std::uint8_t> stream = WriteFormStream(root);
        ReadFormStream(stream.data(), stream.size());  // the program must be able to read what we store
        if (!WriteFileAtomically(output, std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()))) {
            std::cerr << "formc: cannot write '" << output << "'\n";
            return 1;
        }
    } catch (const Exception& e) {
        std::cerr << (dynamic_cast<const EFormSyntaxError*>(&e) ? "" : input + ": ") << e.Message() << "\n";
        // A stale output from an earlier run must not pass for the result of this one.
        std::error_code ec;
        fs::remove(output, ec);
        return 1;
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
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--base-dir") {
            if (i + 1 == args.size() || baseDir)
                return Usage();
            baseDir = args[++i];
        } else if (args[i].starts_with("--")) {
            return Usage();
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2)
        return Usage();
    return Compile(positional[0], positional[1], baseDir);
}
