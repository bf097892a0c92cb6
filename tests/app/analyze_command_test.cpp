// `vortelle analyze` through the real binary on tones made with sox: the CSV
// shape, the frame count for a known duration, a bass tone lifting bass over
// treble, and the errors for missing files and bad options.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using Result = vortelle::testing::ProgramRun;

// These tests run the command as a separate program and judge it by its exit code, standard output
// and standard error. The suite setup makes the audio once in a shared temporary folder, so it
// must succeed before file() has a folder to name. Each test then passes a path and options to
// run(), and the tests that check numbers turn the printed CSV into a table with rows(). The tests
// only read the shared audio, so they do not depend on each other's order.
class AnalyzeCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::exists(VORTELLE_BINARY_DIR "/app/vortelle"))
            << "build the vortelle target first";
        ASSERT_EQ(std::system("command -v sox >/dev/null"), 0) << "sox is needed (scripts/setup)";
        dir_ = std::make_unique<vortelle::testing::TempFolder>("analyze");
        // Steady quiet noise throughout; a 150 Hz tone joins after a second.
        ASSERT_EQ(sox("-n -r 44100 -c 2 " + file("noise.wav") + " synth 2 whitenoise vol 0.05"), 0);
        ASSERT_EQ(sox("-n -r 44100 -c 2 " + file("tone.wav") + " synth 1 sine 150 vol 0.7 pad 1 0"),
                  0);
        // Giving -v for the inputs stops sox from scaling them down in the mix, so the noise keeps
        // its level when the tone joins. The result lasts 2 s: the tone file is 1 s of silence
        // plus 1 s of sine.
        ASSERT_EQ(sox("-m -v 1 " + file("noise.wav") + " -v 1 " + file("tone.wav") + " " +
                      file("bass.wav")),
                  0);
        ASSERT_EQ(sox("-n -r 48000 -c 1 " + file("short.flac") + " synth 0.5 sine 440"), 0);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string file(const std::string& name) { return dir_->file(name); }
    // -R makes sox repeat the same random numbers, so the noise is the same on each run. Zero
    // means success.
    static int sox(const std::string& args) {
        return std::system(("sox -q -R " + args + " 2>/dev/null").c_str());
    }

    static Result run(const std::string& args) {
        return vortelle::testing::runVortelle("analyze " + args);
    }
    static std::vector<std::vector<double>> rows(const std::string& csv) {
        std::vector<std::vector<double>> table;
        std::istringstream in(csv);
        std::string line;
        // Drops the header line, whose names std::stod could not convert; it throws on a field
        // that does not start with a number.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::vector<double> row;
            std::istringstream fields(line);
            std::string field;
            while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
            table.push_back(row);
        }
        return table;
    }

    // Static because googletest builds a new fixture object for each test, while the audio is made
    // once per suite.
    static std::unique_ptr<vortelle::testing::TempFolder> dir_;
};

std::unique_ptr<vortelle::testing::TempFolder> AnalyzeCommand::dir_;

TEST_F(AnalyzeCommand, PrintsOneLinePerVideoFrame) {
    const Result r = run(file("bass.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "frame,time,bass,mid,treb,bass_att,mid_att,treb_att,band0,band1,band2");
    const auto table = rows(r.out);
    // A fatal check, since the lines below index up to row 119.
    ASSERT_EQ(table.size(), 120u) << "2 s at 60 frames per second";
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table[i].size(), 11u);
        ASSERT_EQ(table[i][0], static_cast<double>(i));
    }
    // Time does not start at zero: the first row already stands at two sixtieths of a second.
    EXPECT_NEAR(table[0][1], 1.0 / 30.0, 1e-5);
    // Once the estimate has warmed up, engine time moves about a sixtieth per frame.
    EXPECT_NEAR(table[119][1] - table[118][1], 1.0 / 60.0, 5e-4);

    // Covers another container, sample rate and channel count: 0.5 s times 30 gives 15 rows.
    const Result thirty = run("--fps 30 " + file("short.flac"));
    ASSERT_EQ(thirty.exitCode, 0) << thirty.err;
    EXPECT_EQ(rows(thirty.out).size(), 15u) << "0.5 s of 48 kHz mono at 30 frames per second";
}

TEST_F(AnalyzeCommand, BassToneLiftsBassAboveTreble) {
    const Result r = run(file("bass.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto table = rows(r.out);
    double bassBefore = 0, trebBefore = 0, bassAfter = 0, trebAfter = 0;
    // Rows 30 to 59 are the second half of the noise-only second, leaving out the first half
    // second of output.
    for (int i = 30; i < 60; ++i) {
        bassBefore += table[i][2];
        trebBefore += table[i][4];
    }
    // The tone starts at row 60; beginning at 70 gives the levels about 0.17 s to rise.
    for (int i = 70; i < 120; ++i) {
        bassAfter += table[i][2];
        trebAfter += table[i][4];
    }
    // The divisors are the row counts of the two loops and must change with their bounds.
    bassBefore /= 30, trebBefore /= 30, bassAfter /= 50, trebAfter /= 50;
    EXPECT_LT(std::abs(bassBefore - trebBefore), 0.3) << "noise alone moves both alike";
    EXPECT_GT(bassAfter, trebAfter * 1.4);
    EXPECT_GT(bassAfter, bassBefore * 1.3);
}

TEST_F(AnalyzeCommand, ErrorsNameTheFileAndBadOptionsExitTwo) {
    const std::string missing = file("no-such-track.wav");
    Result r = run(missing);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // The audio extension is deliberate: the contents, not the name, make this file unreadable.
    const std::string junk = file("junk.mp3");
    if (FILE* f = std::fopen(junk.c_str(), "wb")) {
        std::fputs("this is not audio at all\n", f);
        std::fclose(f);
    }
    r = run(junk);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(junk), std::string::npos) << r.err;

    // The file is valid in these three runs, so only the option can cause the exit code 2.
    EXPECT_EQ(run("--fps 0 " + file("bass.wav")).exitCode, 2);
    EXPECT_EQ(run("--fps abc " + file("bass.wav")).exitCode, 2);
    EXPECT_EQ(run("--speed 2 " + file("bass.wav")).exitCode, 2);
    // With no arguments there is no input file, which counts as a usage error too.
    EXPECT_EQ(run("").exitCode, 2);
    r = run("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: vortelle analyze"), std::string::npos);
}

}  // namespace
