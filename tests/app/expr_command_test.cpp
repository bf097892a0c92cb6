// `vortelle expr` as a user runs it: output format, standard input, run
// counts, and the exit codes of failed compiles and bad options; and
// `vortelle check` on a preset whose programs would run without end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"

namespace vortelle {
namespace {

using Outcome = testing::ProgramRun;

// Runs `vortelle ARGS` through the shell, with `input` on standard input.
Outcome vortelle(const std::string& args, const std::string& input = "") {
    return testing::runVortelle(args, input);
}

TEST(ExprCommand, PrintsEveryVariableInTableOrder) {
    const Outcome run = vortelle("expr 'x = 1; y = x + 0.1; big = 1.e20; z = 0/0 + 1'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "x = 1\ny = 1.1000000000000001\nbig = 1e+20\nz = 0\n");
    EXPECT_EQ(run.err, "");
}

TEST(ExprCommand, ReadsStandardInputAndRunsNTimes) {
    const Outcome piped = vortelle("expr --runs 3", "n += 1;\nm = n * 2\n");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "n = 3\nm = 6\n");

    for (const char* backend : {"interp", "native"}) {
        const Outcome none =
            vortelle(std::string("expr --backend ") + backend + " --runs 0 'n += 1'");
        EXPECT_EQ(none.exitCode, 0) << none.err;
        EXPECT_EQ(none.out, "n = 0\n");
    }
    const Outcome empty = vortelle("expr ';'");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
}

TEST(ExprCommand, AFailedCompileReportsOnStandardErrorWithExitCode1) {
    const Outcome run = vortelle("expr", "x = 1;\ny = 2 3\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Around line 2 'y = 2 3'"), std::string::npos) << run.err;
}

TEST(ExprCommand, OptionsAndUsage) {
    const Outcome help = vortelle("expr --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: vortelle expr"), std::string::npos);

    for (const char* args :
         {"expr --bogus 'x = 1'", "expr --backend gpu 'x = 1'", "expr --runs -1 'x = 1'",
          "expr --runs many 'x = 1'", "expr --runs", "expr 'x = 1' 'y = 2'"}) {
        const Outcome bad = vortelle(args);
        EXPECT_EQ(bad.exitCode, 2) << args;
        EXPECT_EQ(bad.out, "") << args;
        EXPECT_NE(bad.err.find("vortelle expr:"), std::string::npos) << args;
    }
}

// Init programs run while a preset loads, so nested loops in a downloaded
// preset must end within the run's budget instead of freezing the check.
TEST(ExprCommand, CheckFinishesAPresetWithNestedHugeLoops) {
    const testing::TempFolder folder("expr");
    const std::string path = folder.file("nested_loops.vort");
    std::ofstream(path, std::ios::binary)
        << "per_frame_init_1=x = loop(10000000, loop(10000000, x = x + 1));\n";
    const Outcome run = vortelle("check --no-shaders " + path);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

}  // namespace
}  // namespace vortelle
