// `vortelle check` on preset shaders, through the real binary: a shader that
// does not compile is reported with the compiler's message, only the shaders a
// preset's versions give it are compiled, generated shaders come from the
// templates of the data folder, and without a GL device the program checks
// still run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "preset/temp_preset_folder.h"

namespace vortelle {
namespace {

using testing::TempPresetFolder;

using CheckRun = testing::ProgramRun;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A preset of the current format with the given shader versions and lines.
std::string preset(int warpVersion, int compVersion, const std::string& lines) {
    return "VORTELLE_PRESET_VERSION=201\nPSVERSION_WARP=" + std::to_string(warpVersion) +
           "\nPSVERSION_COMP=" + std::to_string(compVersion) + "\n[preset00]\nfDecay=0.95\n" +
           "per_frame_1=zoom = 1 + 0.1*bass;\n" + lines;
}

const std::string kBrokenWarp =
    "warp_1=`shader_body\n"
    "warp_2=`{\n"
    "warp_3=`    ret = tex2D(sampler_main, uv).xyz * undeclared_fade;\n"
    "warp_4=`}\n";

const std::string kGoodComp =
    "comp_1=`shader_body\n"
    "comp_2=`{\n"
    "comp_3=`    float3 base = tex2D(sampler_main, uv).xyz;\n"
    "comp_4=`    ret = base * (0.9 + 0.1*hue_shader) + 0.2*GetBlur1(uv);\n"
    "comp_5=`}\n";

const std::string kBrokenComp =
    "comp_1=`shader_body\n"
    "comp_2=`{\n"
    "comp_3=`    ret = tex2D(sampler_main, uv).xyz\n"  // the semicolon is missing
    "comp_4=`}\n";

// A warp body reading 17 samplers of its own, one more than the device has slots.
std::string seventeenSamplersWarp() {
    std::string lines, sum;
    int n = 0;
    for (int i = 0; i < 17; ++i) {
        const std::string name = "sampler_fc_texture" + std::to_string(i);
        lines += "warp_" + std::to_string(++n) + "=`sampler " + name + ";\n";
        sum += " + tex2D(" + name + ", uv).xyz";
    }
    lines += "warp_" + std::to_string(++n) + "=`shader_body {\n";
    lines += "warp_" + std::to_string(++n) + "=`    ret = 0" + sum + ";\n";
    lines += "warp_" + std::to_string(++n) + "=`}\n";
    return lines;
}

class CheckShadersTest : public ::testing::Test {
  protected:
    // env: assignments put in front of the command, e.g. "NAME=value".
    CheckRun run(const std::vector<std::string>& args, const std::string& env = "") {
        return testing::runVortelle("check" + testing::shellQuoted(args), "", env);
    }

    TempPresetFolder folder;
};

TEST_F(CheckShadersTest, FailingShadersAreReportedWithTheCompilersMessage) {
    struct Case {
        const char* name;
        std::string text;
        int exitCode;
        std::vector<std::string> expected;  // per output line: shader name, then a word of it
    };
    const std::vector<Case> cases = {
        {"broken warp",
         preset(2, 2, kBrokenWarp + kGoodComp),
         1,
         {"warp_shader: ", "undeclared_fade"}},
        {"broken composite, warp generated", preset(2, 3, kBrokenComp), 1, {"comp_shader: ", ""}},
        {"both broken",
         preset(3, 2, kBrokenWarp + kBrokenComp),
         1,
         {"warp_shader: ", "undeclared_fade", "comp_shader: ", ""}},
        {"good composite, warp generated", preset(2, 2, kGoodComp), 0, {}},
        {"good composite at version 5", preset(2, 5, kGoodComp), 0, {}},
        // Version 0: the engine compiles no shader, so neither is checked.
        {"no shaders by version", "[preset00]\n" + kBrokenWarp + kBrokenComp, 0, {}},
        {"more samplers than the device has",
         preset(2, 2, seventeenSamplersWarp() + kGoodComp),
         1,
         {"warp_shader: ", "17 samplers"}},
        // Version 1 has no profile: the engine always falls back.
        {"warp version 1", preset(1, 2, kGoodComp), 1, {"warp_shader: ", "ps_0_0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("case.vort", c.text);
        const CheckRun result = run({path});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> lines = linesOf(result.out);
        ASSERT_EQ(lines.size() * 2, c.expected.size()) << result.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string head = path + ": " + c.expected[2 * i];
            EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
            EXPECT_GT(lines[i].size(), head.size()) << "no message: " << lines[i];
            EXPECT_NE(lines[i].find(c.expected[2 * i + 1], head.size()), std::string::npos)
                << lines[i];
        }
    }
}

TEST_F(CheckShadersTest, ShaderErrorsNameTheLineOfThePresetsShaderText) {
    // The file has other keys between and around the shader lines; the line named is
    // the one within the shader text, the N of warp_N and comp_N.
    const std::string brokenComp =
        "comp_1=`shader_body\n"
        "comp_2=`{\n"
        "comp_3=`    float3 base = tex2D(sampler_main, uv).xyz;\n"
        "comp_4=`    float3 glow = GetBlur1(uv);\n"
        "comp_5=`    ret = base + glow * planted_fault;\n"
        "comp_6=`}\n";
    const std::string path = folder.write(
        "lines.vort", preset(2, 2, kBrokenWarp + "wave_0_per_frame1=a = 1;\n" + brokenComp));
    const CheckRun result = run({path});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0].rfind(path + ": warp_shader: line 3: 'undeclared_fade'", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(path + ": comp_shader: line 5: 'planted_fault'", 0), 0u) << lines[1];
}

TEST_F(CheckShadersTest, ProgramChecksRunWithoutShaders) {
    const std::string brokenShader = folder.write("shader.vort", preset(2, 2, kBrokenWarp));
    const std::string brokenProgram =
        folder.write("program.vort", preset(2, 2, "per_frame_2=q1 = (;\n"));

    const CheckRun skipped = run({"--no-shaders", brokenShader, brokenProgram});
    EXPECT_EQ(skipped.exitCode, 1);
    EXPECT_EQ(skipped.err, "");
    ASSERT_EQ(linesOf(skipped.out).size(), 1u) << skipped.out;
    EXPECT_EQ(skipped.out.rfind(brokenProgram + ": per_frame: line 7 (per_frame_2): ", 0), 0u)
        << skipped.out;
    EXPECT_EQ(run({"--no-shaders", brokenShader}).exitCode, 0);

    // With no EGL vendor library to load, no device can be made.
    const std::string noEgl = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json";
    const CheckRun noDevice = run({brokenShader, brokenProgram}, noEgl);
    if (noDevice.err.empty() && noDevice.out.find("warp_shader") != std::string::npos) {
        GTEST_SKIP() << "this EGL makes a device without a vendor library";
    }
    EXPECT_EQ(noDevice.exitCode, 1);
    EXPECT_EQ(noDevice.out, skipped.out);
    ASSERT_EQ(linesOf(noDevice.err).size(), 1u) << noDevice.err;
    EXPECT_NE(noDevice.err.find("warning: shaders not checked, no GL device: "), std::string::npos)
        << noDevice.err;
    EXPECT_EQ(run({brokenShader}, noEgl).exitCode, 0);
}

TEST_F(CheckShadersTest, GeneratedShadersComeFromTheDataFolderTemplates) {
    const std::filesystem::path data = folder.root() / "engine" / "data";
    std::filesystem::create_directories(data);
    for (const char* name : {"include.fx", "warp_vs.fx", "warp_ps.fx", "comp_vs.fx", "comp_ps.fx",
                             "blur_vs.fx", "blur1_ps.fx", "blur2_ps.fx"}) {
        std::filesystem::copy_file(std::filesystem::path(VORTELLE_SOURCE_DIR) / "data" / name,
                                   data / name);
    }
    const std::string generated = folder.write("generated.vort", preset(2, 2, ""));
    const std::string dataArg = "--data=" + folder.file("engine");
    const CheckRun good = run({dataArg, generated});
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_EQ(good.out, "");

    // The generator keeps the template up to its last brace, so a fault there
    // reaches the generated warp shader and nothing else.
    std::ofstream(data / "warp_ps.fx", std::ios::binary)
        << "static const float fade = template_fault;\nshader_body\n{\n}\n";
    const CheckRun broken = run({"--data", folder.file("engine"), generated});
    EXPECT_EQ(broken.exitCode, 1);
    ASSERT_EQ(linesOf(broken.out).size(), 1u) << broken.out;
    EXPECT_EQ(broken.out.rfind(generated + ": warp_shader: ", 0), 0u) << broken.out;
    EXPECT_NE(broken.out.find("template_fault"), std::string::npos) << broken.out;

    std::filesystem::remove(data / "include.fx");
    const CheckRun missing = run({dataArg, generated});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find((data / "include.fx").string()), std::string::npos) << missing.err;
    EXPECT_EQ(run({"--no-shaders", dataArg, generated}).exitCode, 0);
}

TEST_F(CheckShadersTest, UsageNamesTheOptions) {
    const CheckRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--no-shaders", "--data DIR", "warp_shader", "comp_shader"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run({"--data"}).exitCode, 2);
    EXPECT_EQ(run({"--data=", "x.vort"}).exitCode, 2);
}

}  // namespace
}  // namespace vortelle
