// `vortelle check` through the real binary: exit codes, one line per failing
// program naming the file line and key, unreadable files on stderr, and the
// presets shipped in data/presets staying clean, programs and shaders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "preset/temp_preset_folder.h"

namespace vortelle {
namespace {

using testing::TempPresetFolder;

using CheckRun = testing::ProgramRun;

// Each test writes its presets into the fixture's folder, runs the program once or more, and
// compares the exit code and both captured streams. Program faults belong on standard output with
// exit code 1, file trouble on standard error with 1, and a usage mistake gives 2.
class CheckCommandTest : public ::testing::Test {
  protected:
    CheckRun run(const std::vector<std::string>& args) {
        // No space follows "check" here, so the list form of shellQuoted has to put one before
        // each argument.
        return testing::runVortelle("check" + testing::shellQuoted(args));
    }

    TempPresetFolder folder;
};

constexpr char kClean[] =
    "VORTELLE_PRESET_VERSION=201\n"
    "[preset00]\n"
    "fDecay=0.95\n"
    "wavecode_0_enabled=1\n"
    "wave_0_per_point1=x = sample; y = 0.5 + value1;\n"
    "shape_1_per_frame1=ang = time;\n"
    "per_frame_1=zoom = 1 + 0.1*bass; // breathe\n"
    "per_pixel_1=rot = 0.01*rad;\n";

constexpr char kBroken[] =
    "VORTELLE_PRESET_VERSION=201\n"  // line 1
    "[preset00]\n"                   // line 2
    "fDecay=0.95\n"                  // line 3
    "wave_1_per_point1=x = sample;\n"
    "wave_1_per_point2=y = 0.5 + * value1;\n"  // line 5
    "per_frame_1=a = 1;\n"
    "per_frame_2=b = 2;\n"
    "per_frame_3=c = (;\n"  // line 8
    "per_frame_4=d = 4;\n";

TEST_F(CheckCommandTest, CleanPresetPassesSilently) {
    const CheckRun result = run({folder.write("clean.vort", kClean)});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST_F(CheckCommandTest, BrokenProgramsAreReportedWithFileLineAndKey) {
    const std::string broken = folder.write("broken.vort", kBroken);
    const CheckRun result = run({folder.write("clean.vort", kClean), broken});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0].rfind(broken + ": per_frame: line 8 (per_frame_3): Around line", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("c = (;"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind(broken + ": wave_1_per_point: line 5 (wave_1_per_point2): ", 0), 0u)
        << lines[1];
    // ... and what is wrong there.
    EXPECT_NE(lines[1].find("': unexpected '*'"), std::string::npos) << lines[1];
}

// What the reader drops (the file after a 0xFF byte, a line past its
// buffer, a text past its 32,766 characters) fails the check, with the line
// where the rest is ignored; a cut shader is reported as too long, not by
// what the cut breaks.
TEST_F(CheckCommandTest, DroppedTextFailsNamingTheLine) {
    std::string program, shader;
    for (int i = 1; i <= 40; ++i) {
        program += "per_frame_" + std::to_string(i) + "=a = a + " + std::string(1000, '1') + ";\n";
        shader +=
            "warp_" + std::to_string(i + 1) + "=`ret = ret + " + std::string(1000, '0') + ";\n";
    }
    const struct {
        const char* name;
        std::string text;
        std::string line;
    } cases[] = {
        {"end_mark.vort", "[preset00]\nper_frame_1=a = 1;\n\xffper_frame_2=b = 2;\n",
         ": line 3: a byte 0xFF ends the preset here; the rest of the file is ignored"},
        {"long_line.vort", "[preset00]\nper_frame_1=a = 1;" + std::string(33000, ' ') + "b = 2;\n",
         ": line 2 (per_frame_1): the line is longer than 32764 characters; the rest of it is "
         "ignored"},
        {"long_program.vort", "[preset00]\n" + program,
         ": line 34 (per_frame_33): the per_frame program is too long: it would pass 32766 "
         "characters here, so this line and the rest of it are ignored"},
        {"long_shader.vort",
         "PSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n[preset00]\nwarp_1=`shader_body {\n" +
             shader + "warp_42=`}\n",
         ": line 38 (warp_34): the warp shader is too long: it would pass 32766 characters here, "
         "so this line and the rest of it are ignored"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.write(c.name, c.text);
        const CheckRun result = run({path});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.out, path + c.line + "\n") << c.name;
    }
}

TEST_F(CheckCommandTest, UnreadableFilesGoToStderrAndFail) {
    const std::string missing = folder.file("missing.vort");
    const CheckRun result = run({missing, folder.write("clean.vort", kClean)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;

    // A folder exists but is no preset file, so it must fail like the missing path and be named
    // too.
    const CheckRun folderArg = run({folder.root().string()});
    EXPECT_EQ(folderArg.exitCode, 1);
    EXPECT_NE(folderArg.err.find(folder.root().string()), std::string::npos) << folderArg.err;
}

TEST_F(CheckCommandTest, UsageAndHelp) {
    const CheckRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: vortelle check"), std::string::npos);
    const CheckRun none = run({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("usage"), std::string::npos);
    const CheckRun unknown = run({"--frobnicate", "x.vort"});
    EXPECT_EQ(unknown.exitCode, 2);
}

TEST_F(CheckCommandTest, ShippedPresetsAreClean) {
    std::vector<std::string> presets;
    for (const auto& entry :
         std::filesystem::directory_iterator(VORTELLE_SOURCE_DIR "/data/presets")) {
        if (entry.path().extension() == ".vort") {
            presets.push_back(entry.path().string());
        }
    }
    // With an empty list the command would run without arguments and exit with 2, as in
    // UsageAndHelp, which would hide that no preset was found.
    ASSERT_FALSE(presets.empty());
    // Their shaders are compiled too: nothing on stderr means a device was made.
    const CheckRun result = run(presets);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace vortelle
