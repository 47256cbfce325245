// qlx-designer: the form designer. Headless, it runs a command script on a description:
//
//   qlx-designer FILE.dfm --script SCRIPT
//
// Exit codes: 0 every command succeeded, 2 a command failed (its line and reason on stderr,
// nothing after it run) or the command line is wrong, 1 the description could not be opened.
#include "designdoc.h"
#include "QLXImageButton.h"
#include "script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qlx;

namespace {
const char* const Usage = "usage: qlx-designer FILE.dfm --script SCRIPT\n";
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[2], "--script") != 0) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // A script needs no display, even where there is one.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    try {
        CollectPalette({&qlx::Register});
        auto document = TFormDocument::Open(argv[1]);
        return RunScript(*document, argv[3], stdout, stderr);
    } catch (const Exception& e) {
        std::fprintf(stderr, "qlx-designer: %s\n", e.Message().c_str());
        return 1;
    }
}
