// Any bytes as a binary form description, through the stream reader alone. What it accepts
// must also survive the writer: writing, reading back and writing again gives the same bytes.
#include "FuzzSupport.h"
#include "formstream.h"

#include <cstdint>
#include <vector>

using namespace qlx;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ExpectCleanOutcome([&] {
        TFormObject tree = ReadFormStream(data, size);
        std::vector<std::uint8_t> first;
        try {
            first = WriteFormStream(tree);
        } catch (const EFilerError&) {
            return; // a tree the writer may refuse, e.g. an integer read as Int64 but small
        }
        TFormObject again = ReadFormStream(first.data(), first.size());
        if (WriteFormStream(again) != first)
            OracleFailure("writing what was read back does not give the same bytes");
    });
    return 0;
}
