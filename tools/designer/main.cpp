// qlx-designer: the form designer. Headless, it runs a command script on a description:
//
//   qlx-designer FILE.dfm --script SCRIPT
//
// Otherwise it opens its window on the description (a new form without one), and with --record
// appends every command that the window ran to RECORD, a script that replays the session; with
// --state, STATE holds after every change the text that a save would write:
//
//   qlx-designer [FILE.dfm] [--record RECORD] [--state STATE]
//
// Exit codes: 0 every command succeeded, 2 a command failed (its line and reason on stderr,
// nothing after it run) or the command line is wrong, 1 the description could not be opened.
#include "designdoc.h"
#include "QLXImageButton.h"
#include "script.h"
#include "streams.h"
#include "window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qlx;

namespace {
const char* const Usage = "usage: qlx-designer FILE.dfm --script SCRIPT\n"
                          "       qlx-designer [FILE.dfm] [--record RECORD] [--state STATE]\n";

// The window's command line: at most one file, one --record and one --state, nothing else.
bool WindowArguments(int argc, char** argv, std::string& file, std::string& record, std::string& state)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc && record.empty())
            record = argv[++i];
        else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc && state.empty())
            state = argv[++i];
        else if (argv[i][0] != '-' && file.empty())
            file = argv[i];
        else
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[2], "--script") != 0) {
        std::string file, record, state;
        if (!WindowArguments(argc, argv, file, record, state)) {
            std::fputs(Usage, stderr);
            return 2;
        }
        // Each output is written over from the start: one that is the description, or the other
        // output, would lose what it held.
        std::string clash;
        if (!file.empty() && !record.empty() && IsSameFile(record, file))
            clash = "--record " + record + " is the description " + file;
        else if (!file.empty() && !state.empty() && IsSameFile(state, file))
            clash = "--state " + state + " is the description " + file;
        else if (!record.empty() && !state.empty() && IsSameFile(record, state))
            clash = "--record " + record + " is the --state file " + state;
        if (!clash.empty()) {
            std::fprintf(stderr, "qlx-designer: %s itself; nothing read or written\n", clash.c_str());
            return 2;
        }
        return RunDesignerWindow(argc, argv, file, record, state);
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
