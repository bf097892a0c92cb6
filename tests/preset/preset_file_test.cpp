// Reading preset files: every key into its field, the shader-version and
// motion-vector rules, the key index's handling of duplicates, program lines,
// the generated shaders and hostile bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/platform_fixtures.h"
#include "preset/default_shaders.h"
#include "preset/preset_keys.h"
#include "preset/preset_state.h"
#include "temp_preset_folder.h"

namespace vortelle {
namespace {

using testing::TempPresetFolder;

// Checks how preset text becomes a PresetState, from the key index up to the generated shaders.
// Most tests pass bytes to the fixture's load, which writes them to a file and calls
// PresetState::load, and then read the result through the accessors listed by allKeys and
// allTexts. The fixture keeps one state for all loads of a test, so a load must not let values of
// the previous file through. Program and shader texts end their lines with the character \x01
// instead of a line feed, as these templates do.
constexpr char kWarpTemplate[] = "warp head\x01shader_body\x01{\x01";
constexpr char kCompTemplate[] = "comp head\x01shader_body\x01{\x01";
// The two heads differ, so a warp shader built from the comp template, or the other way round,
// fails the comparison.
const PresetShaderTemplates kTemplates{kWarpTemplate, kCompTemplate};

// Selects both the text written for a key (valueFor) and the number expected back (expectedFor).
enum class Kind { Float, Int, Bool };

struct KeyCase {
    std::string key;
    Kind kind;
    // Reads the field as double, which holds float and int values exactly, so one comparison
    // serves all kinds.
    std::function<double(const PresetState&)> field;
};

// Every numeric key of a preset file and the field it lands in, written from
// the file format's key list (not from the reader's table).
std::vector<KeyCase> allKeys() {
    std::vector<KeyCase> keys;
    auto f = [&](const char* key, std::function<double(const PresetState&)> get) {
        keys.push_back({key, Kind::Float, std::move(get)});
    };
    auto i = [&](const char* key, std::function<double(const PresetState&)> get) {
        keys.push_back({key, Kind::Int, std::move(get)});
    };
    auto b = [&](const char* key, std::function<double(const PresetState&)> get) {
        keys.push_back({key, Kind::Bool, std::move(get)});
    };
// The macros make the key string and the member access from one name, so key and field cannot
// drift apart. BLENDED fields keep their number in .value; the others are plain members.
#define BLENDED(name) f(#name, [](const PresetState& s) { return s.name.value; })
#define PLAIN_FLOAT(name) f(#name, [](const PresetState& s) { return s.name; })
#define INT(name) i(#name, [](const PresetState& s) { return s.name; })
#define BOOL(name) b(#name, [](const PresetState& s) { return s.name ? 1.0 : 0.0; })
    PLAIN_FLOAT(fRating);
    BLENDED(fDecay);
    BLENDED(fGammaAdj);
    BLENDED(fVideoEchoZoom);
    BLENDED(fVideoEchoAlpha);
    INT(nVideoEchoOrientation);
    BOOL(bRedBlueStereo);
    BOOL(bBrighten);
    BOOL(bDarken);
    BOOL(bSolarize);
    BOOL(bInvert);
    BLENDED(fShader);
    BLENDED(b1n);
    BLENDED(b2n);
    BLENDED(b3n);
    BLENDED(b1x);
    BLENDED(b2x);
    BLENDED(b3x);
    BLENDED(b1ed);
    INT(nWaveMode);
    BOOL(bAdditiveWaves);
    BOOL(bWaveDots);
    BOOL(bWaveThick);
    BOOL(bModWaveAlphaByVolume);
    BOOL(bMaximizeWaveColor);
    BLENDED(fWaveAlpha);
    BLENDED(fWaveScale);
    BLENDED(fWaveSmoothing);
    BLENDED(fWaveParam);
    BLENDED(fModWaveAlphaStart);
    BLENDED(fModWaveAlphaEnd);
    BLENDED(wave_r);
    BLENDED(wave_g);
    BLENDED(wave_b);
    BLENDED(wave_x);
    BLENDED(wave_y);
    // Despite its n prefix this is a blended float, so it is tested with a fraction such as 3.25.
    BLENDED(nMotionVectorsX);
    BLENDED(nMotionVectorsY);
    BLENDED(mv_dx);
    BLENDED(mv_dy);
    BLENDED(mv_l);
    BLENDED(mv_r);
    BLENDED(mv_g);
    BLENDED(mv_b);
    BLENDED(mv_a);
    BLENDED(zoom);
    BLENDED(rot);
    BLENDED(cx);
    BLENDED(cy);
    BLENDED(dx);
    BLENDED(dy);
    BLENDED(warp);
    BLENDED(sx);
    BLENDED(sy);
    BOOL(bTexWrap);
    BOOL(bDarkenCenter);
    PLAIN_FLOAT(fWarpAnimSpeed);
    BLENDED(fWarpScale);
    BLENDED(fZoomExponent);
    BLENDED(ob_size);
    BLENDED(ob_r);
    BLENDED(ob_g);
    BLENDED(ob_b);
    BLENDED(ob_a);
    BLENDED(ib_size);
    BLENDED(ib_r);
    BLENDED(ib_g);
    BLENDED(ib_b);
    BLENDED(ib_a);
#undef BLENDED
#undef PLAIN_FLOAT
#undef INT
#undef BOOL
    for (int n = 0; n < kWaveCount; ++n) {
        // Builds names such as "wavecode_0_enabled". n is captured by value here and in the
        // accessors below, which run long after the loop has ended.
        auto key = [n](const char* name) { return "wavecode_" + std::to_string(n) + "_" + name; };
#define WAVE(kind, name)                    \
    keys.push_back({key(#name), Kind::kind, \
                    [n](const PresetState& s) { return s.waves[static_cast<size_t>(n)].name; }})
        // The wave switches are ints, not bools: they keep the number from the file, so they are
        // tested with values above 1000 and not just 0 and 1.
        WAVE(Int, enabled);
        WAVE(Int, samples);
        WAVE(Int, sep);
        WAVE(Int, bSpectrum);
        WAVE(Int, bUseDots);
        WAVE(Int, bDrawThick);
        WAVE(Int, bAdditive);
        WAVE(Float, scaling);
        WAVE(Float, smoothing);
        WAVE(Float, r);
        WAVE(Float, g);
        WAVE(Float, b);
        WAVE(Float, a);
#undef WAVE
    }
    for (int n = 0; n < kShapeCount; ++n) {
        auto key = [n](const char* name) { return "shapecode_" + std::to_string(n) + "_" + name; };
#define SHAPE(kind, name)                   \
    keys.push_back({key(#name), Kind::kind, \
                    [n](const PresetState& s) { return s.shapes[static_cast<size_t>(n)].name; }})
        // As with the waves, the shape switches are listed as Int and must keep the written
        // number.
        SHAPE(Int, enabled);
        SHAPE(Int, sides);
        SHAPE(Int, additive);
        SHAPE(Int, thickOutline);
        SHAPE(Int, textured);
        SHAPE(Int, num_inst);
        SHAPE(Float, x);
        SHAPE(Float, y);
        SHAPE(Float, rad);
        SHAPE(Float, ang);
        SHAPE(Float, tex_ang);
        SHAPE(Float, tex_zoom);
        SHAPE(Float, r);
        SHAPE(Float, g);
        SHAPE(Float, b);
        SHAPE(Float, a);
        SHAPE(Float, r2);
        SHAPE(Float, g2);
        SHAPE(Float, b2);
        SHAPE(Float, a2);
        SHAPE(Float, border_r);
        SHAPE(Float, border_g);
        SHAPE(Float, border_b);
        SHAPE(Float, border_a);
#undef SHAPE
    }
    return keys;
}

// A block of program lines: prefix plus a line number starting at 1 is the key. The accessor
// returns a reference, so the lambdas have to spell out that return type; without it they would
// return a copy, and the reference would dangle.
struct TextCase {
    std::string prefix;
    std::function<const std::string&(const PresetState&)> text;
};

std::vector<TextCase> allTexts() {
    std::vector<TextCase> texts = {
        {"per_frame_init_",
         [](const PresetState& s) -> const std::string& { return s.perFrameInitText; }},
        {"per_frame_", [](const PresetState& s) -> const std::string& { return s.perFrameText; }},
        {"per_pixel_", [](const PresetState& s) -> const std::string& { return s.perPixelText; }},
        {"warp_", [](const PresetState& s) -> const std::string& { return s.warpShaderText; }},
        {"comp_", [](const PresetState& s) -> const std::string& { return s.compShaderText; }},
    };
    for (size_t n = 0; n < kWaveCount; ++n) {
        // These prefixes end without an underscore, so a key reads "wave_0_init1", while the
        // preset's own programs use keys like "per_frame_1". The numeric wave keys start with
        // "wavecode_" instead.
        const std::string w = "wave_" + std::to_string(n);
        texts.push_back({w + "_init", [n](const PresetState& s) -> const std::string& {
                             return s.waves[n].initText;
                         }});
        texts.push_back({w + "_per_frame", [n](const PresetState& s) -> const std::string& {
                             return s.waves[n].perFrameText;
                         }});
        texts.push_back({w + "_per_point", [n](const PresetState& s) -> const std::string& {
                             return s.waves[n].perPointText;
                         }});
    }
    for (size_t n = 0; n < kShapeCount; ++n) {
        const std::string p = "shape_" + std::to_string(n);
        texts.push_back({p + "_init", [n](const PresetState& s) -> const std::string& {
                             return s.shapes[n].initText;
                         }});
        texts.push_back({p + "_per_frame", [n](const PresetState& s) -> const std::string& {
                             return s.shapes[n].perFrameText;
                         }});
    }
    return texts;
}

// Gives each test its own folder and state. A test that loads several files overwrites the same
// file and loads into the same state again.
class PresetFileTest : public ::testing::Test {
  protected:
    // Loads bytes as a preset file into state.
    bool load(const std::string& bytes, PresetSourceMap* map = nullptr) {
        // The file name matters: without its extension it becomes the preset's description, "test
        // preset".
        const std::string path = folder.write("test preset.vort", bytes);
        return state->load(path, PresetFrameInputs{.engineTime = 12.5f}, kTemplates, map);
    }

    TempPresetFolder folder;
    std::unique_ptr<PresetState> state = std::make_unique<PresetState>();
};

// The value written for key number k: distinct, exact in float, and for bools
// the opposite of the default.
std::string valueFor(const KeyCase& key, size_t k, const PresetState& defaults) {
    switch (key.kind) {
        case Kind::Float:
            // A quarter is exact in binary, so key 3 is written as "3.25" and can be compared
            // without a tolerance.
            return std::to_string(k) + ".25";
        case Kind::Int:
            return std::to_string(1000 + k);
        case Kind::Bool:
            // Taking the opposite of the default makes a key that was not read show up. 7 instead
            // of 1 checks that any nonzero number counts as true.
            return key.field(defaults) != 0.0 ? "0" : "7";
    }
    return {};
}

// The counterpart of valueFor: the two switches have to change together. A bool written as 7 is
// expected as 1.0, because the accessor maps true to 1.
double expectedFor(const KeyCase& key, size_t k, const PresetState& defaults) {
    switch (key.kind) {
        case Kind::Float:
            return static_cast<double>(k) + 0.25;
        case Kind::Int:
            return static_cast<double>(1000 + k);
        case Kind::Bool:
            return key.field(defaults) != 0.0 ? 0.0 : 1.0;
    }
    return 0.0;
}

TEST_F(PresetFileTest, EveryKeyLandsInItsFieldInAnyOrder) {
    auto defaults = std::make_unique<PresetState>();
    defaults->resetToDefaults();
    const std::vector<KeyCase> keys = allKeys();
    const std::vector<TextCase> texts = allTexts();

    // Version 201 takes the shader versions from two separate keys. They differ, so mixing up warp
    // and comp, or minimum and maximum, would be seen.
    std::vector<std::string> lines = {"VORTELLE_PRESET_VERSION=201", "PSVERSION_WARP=3",
                                      "PSVERSION_COMP=4", "[preset00]"};
    for (size_t k = 0; k < keys.size(); ++k) {
        lines.push_back(keys[k].key + "=" + valueFor(keys[k], k, *defaults));
    }
    for (size_t t = 0; t < texts.size(); ++t) {
        lines.push_back(texts[t].prefix + "1=a" + std::to_string(t) + ";");
        // One leading backquote is dropped and the blanks after it are kept, so this line arrives
        // as "  b;".
        lines.push_back(texts[t].prefix + "2=`  b;");
    }
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "keys in reverse order" : "keys in file order");
        std::string file;
        for (size_t n = 0; n < lines.size(); ++n) {
            file += lines[reversed ? lines.size() - 1 - n : n] + "\r\n";
        }
        ASSERT_TRUE(load(file));
        for (size_t k = 0; k < keys.size(); ++k) {
            EXPECT_EQ(keys[k].field(*state), expectedFor(keys[k], k, *defaults)) << keys[k].key;
        }
        for (size_t t = 0; t < texts.size(); ++t) {
            EXPECT_EQ(texts[t].text(*state), "a" + std::to_string(t) + ";\x01  b;\x01")
                << texts[t].prefix;
        }
        EXPECT_EQ(state->warpShaderVersion, 3);
        EXPECT_EQ(state->compShaderVersion, 4);
        EXPECT_EQ(state->minShaderVersion, 3);
        EXPECT_EQ(state->maxShaderVersion, 4);
        EXPECT_EQ(state->description, "test preset");
        EXPECT_EQ(state->loadTime, 12.5f);
        EXPECT_FALSE(state->fDecay.active);
    }
}

TEST_F(PresetFileTest, FileWithoutKnownKeysGivesDefaultsAndGeneratedShaders) {
    auto defaults = std::make_unique<PresetState>();
    defaults->resetToDefaults();
    // An unknown key, a known key in the wrong case and a line without '='. None of them may make
    // the load fail or change a field.
    ASSERT_TRUE(load("[preset00]\nsomething=1\nfdecay=0.5\nno key here\n"));
    for (const KeyCase& key : allKeys()) {
        // Without bMotionVectorsOn or mv_a the vectors are off, not at their default.
        const double expected = key.key == "mv_a" ? 0.0 : key.field(*defaults);
        EXPECT_EQ(key.field(*state), expected) << key.key;
    }
    for (const TextCase& text : allTexts()) {
        // The two shader texts are left out because a preset without shaders gets generated ones,
        // which are compared below.
        if (text.prefix != "warp_" && text.prefix != "comp_") {
            EXPECT_EQ(text.text(*state), "") << text.prefix;
        }
    }
    std::string warp, comp;
    // The arguments are the default field values: decay 0.98 and texture wrap on here, then gamma
    // 2, echo alpha 0, echo zoom 2, orientation 0 and no hue or colour options for the comp
    // shader.
    makeDefaultWarpShader(warp, kWarpTemplate, 0.98f, true);
    makeDefaultCompShader(comp, kCompTemplate, 2.0f, 0.0f, 2.0f, 0, 0.0f, false, false, false,
                          false);
    EXPECT_EQ(state->warpShaderText, warp);
    EXPECT_EQ(state->compShaderText, comp);
    EXPECT_EQ(state->warpShaderVersion, 0);
    EXPECT_EQ(state->compShaderVersion, 0);
    EXPECT_EQ(state->maxShaderVersion, 0);
}

TEST_F(PresetFileTest, ShaderVersionRules) {
    struct Case {
        const char* file;
        int warp;
        int comp;
    };
    // Below version 200, or when the version is absent or no number, both shaders get 0. At 200
    // PSVERSION sets both, with 2 as the fallback. At 201 PSVERSION is ignored and each shader has
    // its own key, again falling back to 2: PSVERSION=4 with PSVERSION_WARP=4 gives 4 and 2.
    const Case cases[] = {
        {"VORTELLE_PRESET_VERSION=200\nPSVERSION=3\n", 3, 3},
        {"VORTELLE_PRESET_VERSION=200\n", 2, 2},
        {"VORTELLE_PRESET_VERSION=200\nPSVERSION=x\n", 2, 2},
        {"VORTELLE_PRESET_VERSION=201\nPSVERSION_COMP=3\n", 2, 3},
        {"VORTELLE_PRESET_VERSION=201\nPSVERSION=4\nPSVERSION_WARP=4\n", 4, 2},
        {"VORTELLE_PRESET_VERSION=199\nPSVERSION=3\nPSVERSION_WARP=3\nPSVERSION_COMP=3\n", 0, 0},
        {"VORTELLE_PRESET_VERSION=v200\nPSVERSION=3\n", 0, 0},
        {"PSVERSION=3\n", 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.file));
        EXPECT_EQ(state->warpShaderVersion, c.warp) << c.file;
        EXPECT_EQ(state->compShaderVersion, c.comp) << c.file;
        EXPECT_EQ(state->minShaderVersion, std::min(c.warp, c.comp)) << c.file;
        EXPECT_EQ(state->maxShaderVersion, std::max(c.warp, c.comp)) << c.file;
    }
}

TEST_F(PresetFileTest, MotionVectorAlphaFollowsOldSwitchUnlessGiven) {
    struct Case {
        const char* file;
        float alpha;
    };
    // An mv_a that parses wins, whichever key comes first. Otherwise the alpha is 1 when
    // bMotionVectorsOn is a nonzero number and 0 when it is zero, unreadable or absent. With the
    // switch on, "mv_a=x" therefore leaves 1.
    const Case cases[] = {
        {"fDecay=0.9\n", 0.0f},
        {"bMotionVectorsOn=1\n", 1.0f},
        {"bMotionVectorsOn=5\n", 1.0f},
        {"bMotionVectorsOn=0\n", 0.0f},
        {"bMotionVectorsOn=on\n", 0.0f},
        {"bMotionVectorsOn=1\nmv_a=0.3\n", 0.3f},
        {"mv_a=0.3\nbMotionVectorsOn=1\n", 0.3f},
        {"bMotionVectorsOn=1\nmv_a=x\n", 1.0f},
        {"mv_a=0.6\n", 0.6f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.file));
        EXPECT_EQ(state->mv_a.value, c.alpha) << c.file;
    }
}

TEST_F(PresetFileTest, ValuesParseAsCNumbersOrKeepTheirDefaults) {
    struct Case {
        std::string file;
        std::function<double(const PresetState&)> field;
        double expected;
    };
    auto decay = [](const PresetState& s) { return s.fDecay.value; };
    auto invert = [](const PresetState& s) { return s.bInvert ? 1.0 : 0.0; };
    auto waveEnabled = [](const PresetState& s) { return s.waves[0].enabled; };
    // A number is read as far as it goes: "0,5" gives 0, while ",5" holds no number and keeps the
    // default. Key names must match exactly, including case and leading blanks. Values are cut to
    // 252 characters: 251 blanks leave room for just the "0" of "0.5", and 248 blanks leave room
    // for all of it. The case with a zero byte passes its length, 13, because a plain C string
    // would end at that byte. Too large an int stops at 2147483647, too large a float becomes
    // infinity.
    const std::vector<Case> cases = {
        {"fDecay=  0.5junk\n", decay, 0.5},
        {"fDecay=0,5\n", decay, 0.0},
        {"fDecay=,5\n", decay, 0.98f},
        {"fDecay =0.5\n", decay, 0.98f},  // the value of "fDecay" is "=0.5"
        {"fDecay 0.5\n", decay, 0.5},
        {"fDecay=\n", decay, 0.98f},
        {"fdecay=0.5\n", decay, 0.98f},
        {" fDecay=0.5\n", decay, 0.98f},
        {"fDecay=1e999\n", decay, INFINITY},
        {std::string(1, '\0') + "fDecay=0.5\n", decay, 0.98f},
        {std::string("fDecay=0.5\0"
                     "7\n",
                     13),
         decay, 0.5},
        {"fDecay=" + std::string(251, ' ') + "0.5\n", decay, 0.0},  // cut to 252 characters
        {"fDecay=" + std::string(248, ' ') + "0.5\n", decay, 0.5},
        {"bInvert=7\n", invert, 1.0},
        {"bInvert=-1\n", invert, 1.0},
        {"bInvert=0.9\n", invert, 0.0},
        {"wavecode_0_enabled=7\n", waveEnabled, 7.0},
        {"wavecode_0_enabled=99999999999\n", waveEnabled, 2147483647.0},
        {"[preset00]\rfDecay=0.5\r", decay, 0.5},
        {"fDecay=0.5\xff\n", decay, 0.5},
        {"\xff"
         "fDecay=0.5\n",
         decay, 0.98f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.file));
        EXPECT_EQ(c.field(*state), c.expected) << ::testing::PrintToString(c.file);
    }
    // NaN is unequal to itself, so this case cannot go through the EXPECT_EQ of the table.
    ASSERT_TRUE(load("fDecay=nan\n"));
    EXPECT_TRUE(std::isnan(state->fDecay.value));
}

TEST_F(PresetFileTest, MissingFileLeavesResetStateWithNameAndTime) {
    // Sets a value other than the default first, so that the failed load has to reset it.
    state->fDecay.set(0.5f);
    const std::string path = folder.file("gone.preset.vort");
    EXPECT_FALSE(state->load(path, PresetFrameInputs{.engineTime = 3.0f}, kTemplates));
    EXPECT_EQ(state->fDecay.value, 0.98f);
    // Just the last extension is removed: "gone.preset.vort" gives "gone.preset".
    EXPECT_EQ(state->description, "gone.preset");
    EXPECT_EQ(state->loadTime, 3.0f);
    // With no file read, not even the generated shader is filled in, unlike after loading a file
    // without shader keys.
    EXPECT_EQ(state->warpShaderText, "");
    EXPECT_EQ(state->perFrameContext.findVariable("zoom", 4), state->frameVars.zoom)
        << "the variables are bound even though nothing was read";
    EXPECT_FALSE(state->load(folder.root().string(), PresetFrameInputs{}, kTemplates))
        << "a folder is no preset file";
}

TEST(PresetKeyIndexTest, DuplicateKeysFollowTheCursor) {
    PresetKeyIndex index;
    // The index has four entries, and a hit moves the cursor to the entry after it. A lookup tries
    // the entry at the cursor first and otherwise takes the first match in the file. After a=1 and
    // b=2 the cursor stands on a=3, so the next "a" gives 3; the one after that finds c=4 there
    // and goes back to 1.
    index.build("a=1\nb=2\na=3\nc=4\n");
    auto value = [&](const char* key) { return std::string(index.lookup(key, 255).value_or("-")); };
    EXPECT_EQ(value("a"), "1");  // first in the file
    EXPECT_EQ(value("b"), "2");
    EXPECT_EQ(value("a"), "3");  // the entry right after the previous hit
    EXPECT_EQ(value("a"), "1");  // after it comes c: back to the first
    EXPECT_EQ(value("c"), "4");
    EXPECT_EQ(value("a"), "1");  // cursor past the end
    EXPECT_EQ(value("d"), "-");
    EXPECT_EQ(value("a"), "1");  // a miss leaves the cursor where it was (past a=1)
    EXPECT_EQ(value("b"), "2");
}

TEST(PresetKeyIndexTest, KeysAreCutAndValuesBounded) {
    PresetKeyIndex index;
    const std::string longKey(130, 'k');
    index.build(longKey + "=long\nshort=" + std::string(300, 'v') + "\nlast=no line end");
    // The stored key was cut to 124 characters but the name looked up is not, so the full 130
    // characters find nothing.
    EXPECT_EQ(index.lookup(longKey, 255), std::nullopt);
    EXPECT_EQ(index.lookup(longKey.substr(0, 124), 255), "long");
    // The second argument is a buffer size of which 3 characters stay unused: 255 gives at most
    // 252, and 10 gives 7.
    EXPECT_EQ(index.lookup("short", 255)->size(), 252u);
    EXPECT_EQ(index.lookup("short", 10)->size(), 7u);
    EXPECT_EQ(index.lookup("last", 255), "no line end");
}

TEST_F(PresetFileTest, CodeLinesStopAtGapsMarkersAndTheSizeLimit) {
    struct Case {
        std::string file;
        std::string text;
    };
    const std::string big(20000, 'x');
    // Lines are read from number 1 up to the first missing number, so a program starting at 2 is
    // empty. A value of exactly ~!@#$ also ends it, but with a blank added it is an ordinary line.
    // An empty value still adds a line. In the case with two lines of 20000 characters the second
    // does not fit, and the short third line after it is not taken either.
    const std::vector<Case> cases = {
        {"per_frame_1=a;\nper_frame_2=b;\nper_frame_4=d;\n",
         "a;\x01"
         "b;\x01"},
        {"per_frame_2=b;\n", ""},
        {"per_frame_1=a;\nper_frame_2=~!@#$\nper_frame_3=c;\n", "a;\x01"},
        {"per_frame_1=a;\nper_frame_2=~!@#$ \nper_frame_3=c;\n",
         "a;\x01~!@#$ \x01"
         "c;\x01"},
        {"per_frame_1=`  x = 1;\n", "  x = 1;\x01"},
        {"per_frame_1=``x\n", "`x\x01"},
        {"per_frame_1=\nper_frame_2=b;\n",
         "\x01"
         "b;\x01"},
        {"per_frame_1 =x;\n", "=x;\x01"},
        {"per_frame_1=" + big + "\nper_frame_2=" + big + "\nper_frame_3=c;\n", big + "\x01"},
        {"per_frame_01=a;\nper_frame_1=b;\n", "b;\x01"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.file));
        EXPECT_EQ(state->perFrameText, c.text) << ::testing::PrintToString(c.file.substr(0, 60));
    }
}

TEST(ReadCodeLinesTest, TextNeverExceedsItsSize) {
    // Lines of 1000 characters: 32 of them fit (32 * 1001 = 32032), the 33rd would not.
    std::string file;
    for (int n = 1; n <= 40; ++n) {
        file += "warp_" + std::to_string(n) + "=" + std::string(1000, 'a' + n % 26) + "\n";
    }
    file += "warp_41=" + std::string(40000, 'z') + "\n";
    PresetKeyIndex index;
    index.build(file);
    std::string text;
    readCodeLines(index, text, "warp_");
    EXPECT_EQ(text.size(), 32u * 1001u);

    // A longer line is cut to what the lookup buffer holds and kept; after it
    // only empty lines still fit, up to 32766 characters.
    for (size_t length : {32764u, 40000u}) {
        index.build("per_pixel_1=" + std::string(length, 'q') + "\nper_pixel_2=r\n");
        readCodeLines(index, text, "per_pixel_");
        // The line and its \x01 make 32765 characters. Adding "r" and its \x01 would make 32767,
        // one more than the limit.
        EXPECT_EQ(text, std::string(32764, 'q') + "\x01") << length;
    }
    // The first empty line adds one character and reaches 32766 exactly; the second no longer
    // fits.
    index.build("per_pixel_1=" + std::string(32764, 'q') + "\nper_pixel_2=\nper_pixel_3=\n");
    readCodeLines(index, text, "per_pixel_");
    EXPECT_EQ(text.size(), 32766u);
}

TEST_F(PresetFileTest, SourceMapNamesFileLinesOfProgramLines) {
    PresetSourceMap map;
    ASSERT_TRUE(
        load("[preset00]\r\nfDecay=0.9\r\n\r\nper_frame_1=a;\rper_frame_2=b;\n"
             "wave_1_per_point1=c;\n",
             &map));
    const auto& frame = map.linesByPrefix["per_frame_"];
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(frame[0].fileLine, 4);
    EXPECT_EQ(frame[0].key, "per_frame_1");
    EXPECT_EQ(frame[1].fileLine, 5);
    ASSERT_EQ(map.linesByPrefix["wave_1_per_point"].size(), 1u);
    EXPECT_EQ(map.linesByPrefix["wave_1_per_point"][0].fileLine, 6);
}

TEST_F(PresetFileTest, HostileBytesLoadWithoutHarm) {
    std::string everyByte;
    for (int repeat = 0; repeat < 64; ++repeat) {
        // Byte values 0 to 254 in order, zero bytes and both line end characters included.
        for (int c = 0; c < 255; ++c) {
            everyByte.push_back(static_cast<char>(c));
        }
    }
    std::string allDuplicated;
    for (int n = 0; n < 50; ++n) {
        // The same keys 50 times over, with a second '=' inside the program values.
        allDuplicated += "per_frame_1=x=" + std::to_string(n) + ";\nfDecay=" + std::to_string(n) +
                         "\nper_frame_2=y=1;\n";
    }
    const std::vector<std::string> files = {
        std::string(1 << 20, 'k'),                    // one line, no '=' and no end
        "per_frame_1=" + std::string(10 << 20, 'x'),  // a 10 MB line
        std::string(1 << 16, '\n') + std::string(1 << 16, '\r'),
        std::string(4096, '='),
        std::string(4096, '\0'),
        everyByte,
        allDuplicated,
        "per_frame_1=x = (;\nper_pixel_1=y = );\nwave_0_per_point1=)\nshape_3_init1=((((\n",
    };
    for (const std::string& file : files) {
        EXPECT_TRUE(load(file));
    }
    // The state now holds the last file of the list, whose programs have unbalanced parentheses.
    // They do not compile, so the code pointers must be null although the load succeeded. That
    // file has to stay last in the list.
    EXPECT_EQ(state->perFrameCode, nullptr);
    EXPECT_EQ(state->perVertexCode, nullptr);
}

TEST(DefaultShaderTest, WarpShaderReplacesEverythingAfterTheLastBrace) {
    std::string text;
    // The template is kept up to its last '{', so the earlier braces survive and "tail to drop"
    // goes. The false at the end selects sampler_fc_main; with true, as below, it is sampler_main.
    makeDefaultWarpShader(text, "head\x01{ middle } {\x01tail to drop", 0.98f, false);
    EXPECT_EQ(text,
              "head\x01{ middle } {"
              "\x01"
              "    // sample previous frame\x01"
              "    ret = tex2D( sampler_fc_main, uv ).xyz;\x01"
              "    \x01"
              "    // darken (decay) over time\x01"
              "    ret *= 0.98; //or try: ret -= 0.004;\x01"
              "}\x01");
    makeDefaultWarpShader(text, "{", 0.5f, true);
    EXPECT_NE(text.find("    ret = tex2D( sampler_main, uv ).xyz;\x01"), std::string::npos);
    EXPECT_NE(text.find("ret *= 0.50;"), std::string::npos);
    // Without a brace there is no place for the body, so the template comes back unchanged.
    makeDefaultWarpShader(text, "no brace at all", 0.5f, true);
    EXPECT_EQ(text, "no brace at all");
}

TEST(DefaultShaderTest, CompShaderEchoOrientationAndOptions) {
    // Indexed by orientation: bit 0 flips x and bit 1 flips y, so 3 flips both.
    const char* pairs[] = {"float2(1,1)", "float2(-1,1)", "float2(1,-1)", "float2(-1,-1)"};
    for (int orientation = 0; orientation < 4; ++orientation) {
        std::string text;
        // The echo scale is one over the zoom, printed with three decimals: zoom 4 gives 0.250.
        // Alpha and gamma are printed with two.
        makeDefaultCompShader(text, "{", 1.5f, 0.5f, 4.0f, orientation, 0.0f, false, false, false,
                              false);
        EXPECT_EQ(text, std::string("{\x01") + "    float2 uv_echo = (uv - 0.5)*0.250*" +
                            pairs[orientation] +
                            " + 0.5;\x01"
                            "    ret = lerp( tex2D(sampler_main, uv).xyz, \x01"
                            "                tex2D(sampler_main, uv_echo).xyz, \x01"
                            "                0.50 \x01"
                            "              ); //video echo\x01"
                            "    ret *= 1.50; //gamma\x01"
                            "}\x01");
    }
    struct HueCase {
        float amount;
        const char* line;
    };
    // Below 1 the hue is mixed in, with 1 - amount as the constant part. From 1 up the plain
    // product is used, so 3 gives the same line as 1. An amount of 0.001 is too small to produce a
    // line.
    const HueCase hues[] = {
        {0.5f, "    ret *= 0.50 + 0.50*hue_shader; //old hue shader effect\x01"},
        {1.0f, "    ret *= hue_shader; //old hue shader effect\x01"},
        {3.0f, "    ret *= hue_shader; //old hue shader effect\x01"},
        {0.001f, nullptr},
    };
    for (const HueCase& hue : hues) {
        std::string text;
        // The echo alpha of 0.001 is also too small to count, so the plain single texture read is
        // expected. The order of the four options matters, since each one works on the result of
        // the one before.
        makeDefaultCompShader(text, "x{y", 2.0f, 0.001f, 2.0f, 0, hue.amount, true, true, true,
                              true);
        std::string expected =
            "x{\x01    ret = tex2D(sampler_main, uv).xyz;\x01"
            "    ret *= 2.00; //gamma\x01";
        if (hue.line != nullptr) {
            expected += hue.line;
        }
        expected +=
            "    ret = sqrt(ret); //brighten\x01"
            "    ret *= ret; //darken\x01"
            "    ret = ret*(1-ret)*4; //solarize\x01"
            "    ret = 1 - ret; //invert\x01"
            "}\x01";
        EXPECT_EQ(text, expected) << hue.amount;
    }
}

// With a process locale whose decimal mark is a comma, files still parse and
// generated shaders still print with a point. On Linux the locale is built for
// the test from the system's locale sources; without them the test is skipped.
TEST_F(PresetFileTest, CommaLocaleChangesNoNumber) {
    bool commaLocale = false, loaded = false;
    float decay = 0.0f;
    std::string printed, warp, comp;
    {
        const testing::CommaLocale comma(folder.file("locales"));
        if (!comma.active()) {
            GTEST_SKIP() << comma.why();
        }
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 0.5);
        printed = text;
        commaLocale = printed == "0,50";
        loaded = load("fDecay=0.5\nfGammaAdj=1.25\nfVideoEchoAlpha=0.5\n");
        decay = state->fDecay.value;
        warp = state->warpShaderText;
        comp = state->compShaderText;
    }

    ASSERT_TRUE(commaLocale) << printed;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(decay, 0.5f);
    EXPECT_NE(warp.find("ret *= 0.50;"), std::string::npos);
    EXPECT_NE(comp.find("ret *= 1.25; //gamma"), std::string::npos);
    EXPECT_NE(comp.find("(uv - 0.5)*0.500*float2(1,1)"), std::string::npos);
}

}  // namespace
}  // namespace vortelle
