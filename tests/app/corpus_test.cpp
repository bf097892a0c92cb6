// The shipped preset corpus, through the real `vortelle` program: every
// texture a preset shader names is shipped, every preset draws a few seconds
// of the demo track without a GL error into a picture that is neither blank
// nor frozen, and a minute of changes every second through the corpus keeps
// memory and GL objects flat. (That every preset passes `vortelle check` is
// the check command's own test.)
//
// A preset meant to stand still says so with a line "vortelle_still=1" and
// is spared the frozen-picture check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"
#include "platform/image/image.h"

namespace {

namespace fs = std::filesystem;

using vortelle::testing::readWholeFile;
using vortelle::testing::runVortelle;
using vortelle::testing::shellQuoted;

const std::string kPresetFolder = VORTELLE_SOURCE_DIR "/data/presets/";
const std::string kTextureFolder = VORTELLE_SOURCE_DIR "/data/textures/";
const std::string kDemoTrack = VORTELLE_SOURCE_DIR "/data/demo.wav";

std::vector<std::string> shippedPresets() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kPresetFolder)) {
        if (entry.path().extension() == ".vort") names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a preset file that belong to its two shaders, without the
// key and the backtick.
std::string shaderText(const std::string& file) {
    std::istringstream in(file);
    std::string line, text;
    static const std::regex shaderLine("^(warp|comp)_[0-9]+=`?(.*)$");
    std::smatch match;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::regex_match(line, match, shaderLine)) text += match[2].str() + "\n";
    }
    return text;
}

// The samplers include.fx declares and the names the engine binds itself.
bool boundByEngine(const std::string& name) {
    static const std::set<std::string> engineNames = {
        "main",          "blur1",    "blur2",    "blur3",       "noise_lq",
        "noise_lq_lite", "noise_mq", "noise_hq", "noisevol_lq", "noisevol_hq"};
    return engineNames.count(name) != 0;
}

bool shippedTextureStartsWith(const std::string& prefix, bool wholeName) {
    for (const auto& entry : fs::directory_iterator(kTextureFolder)) {
        const std::string stem = entry.path().stem();
        if (wholeName ? stem == prefix : stem.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A shader whose texture is missing silently loses every later sampler and
// all of its constants, so a misspelt name shows as a dull picture only.
TEST(Corpus, EveryTextureAPresetNamesIsShipped) {
    static const std::regex declaration("sampler(?:2D|3D)?\\s+sampler_([A-Za-z0-9_]+)\\s*;");
    static const std::regex prefixed("^(?:[fFpP][wWcC]|[wWcC][fFpP])_(.*)$");
    static const std::regex random("^rand[0-9][0-9](?:_(.*))?$");
    int named = 0;
    for (const std::string& preset : shippedPresets()) {
        const std::string text = shaderText(readWholeFile(kPresetFolder + preset));
        for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
             it != std::sregex_iterator(); ++it) {
            std::string name = (*it)[1].str();
            std::smatch match;
            if (std::regex_match(name, match, prefixed)) name = match[1].str();
            if (boundByEngine(name)) continue;
            ++named;
            if (std::regex_match(name, match, random)) {
                EXPECT_TRUE(shippedTextureStartsWith(match[1].str(), false))
                    << preset << ": no shipped texture for the random pick " << name;
            } else {
                EXPECT_TRUE(shippedTextureStartsWith(name, true))
                    << preset << ": no shipped texture named " << name;
            }
        }
    }
    EXPECT_GT(named, 0) << "no preset names a texture of its own";
}

// RGBA of a PNG frame, or empty.
std::vector<uint8_t> framePixels(const std::string& path) {
    vortelle::image::ImageData decoded, rgba;
    if (vortelle::image::decodeImageFile(path, decoded) != vortelle::image::ImageResult::ok ||
        vortelle::image::expandToRgba8(decoded, rgba) != vortelle::image::ImageResult::ok) {
        return {};
    }
    return rgba.pixels;
}

// The brightest colour channel of a frame.
int brightest(const std::vector<uint8_t>& rgba) {
    int top = 0;
    for (size_t i = 0; i < rgba.size(); ++i) {
        if (i % 4 != 3) top = std::max<int>(top, rgba[i]);
    }
    return top;
}

struct PresetRender {
    std::string preset;
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<uint8_t> first;
    std::vector<uint8_t> last;
};

constexpr int kFrames = 150;  // 2.5 seconds at 60 frames per second

PresetRender renderPreset(const std::string& preset, const std::string& folder) {
    PresetRender result;
    result.preset = preset;
    const vortelle::testing::ProgramRun run = runVortelle(
        "render " + shellQuoted(kDemoTrack) + " -o " + shellQuoted(folder + "/%03d.png") +
        " --preset " + shellQuoted(kPresetFolder + preset) + " --start 3 --size 96x54 --frames " +
        std::to_string(kFrames) + " --stats-every 10 --quiet");
    result.exitCode = run.exitCode;
    result.out = run.out;
    result.err = run.err;
    char name[16];
    std::snprintf(name, sizeof name, "/%03d.png", 0);
    result.first = framePixels(folder + name);
    std::snprintf(name, sizeof name, "/%03d.png", kFrames - 1);
    result.last = framePixels(folder + name);
    fs::remove_all(folder);
    return result;
}

// Each preset alone, as a case of its own, so that the presets render side
// by side.
class EveryPreset : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryPreset, DrawsAMovingPictureWithoutGlError) {
    const vortelle::testing::TempFolder folder("corpus");
    const PresetRender r = renderPreset(GetParam(), folder.file("frames"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("gl error frames 0 ("), std::string::npos) << r.out;
    ASSERT_FALSE(r.first.empty());
    ASSERT_EQ(r.last.size(), r.first.size());
    EXPECT_GT(brightest(r.last), 24) << "the last frame is blank";
    const bool still =
        readWholeFile(kPresetFolder + r.preset).find("\nvortelle_still=1") != std::string::npos;
    if (!still) {
        EXPECT_NE(r.last, r.first) << "the picture does not move";
    }
}

// The case's name: the preset's file name, each run of characters other than
// letters and digits as one '_'. An empty corpus leaves the suite without
// cases, which gtest reports as a failure.
std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : fs::path(info.param).stem().string()) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (name.empty() || name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, EveryPreset, ::testing::ValuesIn(shippedPresets()), caseName);

// One line of --stats-every.
struct Stats {
    double seconds = 0;
    long residentKiB = 0;
    int glErrorFrames = 0;
    int evictable = 0;
    int maxEvictable = 0;
    long long evictableBytes = 0;
    long long maxBytes = 0;
    int cacheEntries = 0;
    int glObjects = 0;
};

std::vector<Stats> parseStats(const std::string& out) {
    static const std::regex line(
        "stats at ([0-9.]+) s: frames [0-9]+, resident ([0-9]+) KiB, gl error frames ([0-9]+) "
        "\\(first 0x[0-9a-f]+\\), evictable textures ([0-9]+) of ([0-9]+), evictable bytes "
        "([0-9]+) of ([0-9]+), cache entries ([0-9]+), cache bytes [0-9]+, gl objects ([0-9]+)");
    std::vector<Stats> all;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        all.push_back({std::stod(m[1]), std::stol(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                       std::stoi(m[5]), std::stoll(m[6]), std::stoll(m[7]), std::stoi(m[8]),
                       std::stoi(m[9])});
    }
    return all;
}

// The short form of scripts/soak: a minute of the demo track (repeated)
// with a change every second through the corpus, figures every five seconds.
TEST(Corpus, AMinuteOfChangesKeepsObjectsAndMemoryFlat) {
    ASSERT_EQ(std::system("command -v sox >/dev/null"), 0) << "sox is needed (scripts/setup)";
    const vortelle::testing::TempFolder folder("corpus-minute");
    const std::string track = folder.file("minute.wav");
    ASSERT_EQ(std::system(("sox -q " + shellQuoted(kDemoTrack) + " " + shellQuoted(track) +
                           " repeat 3 2>/dev/null")
                              .c_str()),
              0);
    const vortelle::testing::ProgramRun run =
        runVortelle("render " + shellQuoted(track) +
                    " --no-frames --size 64x36 --fps 30 --seconds 60 --switch 1 "
                    "--stats-every 5 --quiet");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Stats> stats = parseStats(run.out);
    ASSERT_EQ(stats.size(), 12u) << run.out;

    // Objects besides the cached textures (which may grow up to the budget)
    // come and go with the presets' shaders; the second half of the run
    // must stay within what the first half reached, at both ends.
    const auto split = stats.begin() + static_cast<long>(stats.size() / 2);
    auto engineObjects = [](const Stats& s) { return s.glObjects - s.cacheEntries; };
    auto byObjects = [&](const Stats& a, const Stats& b) {
        return engineObjects(a) < engineObjects(b);
    };
    const auto [firstLow, firstHigh] = std::minmax_element(stats.begin(), split, byObjects);
    const auto [laterLow, laterHigh] = std::minmax_element(split, stats.end(), byObjects);
    EXPECT_LE(engineObjects(*laterHigh), engineObjects(*firstHigh)) << run.out;
    EXPECT_LE(engineObjects(*laterLow), engineObjects(*firstLow)) << run.out;

    long firstResident = 0;
    for (auto it = stats.begin(); it != split; ++it) {
        firstResident = std::max(firstResident, it->residentKiB);
    }
    for (const Stats& s : stats) {
        SCOPED_TRACE(s.seconds);
        EXPECT_EQ(s.glErrorFrames, 0);
        EXPECT_LE(s.evictable, s.maxEvictable);
        EXPECT_LE(s.evictableBytes, s.maxBytes);
    }
    // A minute is too short for the soak's 2 % goal: the driver's allocations
    // step up by a few MB now and then (seen at about 40 s). This only catches
    // gross growth; scripts/soak measures the hour.
    EXPECT_LE(stats.back().residentKiB, firstResident + firstResident / 10) << run.out;
}

}  // namespace
