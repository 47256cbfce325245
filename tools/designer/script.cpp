/*
 * Reads the whole script into memory before the first command runs, then hands each line that is
 * neither blank nor a comment to the document's Execute. Echoes and results go to out, reasons for
 * failure to err.
 */
#include "script.h"
#include "streams.h"

namespace qlx {

int RunScript(TFormDocument& document, const String& scriptPath, std::FILE* out, std::FILE* err)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(scriptPath);
    } catch (const Exception& e) {
        std::fprintf(err, "qlx-designer: %s: %s\n", scriptPath.c_str(), e.Message().c_str());
        return 2;
    }
    const String text(bytes.begin(), bytes.end());
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == String::npos)
            end = text.size();
        String line = text.substr(start, end - start);
        // After a last line without a newline this is text.size() + 1, which still ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == String::npos || line.compare(first, 2, "//") == 0 || line[first] == '#')
            continue;
        try {
            const String result = document.Execute(line);
            std::fprintf(out, "%s: %s\n", line.c_str() + first, result.c_str());
        } catch (const Exception& e) {
            std::fprintf(out, "%s: failed\n", line.c_str() + first);
            // out is buffered, so without the flush the reason could show before the line it
            // belongs to.
            std::fflush(out);
            std::fprintf(err, "%s:%d: %s\n", scriptPath.c_str(), number, e.Message().c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace qlx
