// What the program says when a piece of its environment is missing: no display (a plain message,
// how to render offscreen, exit code 1 and no core dump) and no Korean font (one warning that
// names the font and the package that brings it). Each case runs the real program in a process
// of its own, with the environment changed only there.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

struct TRun {
    bool Exited = false;
    int ExitCode = -1;
    int Signal = 0;
    std::string Output; // standard output and error together
};

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs program with the environment changed as told ("NAME=value" sets, "-NAME" removes), its
// output collected; ended with SIGKILL after 30 s.
TRun RunProgram(const std::string& program, const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& c : changes)
            changed = changed || (c[0] == '-' ? c.substr(1) == name : c.substr(0, c.find('=')) == name);
        if (!changed)
            env.push_back(entry);
    }
    for (const auto& c : changes)
        if (c[0] != '-')
            env.push_back(c);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid;
    int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    TRun run;
    if (failed) {
        close(out[0]);
        run.Output = "cannot start " + program;
        return run;
    }
    double deadline = Now() + 30;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int left = int((deadline - Now()) * 1000);
        if (left <= 0) {
            kill(pid, SIGKILL);
            run.Output += "\n(killed after 30 s)";
            break;
        }
        if (poll(&p, 1, left) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.Output.append(buffer, std::size_t(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.Exited = WIFEXITED(status);
    run.ExitCode = run.Exited ? WEXITSTATUS(status) : -1;
    run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Environment, WithoutADisplayTheProgramSaysSoAndHowToRenderOffscreenAndEndsWithoutACoreDump)
{
    struct TCase { const char* What; std::vector<std::string> Changes; const char* Why; };
    const TCase cases[] = {
        {"nothing set", {"-DISPLAY", "-WAYLAND_DISPLAY", "-QT_QPA_PLATFORM"}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        // No server answers there: the connection fails inside Qt.
        {"a display nobody serves", {"DISPLAY=:9871", "-WAYLAND_DISPLAY", "-QT_QPA_PLATFORM"}, "the display \":9871\" cannot be opened"},
    };
    for (const auto& c : cases) {
        TRun run = RunProgram(PROJECT1_PATH, c.Changes);
        EXPECT_TRUE(run.Exited) << c.What << ": ended by signal " << run.Signal << "\n" << run.Output;
        EXPECT_EQ(run.ExitCode, 1) << c.What << "\n" << run.Output;
        EXPECT_TRUE(Contains(run.Output, "Project1: no display is available: " + std::string(c.Why) + ".")) << c.What << "\n" << run.Output;
        EXPECT_TRUE(Contains(run.Output, "QT_QPA_PLATFORM=offscreen")) << c.What << "\n" << run.Output;
        // The program is the user's, not this project's: no advice of its Makefile.
        EXPECT_FALSE(Contains(run.Output, "make run")) << c.What << "\n" << run.Output;
        EXPECT_FALSE(Contains(run.Output, "Reinstalling the application")) << c.What << "\n" << run.Output;
    }
}

TEST(Environment, WithoutTheKoreanFontOneWarningNamesItAndThePackage)
{
    // A font configuration with no fonts in it.
    char dir[] = "/tmp/qlx-nofonts.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string conf = std::string(dir) + "/fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><cachedir>"
                        << dir << "/cache</cachedir></fontconfig>\n";
    TRun without = RunProgram(EXIT_AFTER_CLOSE_PATH, {"QT_QPA_PLATFORM=offscreen", "FONTCONFIG_FILE=" + conf});
    TRun with = RunProgram(EXIT_AFTER_CLOSE_PATH, {"QT_QPA_PLATFORM=offscreen"});
    std::system(("rm -rf " + std::string(dir)).c_str());

    EXPECT_EQ(without.ExitCode, 0) << without.Output;
    const std::string warning = "warning: the Korean font 굴림 is not installed";
    EXPECT_TRUE(Contains(without.Output, warning)) << without.Output;
    EXPECT_TRUE(Contains(without.Output, "install the package fonts-baekmuk")) << without.Output;
    EXPECT_EQ(without.Output.find(warning), without.Output.rfind(warning)) << "said more than once:\n" << without.Output;
    EXPECT_EQ(with.ExitCode, 0) << with.Output;
    EXPECT_FALSE(Contains(with.Output, warning)) << "with the font installed:\n" << with.Output;
}

} // namespace
