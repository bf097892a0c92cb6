// The built-in waveform drawn on the real GL device: where each mode's figure lands for a
// known block of samples, its colours, alpha rules, dots and thick copies, the line
// clipping of mode 6 and the morph between modes while a preset blends in.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drawable_fixture.h"

namespace vortelle {
namespace {

using testing::Rgba;

// A test fills the inherited sample arrays, loads a program into `current` (and `previous` for a
// blend), then calls draw(). Nothing here erases the target between draws, so a test that draws
// twice calls clear() or useTarget() in between, or the earlier figure would still be lit.
class WaveformTest : public testing::DrawableTest {
  public:
    // Per-frame program lines (wave_a = 1 unless the case says otherwise).
    void loadWave(const std::string& perFrame, PresetState* state = nullptr) {
        // The whole text becomes one per-frame line that runs left to right, so an assignment in
        // perFrame comes after `wave_a = 1` and overrides it. A null state means `current`.
        load(state ? *state : *current, "per_frame_1=wave_a = 1; " + perFrame);
    }

    // Takes figure coordinates: (0, 0) is the centre and y grows upward, while rows grow downward.
    // The default radius accepts a hit anywhere in a 3 by 3 block, which is lenient for a point
    // expected lit and strict for one expected dark. Neighbours outside the image are skipped, so
    // a point far outside it counts as dark.
    bool litNear(const std::vector<uint8_t>& p, float x, float y, int radius = 1) const {
        const int cx = column(x), cy = row(y);
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = cx + dx, py = cy + dy;
                if (px >= 0 && px < width && py >= 0 && py < height && lit(at(p, px, py))) {
                    return true;
                }
            }
        }
        return false;
    }

    // Steps through the pixels four bytes at a time, red first. An empty vector gives 0, the same
    // as a black image, so callers that expect 0 must rule out an empty read first.
    int maxRed(const std::vector<uint8_t>& p) const {
        int m = 0;
        for (size_t i = 0; i < p.size(); i += 4) m = std::max(m, int(p[i]));
        return m;
    }

    // Draws on top of whatever the target holds and reads it back. An empty result stands for a GL
    // error.
    std::vector<uint8_t> draw() {
        drawWaveform(inputs());
        return pixels();
    }
};

struct Probe {
    float x, y;
};

// `samples` receives the fixture because the sample arrays are its members. It runs after they are
// zeroed, so a case sets just the channels its figure needs.
struct ModeCase {
    const char* name;
    std::string perFrame;
    std::function<void(WaveformTest&)> samples;
    std::vector<Probe> lit, dark;
};

// Runs linearly over the first `count` entries and holds `to` for the rest: with count 240 from -1
// to 1, entry 0 is -1, entry 239 is 1 and entries 240 to 575 stay 1. `count` must be at least 2,
// since the step divides by count - 1.
void ramp(std::array<float, 576>& a, int count, float from, float to) {
    for (int k = 0; k < 576; ++k) {
        a[size_t(k)] = from + (to - from) * float(std::min(k, count - 1)) / float(count - 1);
    }
}

TEST_F(WaveformTest, EachModeLandsWhereItsFormulaPutsIt) {
    auto none = [](WaveformTest&) {};
    // Positions set by wave_x map from 0..1 to -1..1: 0.75 gives 2 * 0.75 - 1 = 0.5, so the circle
    // of radius 0.5 moved there passes through (0, 0). In the same way 0.5 + 1/64 gives 1/32. The
    // trace of mode 4 rises by 0.47 of the sample, so 0.5 lands at 0.235.
    const ModeCase cases[] = {
        {"circle of radius 0.5",
         "wave_mode = 0;",
         none,
         {{0.5f, 0}, {-0.5f, 0}, {0, 0.5f}, {0, -0.5f}},
         {{0, 0}, {0.25f, 0}, {0.8f, 0}}},
        {"circle moved right by wave_x",
         "wave_mode = 0; wave_x = 0.75;",
         none,
         {{0.5f, 0.5f}, {0, 0}},
         {{0.5f, 0}}},
        {"circle widened by wave_mystery",
         "wave_mode = 0; wave_mystery = 0.25;",
         none,
         {{0.75f, 0}, {0, 0.75f}},
         {{0.5f, 0}}},
        {"spiral at angle 0: radii from the second channel",
         "wave_mode = 1;",
         [](WaveformTest& t) { ramp(t.drawWaveR, 240, -1, 1); },
         {{0.5f, 0}, {0.9f, 0}},
         {{-0.3f, 0}, {0, 0.5f}}},
        {"scatter: x from the second channel, y from the first",
         "wave_mode = 2;",
         [](WaveformTest& t) {
             // The second channel spans -0.5 to 0.5, so the figure is a level stroke that covers x
             // = 0.4 but ends before x = 0.7.
             ramp(t.drawWaveR, 480, -0.5f, 0.5f);
             t.drawWaveL.fill(0.5f);
         },
         {{0, 0.5f}, {0.4f, 0.5f}, {-0.4f, 0.5f}},
         {{0, 0}, {0.7f, 0.5f}}},
        {"mode 3 as mode 2",
         "wave_mode = 3;",
         [](WaveformTest& t) { ramp(t.drawWaveR, 480, -0.5f, 0.5f); },
         {{0, 0}, {0.4f, 0}},
         {{0.7f, 0}, {0, 0.3f}}},
        {"trace across the image raised by the first channel",
         "wave_mode = 4;",
         [](WaveformTest& t) { t.drawWaveL.fill(0.5f); },
         {{-0.5f, 0.235f}, {0.5f, 0.235f}},
         {{0, 0}, {0, 0.6f}}},
        {"rotating pattern at time 0: y by the square of the second channel",
         "wave_mode = 5; wave_x = 0.5 + 1/64;",
         [](WaveformTest& t) { ramp(t.drawWaveR, 512, 0, 0.5f); },
         {{1 / 32.0f, 0.15f}},
         {{1 / 32.0f, -0.15f}, {0.3f, 0.1f}}},
        {"line at y = 2 wave_x - 1; wave_y does not move it",
         "wave_mode = 6; wave_x = 0.75; wave_y = 0.2;",
         none,
         {{-0.8f, 0.5f}, {0, 0.5f}, {0.8f, 0.5f}},
         {{0, 0}, {0, -0.5f}}},
        {"two lines wave_y squared above and below",
         "wave_mode = 7; wave_y = 0.5;",
         none,
         {{0, 0.25f}, {0, -0.25f}, {0.7f, 0.25f}},
         {{0, 0}}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrays outlive a case, so without this reset the ramp of one figure would bend the
        // next.
        drawWaveL.fill(0);
        drawWaveR.fill(0);
        engineSpec.fill(0);
        c.samples(*this);
        clear(0, 0, 0, 0);
        loadWave(c.perFrame);
        const std::vector<uint8_t> p = draw();
        // Stops here because the probes below would index into an empty vector.
        ASSERT_FALSE(p.empty()) << "GL error";
        for (const Probe& probe : c.lit) {
            EXPECT_TRUE(litNear(p, probe.x, probe.y)) << probe.x << ", " << probe.y;
        }
        for (const Probe& probe : c.dark) {
            EXPECT_FALSE(litNear(p, probe.x, probe.y)) << probe.x << ", " << probe.y;
        }
    }
}

TEST_F(WaveformTest, Mode8IsReachedOnlyAsTheOldModeOfABlend) {
    // wave_mode is reduced modulo 8, so 8 draws mode 0; an old nWaveMode of 8 is kept.
    engineSpec.fill(0.5f * 2.7182818f);  // 0.1 ln(S[2k] + S[2k + 1]) = 0.1 above the line
    loadWave("wave_mode = 8;");
    const std::vector<uint8_t> circle = draw();
    EXPECT_TRUE(litNear(circle, 0.5f, 0));

    // Removes the circle, which would otherwise still be in the image the line is checked against.
    clear(0, 0, 0, 0);
    loadWave("wave_mode = 0;", current.get());
    loadWave("wave_mode = 0;", previous.get());
    current->isBlending = true;
    current->blendProgress = 0.0f;
    // Set directly on the field, since an 8 that comes from a program's wave_mode is reduced to 0.
    // With the progress at 0, the figure is wholly that of the old mode.
    current->oldWaveMode = 8;
    const std::vector<uint8_t> p = draw();
    for (float x : {-0.7f, 0.0f, 0.7f}) EXPECT_TRUE(litNear(p, x, 0.1f)) << x;
    EXPECT_FALSE(litNear(p, 0, -0.1f));
    EXPECT_FALSE(litNear(p, 0, 0.35f));
}

TEST_F(WaveformTest, ModesOutsideTheFigureRangeReduceOrDrawNothing) {
    ramp(drawWaveR, 240, -1, 1);
    loadWave("wave_mode = 1;");
    const std::vector<uint8_t> mode1 = draw();
    // Two blank images would also compare equal, so the comparison below means something only if
    // mode 1 really drew a figure.
    ASSERT_GT(litCount(mode1), 10);

    clear(0, 0, 0, 0);
    loadWave("wave_mode = 9.7;");
    EXPECT_EQ(draw(), mode1) << "9.7 truncates to 9, which is mode 1";

    clear(0, 0, 0, 0);
    loadWave("wave_mode = -1;");
    EXPECT_EQ(litCount(draw()), 0) << "no figure: every vertex at the centre, a line of no length";

    // The same vertices drawn as dots do leave a mark: they all fall on one pixel at the centre,
    // which shows that the blank image above comes from the line's zero length.
    clear(0, 0, 0, 0);
    loadWave("wave_mode = -1; wave_usedots = 1;");
    const std::vector<uint8_t> dot = draw();
    EXPECT_EQ(litCount(dot), 1);
    EXPECT_TRUE(litNear(dot, 0, 0));
}

TEST_F(WaveformTest, ColourChannelsAreRedThenWaveBThenWaveG) {
    struct Case {
        const char* colour;
        Rgba expected;
    };
    // wave_g drives blue and wave_b drives green. Values are clamped to 0..1 and then truncated to
    // bytes: 2 gives 255, -1 gives 0, 0.25 * 255 = 63.75 gives 63. Brightening scales the largest
    // channel up to full, so 0.5 becomes 255 instead of 127. With wave_a at 1 the pixels carry the
    // colour itself, so the comparison can be exact.
    const Case cases[] = {
        {"wave_r = 1; wave_g = 1; wave_b = 0;", {255, 0, 255, 255}},  // magenta, not yellow
        {"wave_r = 0; wave_g = 1; wave_b = 0;", {0, 0, 255, 255}},
        {"wave_r = 0; wave_g = 0; wave_b = 1; wave_brighten = 0;", {0, 255, 0, 255}},
        {"wave_r = 0.5; wave_g = 0; wave_b = 0; wave_brighten = 0;", {127, 0, 0, 255}},
        {"wave_r = 0.5; wave_g = 0; wave_b = 0; wave_brighten = 1;", {255, 0, 0, 255}},
        {"wave_r = 2; wave_g = -1; wave_b = 0.25; wave_brighten = 0;", {255, 63, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        clear(0, 0, 0, 0);
        loadWave(std::string("wave_mode = 6; wave_x = 0.75; ") + c.colour);
        const std::vector<uint8_t> p = draw();
        int drawn = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Rgba got = at(p, x, y);
                if (got.r + got.g + got.b == 0) continue;
                ++drawn;
                ASSERT_EQ(got.r, c.expected.r) << x << ", " << y;
                ASSERT_EQ(got.g, c.expected.g) << x << ", " << y;
                ASSERT_EQ(got.b, c.expected.b) << x << ", " << y;
            }
        }
        // The line crosses the full width, so at least one pixel per column is expected. Without
        // this count an empty image would pass the loop above.
        EXPECT_GE(drawn, width);
    }
}

TEST_F(WaveformTest, AlphaRulesAndTheCutOff) {
    // `preset` is complete preset text, `width` the target width, `treble` the immediate treble
    // and `bands` the value given to bass, mid and treb alike. The red bounds are inclusive.
    struct Case {
        const char* name;
        std::string preset;
        int width;
        float treble;
        int minRed, maxRed;
        double bands = 1.0;
    };
    // Additive white figures on black: the red channel shows the alpha.
    const std::string line = "per_frame_1=wave_additive = 1; wave_mode = 6; ";
    const std::string scatter = "per_frame_1=wave_additive = 1; wave_a = 1; wave_mode = 2;";
    // Volume modulation computes (level - start) / (end - start). At level 1, 0.5 to 1.5 gives
    // 0.5, about 127; 0.75 to 0.75 divides 0.25 by zero, and the infinity clamps to 255; at level
    // 0, 0 to 0 is 0 / 0 and nothing is drawn. Mode 1 turns 0.4 into 0.4 * 1.25 = 0.5, hence its
    // minimum of 127. A later wave_mode in the text replaces the 6 set by `line`.
    const Case cases[] = {
        {"just below 0.004 draws nothing", line + "wave_a = 0.0039;", 64, 1, 0, 0},
        {"just above 0.004 draws", line + "wave_a = 0.0041;", 64, 1, 1, 3},
        {"volume modulation with equal start and end at that level is not a number",
         "bModWaveAlphaByVolume=1\nfModWaveAlphaStart=0\nfModWaveAlphaEnd=0\n" + line +
             "wave_a = 1;",
         64, 1, 0, 0, 0.0},
        {"volume modulation with equal start and end is a threshold",
         "bModWaveAlphaByVolume=1\nfModWaveAlphaStart=0.75\nfModWaveAlphaEnd=0.75\n" + line +
             "wave_a = 1;",
         64, 1, 255, 255},
        {"volume modulation scales by the level between start and end",
         "bModWaveAlphaByVolume=1\nfModWaveAlphaStart=0.5\nfModWaveAlphaEnd=1.5\n" + line +
             "wave_a = 1;",
         64, 1, 120, 130},
        {"mode 3 scales by the treble squared", line + "wave_a = 0.5; wave_mode = 3;", 64, 0.5f, 40,
         41},
        {"mode 3 without treble draws nothing", line + "wave_a = 1; wave_mode = 3;", 64, 0, 0, 0},
        {"mode 2 at width 256", scatter, 256, 1, 17, 40},
        {"mode 2 at width 1920 has no width factor", scatter, 1920, 1, 255, 255},
        {"mode 5 at width 512", "per_frame_1=wave_additive = 1; wave_a = 1; wave_mode = 5;", 512, 1,
         1, 60},
        {"mode 1 adds a quarter", line + "wave_a = 0.4; wave_mode = 1;", 64, 1, 127, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useTarget(c.width, 8);
        trebleImmediate = c.treble;
        // With all three bands equal, their average is that same number, so the volume level is
        // known exactly.
        engine.bass = engine.mid = engine.treb = c.bands;
        ramp(drawWaveR, 480, -0.5f, 0.5f);
        // Uses load() because some presets put settings on lines before per_frame_1; the prefix
        // added by loadWave() would swallow the first of them into the program.
        load(*current, c.preset);
        const std::vector<uint8_t> p = draw();
        // maxRed() of an empty read is 0, which would pass the cases that expect nothing drawn.
        ASSERT_FALSE(p.empty());
        EXPECT_GE(maxRed(p), c.minRed);
        EXPECT_LE(maxRed(p), c.maxRed);
    }
}

// The four copies sit a pixel apart and form a 2 by 2 block: a level line becomes two rows thick
// and a dot covers four pixels. At width 64 the figure stays one pixel thick.
TEST_F(WaveformTest, DotsAndThickLinesAreDrawnFourTimesFrom512PixelsWide) {
    struct Case {
        int width;
        std::string perFrame;
        int litInMiddleColumn;
    };
    // A line through the centre of row 15 of 32, or a dot at the centre.
    const std::string line = "wave_mode = 6; wave_x = 0.5 + 1/64; ";
    // wave_x of 0.5 + 1/64 puts the line at y = 1/32. With 32 rows, one row is 1/16 tall, so this
    // is a row's centre; y = 0 would lie on the border between two rows, where rounding decides
    // which one lights up.
    const Case cases[] = {
        {64, line, 1},
        {64, line + "wave_thick = 1;", 1},
        {512, line, 1},
        {512, line + "wave_thick = 1;", 2},
        {64, "wave_mode = -1; wave_usedots = 1;", 1},
        {512, "wave_mode = -1; wave_usedots = 1;", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.perFrame);
        useTarget(c.width, 32);
        loadWave(c.perFrame);
        const std::vector<uint8_t> p = draw();
        // The tallest column is searched across the whole width, so a dot is found whichever
        // column it falls in, and a line may not be thicker than expected anywhere.
        int most = 0;
        for (int x = 0; x < width; ++x) most = std::max(most, litInColumn(p, x));
        EXPECT_EQ(most, c.litInMiddleColumn);
        if (c.perFrame.find("usedots") != std::string::npos) {
            EXPECT_EQ(litCount(p), c.litInMiddleColumn * c.litInMiddleColumn);
        } else {
            // Checks the middle as well, since the maximum alone could come from a single column
            // elsewhere along the line.
            EXPECT_EQ(litInColumn(p, width / 2), c.litInMiddleColumn);
        }
    }
}

TEST_F(WaveformTest, Mode6LineIsCutAtTheSquareBeforeTheSamplesAreSpread) {
    // 64 pixels: 21 samples from 229. Sample 5 of 21 lands at x = -1.1 + 5 * 2.2 / 21 on the
    // cut line; on the uncut line (from x = -3) it would be outside the image.
    drawWaveL[229 + 5] = 1.6f;  // an offset of 0.4 above the line
    loadWave("wave_mode = 6;");
    const std::vector<uint8_t> p = draw();
    const float x = -1.1f + 5 * 2.2f / 21;
    EXPECT_TRUE(litNear(p, x, 0.4f));
    // Samples are 2.2 / 21, about 0.105, apart and the others are zero. At 0.2 to either side,
    // nearly two samples away, the line is back at its base, so the peak must be a narrow spike at
    // x.
    EXPECT_FALSE(litNear(p, x + 0.2f, 0.4f));
    EXPECT_FALSE(litNear(p, x - 0.2f, 0.4f));
}

TEST_F(WaveformTest, BlendingMorphsFromTheOldModeByTheCosineOfTheProgress) {
    // Old mode 6 puts its line 0.25 above the centre, new mode 4 its trace 0.47 above.
    drawWaveL.fill(1.0f);
    struct Case {
        float progress;
        float y;
    };
    // A sample of 1 lifts mode 6 by 0.25 and mode 4 by 0.47. Halfway through, both weigh the same:
    // (0.25 + 0.47) / 2 = 0.36.
    const Case cases[] = {{0.0f, 0.25f}, {0.5f, 0.36f}, {1.0f, 0.47f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        clear(0, 0, 0, 0);
        loadWave("wave_mode = 4;", current.get());
        // Both states hold mode 4, so the old figure can come only from oldWaveMode below.
        loadWave("wave_mode = 4;", previous.get());
        current->isBlending = true;
        current->blendProgress = c.progress;
        current->oldWaveMode = 6;
        const std::vector<uint8_t> p = draw();
        EXPECT_TRUE(litNear(p, 0, c.y));
        for (float other : {0.25f, 0.36f, 0.47f}) {
            if (other != c.y) {
                // Radius 0 tests just the pixel at that height, as the candidate heights are only
                // 0.11 apart. The exact float comparison above works because both sides come from
                // the same literals.
                EXPECT_FALSE(litNear(p, 0, other, 0)) << other;
            }
        }
    }
}

TEST_F(WaveformTest, MorphFromTwoLinesKeepsTheirBreak) {
    // At progress 0 the figure is the old one: mode 7's two lines 0.25 above and below the
    // centre, and no segment from the end of the first across to the start of the second.
    loadWave("wave_mode = 2; wave_y = 0.5;", current.get());
    loadWave("wave_mode = 2; wave_y = 0.5;", previous.get());
    current->isBlending = true;
    current->blendProgress = 0.0f;
    current->oldWaveMode = 7;
    const std::vector<uint8_t> p = draw();
    EXPECT_TRUE(litNear(p, 0, 0.25f));
    EXPECT_TRUE(litNear(p, 0, -0.25f));
    // Walks down from below the upper line to above the lower one, leaving out the rows next to
    // each. A segment joining the two lines would have to cross every row in between, so one lit
    // pixel here reveals it.
    for (int y = row(0.25f) + 2; y <= row(-0.25f) - 2; ++y) {
        EXPECT_EQ(litInRow(p, y), 0) << y;
    }
}

}  // namespace
}  // namespace vortelle
