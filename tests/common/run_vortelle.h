// Runs the built `vortelle` program as a user would, through the shell, and
// captures what it prints. Shared by the tests of every subcommand.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vortelle::testing {

struct ProgramRun {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single-quotes one argument for the shell.
inline std::string shellQuoted(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::string shellQuoted(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += " " + shellQuoted(arg);
    }
    return text;
}

// Runs `ENV vortelle ARGS` with `input` on standard input. ARGS and ENV are
// shell text (quote file names with shellQuoted); ENV holds assignments such
// as "NAME=value".
inline ProgramRun runVortelle(const std::string& args, const std::string& input = "",
                              const std::string& env = "") {
    static int runCount = 0;
    const std::string stem = ::testing::TempDir() + "vortelle-run-" + std::to_string(::getpid()) +
                             "-" + std::to_string(++runCount);
    const std::string in = stem + ".in", out = stem + ".out", err = stem + ".err";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command = env + " " + shellQuoted(VORTELLE_BINARY_DIR "/app/vortelle") + " " +
                                args + " <" + shellQuoted(in) + " >" + shellQuoted(out) + " 2>" +
                                shellQuoted(err);
    ProgramRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = readWholeFile(out);
    run.err = readWholeFile(err);
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

}  // namespace vortelle::testing
