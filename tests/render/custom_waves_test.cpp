// Custom waves drawn on the real GL device: where points go without a per-point program,
// the sample windows (kept inside the channels), the sample count limits, the smoothing
// filter, the variables the programs exchange, dot sizes, thick lines and the blend
// between the previous and the current preset's waves.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drawable_fixture.h"

namespace vortelle {
namespace {

// Places point number t1 of the frame on pixel t1 of a 64 x 64 image, row by row.
const char* const kPointPerPixel =
    "wave_0_per_point1=x = (t1 - floor(t1/64)*64 + 0.5)/64; y = 1 - (floor(t1/64) + 0.5)/64;"
    " t1 = t1 + 1;\n";

class CustomWavesTest : public testing::DrawableTest {
  public:
    // Wave 0 enabled, with the given keys and program lines.
    void loadWave(const std::string& lines, PresetState* state = nullptr) {
        load(state ? *state : *current, "wavecode_0_enabled=1\n" + lines);
    }
    std::vector<uint8_t> draw() {
        drawCustomWaves(inputs());
        return pixels();
    }
    double pointVariable(const char* name, PresetState* state = nullptr) {
        CustomWave& wave = (state ? *state : *current).waves[0];
        double* cell = wave.perPointContext.findVariable(name, std::strlen(name));
        return cell ? *cell : -12345.0;
    }
    double recorded(int index) { return *current->waves[0].perPointContext.megabuf().cell(index); }
};

TEST_F(CustomWavesTest, WithoutAPerPointProgramEveryPointLiesAtTheValuesPlusHalf) {
    struct Case {
        const char* name;
        std::string keys;
        int column, row;
    };
    // Wave samples 50 and -25 scale by 0.004 to 0.2 and -0.1: x = 0.7, y = 0.4, below the
    // middle. Spectrum values 2 and 1 scale by 0.15 to 0.3 and 0.15: x = 0.8, y = 0.65.
    const Case cases[] = {
        {"wave", "", 44, 38},
        {"wave, scaling 0.5 and fWaveScale 2", "wavecode_0_scaling=0.5\nfWaveScale=2\n", 44, 38},
        {"spectrum", "wavecode_0_bSpectrum=1\n", 51, 22},
    };
    waveL.fill(50);
    waveR.fill(-25);
    specL.fill(2);
    specR.fill(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear(0, 0, 0, 0);
        loadWave(c.keys + "wavecode_0_bUseDots=1\nwavecode_0_samples=16\n");
        const std::vector<uint8_t> p = draw();
        EXPECT_EQ(litCount(p), 1);
        EXPECT_TRUE(lit(at(p, c.column, c.row)));
    }
}

TEST_F(CustomWavesTest, WindowsStayInsideTheChannels) {
    struct Case {
        const char* name;
        std::string keys;
        int points;
        // Sample (or bin) indices read by the first and last point of each channel.
        int firstL, lastL, firstR, lastR;
    };
    const Case cases[] = {
        {"centred on the first 480 samples", "", 100, 190, 289, 190, 289},
        {"separated", "wavecode_0_sep=40\n", 100, 170, 269, 210, 309},
        {"512 points start before sample 0", "", 512, 0, 495, 0, 495},
        {"separated beyond the end", "wavecode_0_sep=1000\n", 100, 0, 0, 575, 575},
        {"spectrum spread over the bins", "wavecode_0_bSpectrum=1\n", 100, 0, 506, 0, 506},
        {"spectrum with a negative separation reads up to the last bin",
         "wavecode_0_bSpectrum=1\nwavecode_0_sep=-512\n", 100, 0, 511, 0, 511},
    };
    // Every sample holds its own index, so the filtered (smoothing 0) value tells it.
    for (int i = 0; i < 576; ++i) waveL[size_t(i)] = waveR[size_t(i)] = float(i);
    for (int i = 0; i < 512; ++i) specL[size_t(i)] = specR[size_t(i)] = float(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool spectrum = c.keys.find("bSpectrum") != std::string::npos;
        const double scale = spectrum ? 0.15 : 0.004;
        loadWave(c.keys + "wavecode_0_smoothing=0\nwavecode_0_samples=" + std::to_string(c.points) +
                 "\nwave_0_per_point1=megabuf(t1) = value1; megabuf(t1 + 1000) = value2;"
                 " t1 = t1 + 1;\n");
        draw();
        const int last = c.points - 1;
        EXPECT_FLOAT_EQ(recorded(0), c.firstL * scale);
        EXPECT_FLOAT_EQ(recorded(last), c.lastL * scale);
        EXPECT_FLOAT_EQ(recorded(1000), c.firstR * scale);
        EXPECT_FLOAT_EQ(recorded(1000 + last), c.lastR * scale);
    }
}

TEST_F(CustomWavesTest, SampleCountIsCutTo512AndBelowOneDrawsNothing) {
    struct Case {
        std::string lines;
        int points;
    };
    const Case cases[] = {
        {"wavecode_0_samples=600\n", 512},
        {"wave_0_per_frame1=samples = 300.9;\n", 300},
        {"wavecode_0_samples=1\n", 1},
        {"wavecode_0_samples=0\n", 0},
        {"wave_0_per_frame1=samples = -5;\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        clear(0, 0, 0, 0);
        loadWave(c.lines + "wavecode_0_bUseDots=1\n" + kPointPerPixel);
        EXPECT_EQ(litCount(draw()), c.points);
        // The next frame starts t1 again from its init value, so it covers the same pixels.
        EXPECT_EQ(litCount(draw()), c.points);
    }
    // A single point needs dots: a line of one point has no segment.
    clear(0, 0, 0, 0);
    loadWave(std::string("wavecode_0_samples=1\n") + kPointPerPixel);
    EXPECT_EQ(litCount(draw()), 0);
}

TEST_F(CustomWavesTest, SmoothingZeroPassesSamplesAndOneFlattensThem) {
    // Alternating +-100 samples are +-0.4 after scaling when nothing smooths them, so
    // neighbouring points then differ by 0.8.
    for (int i = 0; i < 576; ++i) waveL[size_t(i)] = i % 2 ? 100.0f : -100.0f;
    struct Case {
        const char* smoothing;
        double lowest, highest;
    };
    const Case cases[] = {{"0", 0.8, 0.8}, {"1", 0.0, 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smoothing);
        loadWave(std::string("wavecode_0_smoothing=") + c.smoothing +
                 "\nwave_0_per_point1=step = if(sample, max(step, abs(value1 - before)), 0);"
                 " before = value1;\n");
        draw();
        EXPECT_GE(pointVariable("step"), c.lowest - 1e-6);
        EXPECT_LE(pointVariable("step"), c.highest + 1e-6);
    }
}

TEST_F(CustomWavesTest, ProgramsExchangeTheirVariables) {
    engine.time = 5.0;
    loadWave(
        "per_frame_1=q1 = 0.25;\n"
        "wavecode_0_samples=10\n"
        "wave_0_per_frame1=t1 = q1 * 2; time = 99; r = 0.5; samples = 20;\n"
        "wave_0_per_point1=seen_t1 = t1; seen_q1 = q1; seen_time = time; seen_r = r; r = 0;"
        " n = n + 1; last_sample = sample;\n");
    draw();
    EXPECT_EQ(pointVariable("seen_t1"), 0.5) << "t from the per-frame program";
    EXPECT_EQ(pointVariable("seen_q1"), 0.25) << "q from the preset's per-frame program";
    EXPECT_EQ(pointVariable("seen_time"), 5.0) << "engine values as the per-frame context got them";
    EXPECT_EQ(pointVariable("seen_r"), 0.5) << "colour reset to the per-frame result every point";
    EXPECT_EQ(pointVariable("n"), 20.0) << "the per-frame program's sample count";
    EXPECT_FLOAT_EQ(pointVariable("last_sample"), 1.0);
    draw();
    EXPECT_EQ(pointVariable("n"), 40.0) << "other per-point variables carry over frames";
}

TEST_F(CustomWavesTest, DotsGrowWithTheImageWidthAndThickness) {
    struct Case {
        int width;
        bool thick;
        int size;
    };
    const Case cases[] = {{800, false, 1}, {800, true, 2}, {1920, false, 2}, {1920, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.thick ? " thick" : ""));
        useTarget(c.width, 16);
        // Squares of an even size are centred on a pixel corner, odd ones on a pixel centre.
        const double px = c.width / 2 + (c.size % 2 ? 0.5 : 0.0);
        const double py = 8 + (c.size % 2 ? 0.5 : 0.0);
        const double invAspectY = double(c.width) / 16.0;
        char program[256];
        std::snprintf(program, sizeof program, "wave_0_per_point1=x = %.9f; y = %.9f;\n",
                      px / c.width, 0.5 - (py / 16.0 * 2.0 - 1.0) / (2.0 * invAspectY));
        loadWave(std::string("wavecode_0_samples=1\nwavecode_0_bUseDots=1\n") +
                 (c.thick ? "wavecode_0_bDrawThick=1\n" : "") + program);
        const std::vector<uint8_t> p = draw();
        EXPECT_EQ(litCount(p), c.size * c.size);
        EXPECT_EQ(litInRow(p, 8), c.size);
    }
}

TEST_F(CustomWavesTest, ThickLinesAreDrawnFourTimesOnAnyWidth) {
    // A horizontal line through the centre of row 31.
    for (bool thick : {false, true}) {
        SCOPED_TRACE(thick);
        clear(0, 0, 0, 0);
        loadWave(std::string(thick ? "wavecode_0_bDrawThick=1\n" : "") +
                 "wave_0_per_point1=x = sample; y = 0.5 + 0.5/64;\n");
        const std::vector<uint8_t> p = draw();
        EXPECT_EQ(litInColumn(p, 32), thick ? 2 : 1);
        EXPECT_TRUE(lit(at(p, 32, 31)));
        EXPECT_GE(litInRow(p, 31), 60);
    }
}

TEST_F(CustomWavesTest, BlendingDrawsBothPresetsWavesByTheirShares) {
    const std::string wave =
        "wavecode_0_samples=1\nwavecode_0_bUseDots=1\nwave_0_per_frame1=runs = runs + 1;\n";
    loadWave(
        wave +
        "wavecode_0_g=0\nwavecode_0_b=0\nwave_0_per_point1=x = 0.25 + 0.5/64; y = 0.5 + 0.5/64;\n");
    loadWave(wave +
                 "wavecode_0_r=0\nwavecode_0_b=0\nwave_0_per_point1=x = 0.75 + 0.5/64; y = 0.5 + "
                 "0.5/64;\n",
             previous.get());
    auto runsOfPrevious = [&] {
        double* cell = previous->waves[0].perFrameContext.findVariable("runs", 4);
        return cell ? *cell : 0.0;
    };

    std::vector<uint8_t> p = draw();
    EXPECT_EQ(at(p, 16, 31).r, 255);
    EXPECT_EQ(litCount(p), 1) << "the previous preset is not drawn unless blending";
    EXPECT_EQ(runsOfPrevious(), 0.0) << "nor are its programs run";

    clear(0, 0, 0, 0);
    current->isBlending = true;
    current->blendProgress = 0.25f;
    p = draw();
    EXPECT_EQ(at(p, 16, 31).r, 63) << "current: a quarter of its alpha";
    EXPECT_EQ(at(p, 48, 31).g, 191) << "previous: three quarters";
    EXPECT_EQ(runsOfPrevious(), 1.0);
}

}  // namespace
}  // namespace vortelle
