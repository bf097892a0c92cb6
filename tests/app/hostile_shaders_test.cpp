// Small hostile presets through the real program, each in a child whose address
// space is capped: macro doubling, a large local array, a long shader loop and a
// 16384 x 16384 texture (made here; under 2 MB on disk). Before the limits these
// grew to tens of gigabytes, aborted in the driver, or ran for minutes. Now
// `check` ends by itself with exit status 1 and a line naming the file, the
// limit and the preset's own line (the loop is no static fault: its cap works at
// run time), and `render` of a few small frames ends by itself, writes them all
// and exits 0, the engine drawing its fallback or what the shader computed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/large_png.h"
#include "common/run_vortelle.h"
#include "common/sanitizers.h"
#include "common/temp_folder.h"

namespace vortelle {
namespace {

// A clean preset needs about 2.5 GB of address space here (thread stacks and the
// allocator's arenas of the driver's threads, mostly reserved, not used).
constexpr rlim_t kAddressSpace = rlim_t(4) << 30;
constexpr auto kTimeBound = std::chrono::seconds(60);

struct CappedRun {
    bool finished = false;  // ended by itself within the bound
    int signal = 0;         // the signal that ended it, 0 for none
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs vortelle with args in a child with the address-space cap, killing it
// when it outlives the bound.
CappedRun runCapped(const std::vector<std::string>& args, const std::string& stem) {
    const std::string outPath = stem + ".out", errPath = stem + ".err";
    std::vector<std::string> argv = {VORTELLE_BINARY_DIR "/app/vortelle"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{kAddressSpace, kAddressSpace};
#ifndef VORTELLE_ASAN
        setrlimit(RLIMIT_AS, &limit);
#endif
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    CappedRun run;
    const auto giveUp = std::chrono::steady_clock::now() + kTimeBound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            run.out = testing::readWholeFile(outPath);
            run.err = testing::readWholeFile(errPath);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.finished = true;
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = testing::readWholeFile(outPath);
    run.err = testing::readWholeFile(errPath);
    return run;
}

std::string presetWith(const char* prefix, const std::vector<std::string>& lines) {
    std::string text =
        "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
        "[preset00]\nzoom=1.01\nrot=0.02\nnWaveMode=1\n";
    for (size_t i = 0; i < lines.size(); ++i)
        text += std::string(prefix) + "_" + std::to_string(i + 1) + "=`" + lines[i] + "\n";
    return text;
}

struct Fixture {
    const char* name;
    std::string preset;
    // What check prints after "FILE: "; empty when the preset is clean to check.
    std::string checkFault;
};

std::vector<Fixture> fixtures() {
    std::vector<std::string> doubling = {"#define A0 ret"};
    for (int i = 1; i <= 40; ++i)
        doubling.push_back("#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "+A" +
                           std::to_string(i - 1));
    doubling.insert(doubling.end(), {"shader_body", "{", "    ret = A40;", "}"});
    return {
        {"macro doubling", presetWith("warp", doubling),
         "warp_shader: line 44: the shader's macros expand past the limit of 1048576 bytes of "
         "text"},
        {"large array",
         presetWith("warp", {"shader_body", "{", "    float big[1000000];",
                             "    for (int i = 0; i < 1000000; i++) big[i] = i * 1e-6;",
                             "    ret = big[int(uv.x * 999999)];", "}"}),
         "warp_shader: line 4: the shader's arrays take 4000000 bytes, over the limit of 65536 "
         "bytes"},
        {"long loop",
         presetWith("comp", {"shader_body", "{", "    float3 acc = 0;",
                             "    for (int i = 0; i < 100000000; i++)",
                             "        acc += tex2D(sampler_main, uv + i * 1e-7).xyz * 1e-4;",
                             "    ret = acc;", "}"}),
         ""},
        {"huge texture",
         presetWith("warp",
                    {"sampler sampler_huge;", "shader_body", "{",
                     "    ret = tex2D(sampler_huge, uv).xyz + tex2D(sampler_main, uv).xyz;", "}"}),
         "warp_shader: line 1: texture 'huge': "},
    };
}

TEST(HostileShaders, EndBySelfWithinBoundsWithTheLimitNamed) {
    const testing::TempFolder folder("hostile");
    testing::writeBlackPng(folder.file("huge.png"), 16384, 16384);
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const std::string path = folder.file(std::string(f.name) + ".vort");
        std::ofstream(path, std::ios::binary) << f.preset;

        const CappedRun check = runCapped({"check", path}, folder.file("check"));
        ASSERT_TRUE(check.finished) << "check ran past the bound";
        EXPECT_EQ(check.signal, 0);
        if (f.checkFault.empty()) {
            EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        } else {
            EXPECT_EQ(check.exitCode, 1) << check.err;
            EXPECT_EQ(check.out.rfind(path + ": " + f.checkFault, 0), 0u) << check.out;
        }

        const std::string frames = folder.file(std::string(f.name) + "-%d.png");
        const CappedRun render =
            runCapped({"render", VORTELLE_SOURCE_DIR "/data/demo.wav", "-o", frames, "--size",
                       "160x90", "--frames", "3", "--preset", path, "--quiet"},
                      folder.file("render"));
        ASSERT_TRUE(render.finished) << "render ran past the bound";
        EXPECT_EQ(render.signal, 0);
        EXPECT_EQ(render.exitCode, 0) << render.err;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(
                std::filesystem::exists(folder.file(f.name + ("-" + std::to_string(i)) + ".png")))
                << "frame " << i;
        }
    }
    // The texture's line names the file and the limit.
    const CappedRun check =
        runCapped({"check", folder.file("huge texture.vort")}, folder.file("check"));
    EXPECT_NE(check.out.find(folder.file("huge.png") +
                             ": image over the texture limit of 4096 texels a side and 64 MiB "
                             "decoded"),
              std::string::npos)
        << check.out;
}

}  // namespace
}  // namespace vortelle
