// `vortelle presets`: the printed list, and the errors for folders that cannot
// be listed. Runs the built program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"

namespace {

// Runs `vortelle presets` on a small folder built afresh for each test and checks the printed text
// and the exit code. SetUp fills the folder through write(), run() starts the program and joins
// both output streams, and the tests judge the Result. An exact match of the list therefore leaves
// no room for stray error text after it.
struct Result {
    int exitCode = -1;
    std::string out;
};

// Runs the program with arguments already quoted for the shell; stderr goes
// into the output after stdout.
Result run(const std::string& arguments) {
    const vortelle::testing::ProgramRun run =
        vortelle::testing::runVortelle("presets " + arguments);
    return {run.exitCode, run.out + run.err};
}

class PresetsCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.makeFolder("sub");
        write("b.vort", "[preset00]\nfRating=1.5\n");
        write("A.vort",
              "VORTELLE_PRESET_VERSION=201\nPSVERSION_WARP=2\n[preset00]\nfRating=4.25\n");
        write("a b.vort", "no rating here\n");
        // Covers two rules at once: the extension matches in either case, and a rating of 9 is
        // printed as 5.00.
        write("ab.VORT", "[preset00]\nfRating=9\n");
        // This preset and the text file below it must stay out of the list.
        write("ps5.vort", "VORTELLE_PRESET_VERSION=200\nPSVERSION=5\n");
        write("notes.txt", "not listed\n");
    }
    void write(const std::string& name, const std::string& text) { folder_.write(name, text); }
    vortelle::testing::TempFolder folder_{"presets-command"};
};

TEST_F(PresetsCommand, PrintsTheSortedListWithRatings) {
    const Result result = run("'" + folder_.root().string() + "'");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // Folders precede presets, and a preset without a rating counts as 3.00. ab.VORT stands before
    // "a b.vort", which a plain byte comparison would turn round.
    EXPECT_EQ(result.out,
              "0.00\t*..\n"
              "0.00\t*sub\n"
              "4.25\tA.vort\n"
              "5.00\tab.VORT\n"
              "3.00\ta b.vort\n"
              "1.50\tb.vort\n");
}

TEST_F(PresetsCommand, FolderThatCannotBeListedIsAnError) {
    const std::string missing = folder_.file("missing");
    Result result = run("'" + missing + "'");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find(missing), std::string::npos) << result.out;

    // This path exists but is a file, so opening it as a folder has to fail too.
    result = run("'" + folder_.file("b.vort") + "'");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("b.vort"), std::string::npos) << result.out;
}

TEST_F(PresetsCommand, HelpAndUsageErrors) {
    Result result = run("--help");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("usage: vortelle presets"), std::string::npos);
    // Usage errors give 2, apart from the 1 of a folder that cannot be read.
    EXPECT_EQ(run("--frobnicate").exitCode, 2);
    EXPECT_EQ(run("one two").exitCode, 2);
}

}  // namespace
