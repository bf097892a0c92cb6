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

// Starts `vortelle ARGS` in the background, waits until the shell test
// `started` holds (at most a minute; "$pid" names the program) and `settle`
// seconds more, sends it each of `signals` ("INT", "KILL") a tenth of a
// second apart (one that finds the program gone is not an error) and waits
// for it to end. exitCode is then the shell's: 128
// plus the signal when one ended the program.
inline ProgramRun runVortelleSignalled(const std::string& args, const std::string& started,
                                       double settle, const std::vector<std::string>& signals) {
    static int runCount = 0;
    const std::string stem = ::testing::TempDir() + "vortelle-signalled-" +
                             std::to_string(::getpid()) + "-" + std::to_string(++runCount);
    const std::string out = stem + ".out", err = stem + ".err", rc = stem + ".rc";
    std::string script = shellQuoted(VORTELLE_BINARY_DIR "/app/vortelle") + " " + args +
                         " </dev/null >" + shellQuoted(out) + " 2>" + shellQuoted(err) +
                         " & pid=$!; i=0; while [ $i -lt 600 ] && ! { " + started +
                         "; }; do sleep 0.1; i=$((i+1)); done; sleep " + std::to_string(settle) +
                         ";";
    for (const std::string& signal : signals)
        script += " kill -" + signal + " $pid 2>/dev/null; sleep 0.1;";
    script += " wait $pid; echo $? >" + shellQuoted(rc);
    ProgramRun run;
    if (std::system(("sh -c " + shellQuoted(script)).c_str()) == 0) {
        run.exitCode = std::atoi(readWholeFile(rc).c_str());
    }
    run.out = readWholeFile(out);
    run.err = readWholeFile(err);
    for (const std::string& file : {out, err, rc}) std::remove(file.c_str());
    return run;
}

}  // namespace vortelle::testing
