// What the fuzz targets share: the rule that a rejected input ends in an Exception with a
// message, and a quiet stand-in for message boxes so that no input can block on a dialog.
#pragma once

#include "dialogs.h"
#include "rtl.h"

#include <cstdio>
#include <cstdlib>

using namespace qlx;

// Anything outside the Exception family escapes the targets on purpose: libFuzzer and the
// replay both count it as a failure.
// QLX_FUZZ_VERBOSE=1 prints each outcome, for sorting out what a saved input does.
template <class F>
void ExpectCleanOutcome(F&& body)
{
    static const bool verbose = std::getenv("QLX_FUZZ_VERBOSE") != nullptr;
    try {
        body();
        if (verbose)
            std::fprintf(stderr, "  accepted\n");
    } catch (const Exception& e) {
        if (e.Message().empty()) {
            std::fprintf(stderr, "an input was rejected with an empty message\n");
            std::abort();
        }
        if (verbose)
            std::fprintf(stderr, "  rejected: %s\n", e.Message().c_str());
    }
}

// A finding the sanitizers cannot see: a broken invariant of the target's own oracle.
[[noreturn]] inline void OracleFailure(const char* what)
{
    std::fprintf(stderr, "oracle failure: %s\n", what);
    std::abort();
}

inline void QuietMessageBoxes()
{
    SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDOK; });
}
