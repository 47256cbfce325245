#pragma once
// Runs one test of this test program again in a child pinned to the first processor it may use,
// with QLX_TEST_ONE_PROCESSOR set, so that the test can check what the library does there.
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The child's wait status, or -1 if it could not be started.
inline int RunTestOnOneProcessor(const cpu_set_t& allowed, const std::string& testName)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
        setenv("QLX_TEST_ONE_PROCESSOR", "1", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string filter = "--gtest_filter=" + testName;
        char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}
