// The process's own memory figures, as the kernel reports them; for the tests and the bench
// that bound what reading costs.
#pragma once

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

// A kilobyte field of /proc/self/status ("VmRSS:", "VmHWM:"), 0 when it is missing.
inline std::size_t StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stoul(line.substr(std::strlen(field)));
    return 0;
}
