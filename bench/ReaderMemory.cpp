// The form reader's memory on crafted worst cases: for each, binary and as text, the most
// memory reading it adds at any moment (the peak resident size of a child process that only
// reads it), per input byte, against the bound of docs/robustness.md: 10 times the input plus
// 100 MB. Exits 1 when a case misses it.
//   readermemory
#include "formstream.h"
#include "formtext.h"
#include "ProcStatus.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qlx;

namespace {

std::string Short(std::string_view s) { return char(s.size()) + std::string(s); }
const std::string End(1, '\0');

std::string Repeat(std::size_t count, const std::string& item)
{
    std::string s;
    s.reserve(count * item.size());
    for (std::size_t i = 0; i < count; ++i)
        s += item;
    return s;
}

// Binary: the root TForm1 Form1 with these properties and children.
std::string Stream(const std::string& properties, const std::string& children = "")
{
    return "TPF0" + Short("TForm1") + Short("Form1") + properties + End + children + End;
}

std::string Text(const std::string& body) { return "object Form1: TForm1\n" + body + "end\n"; }

struct TCase {
    std::string Label;
    std::string Input;
    bool IsText;
};

std::vector<TCase> Cases()
{
    const std::string boolean = Short("A") + "\x09";
    const std::string label = "\x06TLabel" + Short("L");
    const std::string fullObject = label + Repeat(MaxFormProperties, boolean) + End + End;
    // Lists of one-byte values: the most elements per byte a stream can hold.
    const std::string list = Short("L") + "\x01" + Repeat(MaxFormListItems, "\x09") + End;
    const std::string lastList = Short("M") + "\x01" + Repeat(MaxFormElements - 2 * MaxFormListItems - 10, "\x09") + End;
    const std::string set = Short("S") + "\x0B" + Repeat(MaxFormSetItems, Short("a")) + End;
    std::vector<TCase> cases = {
        {"10 M one-byte Booleans (refused)", Stream(Repeat(10'000'000, boolean)), false},
        {"a set of 10 M elements (refused)", Stream(Short("S") + "\x0B" + Repeat(10'000'000, Short("a")) + End), false},
        {"objects at the property bound", Stream("", Repeat(MaxFormElements / (MaxFormProperties + 1), fullObject)), false},
        {"lists of one-byte values, all elements", Stream(list + list + lastList), false},
        {"full sets, all elements", Stream(Repeat(MaxFormElements / (MaxFormSetItems + 1) - 1, set)), false},
        {"the most objects", Stream("", Repeat(MaxFormObjects - 1, label + End + End)), false},
        {"UTF-16 texts of 3-byte characters", Stream(Repeat(64, Short("W") + "\x12" + std::string("\x00\x00\x08\x00", 4)
                                                                + Repeat(0x80000, std::string("\x00\xAC", 2)))), false},
        {"10 M Booleans as text (refused)", Text(Repeat(10'000'000, "A=True\n")), true},
        {"objects at the property bound as text", Text(Repeat(MaxFormElements / (MaxFormProperties + 1),
                                                              "object L: TLabel\n" + Repeat(MaxFormProperties, "A=1\n") + "end\n")), true},
        {"lists of one-byte values as text", Text("L=(" + Repeat(MaxFormListItems, "1 ") + ")\nM=(" + Repeat(MaxFormListItems, "1 ")
                                                  + ")\nN=(" + Repeat(MaxFormElements - 2 * MaxFormListItems - 10, "1 ") + ")\n"), true},
        {"full sets as text", Text(Repeat(MaxFormElements / (MaxFormSetItems + 1) - 1, "S=[a" + Repeat(MaxFormSetItems - 1, ",a") + "]\n")), true},
    };
    return cases;
}

// In a process of its own, so that nothing freed before is reused: the input is made, the heap
// given back and the peak reset, and then only the reading raises it.
void MeasureInChild(const TCase& c)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t base = StatusKilobytes("VmRSS:");
    const char* outcome = "read";
    try {
        if (c.IsText)
            CompileFormText(c.Input, "crafted.dfm", "/nonexistent");
        else
            ReadFormStream(reinterpret_cast<const std::uint8_t*>(c.Input.data()), c.Input.size());
    } catch (const Exception&) {
        outcome = "refused";
    }
    const std::size_t peakKb = StatusKilobytes("VmHWM:");
    const double peak = peakKb > base ? double(peakKb - base) * 1024 : 0;
    const bool met = peak <= 10.0 * double(c.Input.size()) + 100e6;
    std::printf("  %-44s %10zu %9s %10.1f %8.1f  %s\n", c.Label.c_str(), c.Input.size(), outcome, peak / 1e6,
                peak / double(c.Input.size()), met ? "met" : "MISSED");
    std::fflush(stdout);
    _exit(met ? 0 : 1);
}

} // namespace

int main()
{
    std::printf("\nForm reader memory on crafted worst cases: the most reading adds at once (peak resident),\n"
                "per input byte, against the bound 10 x input + 100 MB\n");
    std::printf("  %-44s %10s %9s %10s %8s  %s\n", "input", "bytes", "outcome", "peak MB", "B/byte", "bound");
    bool ok = true;
    std::fflush(stdout);
    const std::size_t count = Cases().size();
    for (std::size_t i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0)
            MeasureInChild(Cases()[i]);
        int status = 0;
        waitpid(child, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok ? 0 : 1;
}
