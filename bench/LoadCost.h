// What reading costs in memory, per byte of input: the largest fuzz seeds (pictures and form
// descriptions) and a few large pictures of each kind.
#pragma once

#include <string>

// Prints the table; false when an input was refused or a plain picture kept more than twice its
// size.
bool ReportLoadCost(const std::string& seedsDir);
