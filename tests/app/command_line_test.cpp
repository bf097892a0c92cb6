// The shared command-line plumbing: one option table makes both the usage
// text and the errors, the PNG name rule, and the lockstep runner's frame
// boundaries, which render, thumbs and analyze all cut the track by.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "lockstep.h"

namespace vortelle::app {
namespace {

struct Fields {
    int count = 5;
    std::optional<double> wait;
    double start = 0.0;
    std::string folder;
    bool flag = false;
    int width = 0, height = 0;
};

CommandLine lineFor(Fields& f) {
    return {
        .command = "demo",
        .synopsis = "[options] FILE...",
        .options = {
            wholeNumberOption("--count", "N", "how many, {range}", {3, 9}, f.count),
            secondsOption("--wait", "S", "a pause", {0.0, DecimalRange::kUnbounded, true}, f.wait),
            secondsOption("--start", "S", "from where", {0.0}, f.start),
            textOption("--folder", "DIR", "a place", "a folder", f.folder),
            flagOption("-f", "a flag", f.flag),
            sizeOption("WxH ({range} each)", {16, 64}, f.width, f.height),
        }};
}

struct Parsed {
    int code;
    std::string err;
    std::vector<std::string> operands;
};

Parsed parse(std::vector<std::string> args, Fields& f) {
    args.insert(args.begin(), "demo");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    Parsed parsed;
    parsed.code = lineFor(f).parse(static_cast<int>(argv.size()), argv.data(), parsed.operands);
    ::testing::internal::GetCapturedStdout();
    parsed.err = ::testing::internal::GetCapturedStderr();
    return parsed;
}

TEST(CommandLine, ValuesReachTheirFieldsInEitherFormAmongTheOperands) {
    Fields f;
    const Parsed p = parse({"a", "--count", "4", "--wait=0.5", "-f", "b", "--folder=x", "--size",
                            "hd", "--", "--count"},
                           f);
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.operands, (std::vector<std::string>{"a", "b", "--count"}));
    EXPECT_EQ(f.count, 4);
    EXPECT_EQ(f.wait, 0.5);
    EXPECT_EQ(f.folder, "x");
    EXPECT_TRUE(f.flag);
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    Fields g;
    EXPECT_EQ(parse({"-", "--size=20X30"}, g).operands, std::vector<std::string>{"-"});
    EXPECT_EQ(g.width, 20);
    EXPECT_EQ(g.height, 30);
}

TEST(CommandLine, ErrorsSayTheRangeOfTheTableAndPointToHelp) {
    const struct {
        std::vector<std::string> args;
        std::string message;  // the first line of stderr after "vortelle demo: "
    } cases[] = {
        {{"--count", "10"}, "--count needs a whole number from 3 to 9, not '10'"},
        {{"--count=4x"}, "--count needs a whole number from 3 to 9, not '4x'"},
        {{"--wait", "0"}, "--wait needs a number of seconds above 0, not '0'"},
        {{"--start", "-1"}, "--start needs a number of seconds from 0 on, not '-1'"},
        {{"--folder="}, "--folder needs a folder"},
        {{"--size", "8x8"},
         "--size needs WxH with sides from 16 to 64, or sd, hd, fhd or 4k, not '8x8'"},
        {{"--count"}, "--count needs a value"},
        {{"-f=1"}, "unknown option '-f=1'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        Fields f;
        const Parsed p = parse(c.args, f);
        EXPECT_EQ(p.code, 2) << c.message;
        EXPECT_EQ(p.err,
                  "vortelle demo: " + c.message + "\nRun 'vortelle demo --help' for usage.\n");
    }
    Fields f;
    EXPECT_EQ(parse({"--count", "7", "--count", "12"}, f).code, 2);
    EXPECT_EQ(f.count, 7) << "a refused value leaves the field as it was";
}

TEST(CommandLine, UsageHasEveryOptionWithItsRangeInOneColumn) {
    Fields f;
    const CommandLine line = lineFor(f);
    ::testing::internal::CaptureStdout();
    line.printUsage(stdout);
    const std::string usage = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(usage.rfind("usage: vortelle demo [options] FILE...\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("\n  --count N     how many, 3 to 9\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  --size SIZE   WxH (16 to 64 each)\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  --help        show this text\n"), std::string::npos) << usage;
}

// Every command's help is made from its table: each line fits a terminal,
// and none is left with a placeholder.
TEST(CommandLine, EveryCommandsHelpFitsAndIsFilledIn) {
    for (const char* command :
         {"expr", "analyze", "presets", "check", "render", "thumbs", "play"}) {
        const vortelle::testing::ProgramRun run =
            vortelle::testing::runVortelle(std::string(command) + " --help");
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_EQ(run.out.rfind(std::string("usage: vortelle ") + command, 0), 0u) << command;
        EXPECT_EQ(run.out.find("{range}"), std::string::npos) << command;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 79u) << command << ": " << line;
        }
    }
}

TEST(CommandLine, PngNamesInAnyCaseWithANameBeforeTheExtension) {
    const struct {
        const char* path;
        bool png;
    } cases[] = {
        {"a.png", true}, {"dir/A.PNG", true}, {"x.Png", true},  {"%05d.png", true},
        {".png", false}, {"dir/.png", false}, {"a.jpg", false}, {"a.png/b", false},
        {"png", false},  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPngName(c.path), c.png) << c.path;
}

// Periods that do not divide the rate: each frame gets the samples up to its
// rounded boundary, so the total never drifts from the exact time.
TEST(Lockstep, FramesEndAtTheRoundedBoundaryAndShortOnesArePadded) {
    Lockstep lockstep(144, 44100);
    std::int64_t fed = 0;
    std::vector<float> chunk;
    for (int frame = 0; frame < 1000; ++frame) {
        const std::int64_t period = lockstep.period();
        EXPECT_TRUE(period == 306 || period == 307) << frame;
        chunk.assign(static_cast<size_t>(period) * 2, 0.25f);
        lockstep.feed(chunk);
        fed += period;
        EXPECT_EQ(fed, (2 * (frame + 1) * 44100 + 144) / 288) << frame;
    }
    EXPECT_EQ(lockstep.frame(), 1000);
    chunk.assign(10, 0.5f);
    const std::int64_t period = lockstep.period();
    lockstep.feed(chunk);
    ASSERT_EQ(chunk.size(), static_cast<size_t>(period) * 2);
    EXPECT_EQ(chunk[9], 0.5f);
    EXPECT_EQ(chunk[10], 0.0f);
}

}  // namespace
}  // namespace vortelle::app
