// Programs that write NaN, infinities and huge numbers into every variable of the
// waveform, the custom waves and the custom shapes, and fields at their extremes: the
// drawables finish, read nothing outside their arrays (run this under the address
// sanitizer too) and leave no GL error.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "drawable_fixture.h"

namespace vortelle {
namespace {

using testing::setBad;

std::string setAll(std::initializer_list<const char*> names, const std::string& kind) {
    std::string program;
    for (const char* name : names) program += setBad(name, kind);
    return program;
}

// A preset whose programs leave every drawable variable at `kind`; with switchesOff the
// on/off variables are 0 instead, so that the other drawing paths run.
std::string badPreset(const std::string& kind, bool switchesOff) {
    auto switches = [&](std::initializer_list<const char*> names) {
        if (!switchesOff) return setAll(names, kind);
        std::string program;
        for (const char* name : names) program += std::string(name) + " = 0;";
        return program;
    };
    std::string p;
    p += "per_frame_1=" +
         setAll({"wave_mode", "wave_a", "wave_r", "wave_g", "wave_b", "wave_x", "wave_y",
                 "wave_mystery"},
                kind) +
         switches({"wave_usedots", "wave_thick", "wave_additive", "wave_brighten"}) + "\n";
    p += "bModWaveAlphaByVolume=1\n";
    // Wave 0: bad frame values, the sample count included.
    p +=
        "wavecode_0_enabled=1\nwave_0_per_frame1=" + setAll({"samples", "r", "g", "b", "a"}, kind) +
        "\n";
    // Waves 1 to 3: a full window and bad point values, as thick dots, spectrum and
    // thick lines with separations and filter fields at their extremes.
    const std::string point = setAll({"x", "y", "r", "g", "b", "a"}, kind) + "megabuf(0) = sample;";
    p += "wavecode_1_enabled=1\nwavecode_1_bUseDots=1\nwavecode_1_bDrawThick=1\n";
    p += "wave_1_per_point1=" + point + "\n";
    p += "wavecode_2_enabled=1\nwavecode_2_bSpectrum=1\nwavecode_2_sep=99999999999\n";
    p += "wavecode_2_smoothing=-5\nwave_2_per_point1=" + point + "\n";
    p += "wavecode_3_enabled=1\nwavecode_3_bDrawThick=1\nwavecode_3_sep=-99999999999\n";
    p += "wavecode_3_scaling=1e30\nwavecode_3_samples=99999\nwave_3_per_point1=" + point + "\n";
    // Shape 0: every variable bad. Shape 1: tex_zoom 0 on a textured, thick shape.
    // Shape 2: an instance count far beyond the cap.
    p += "shapecode_0_enabled=1\nshape_0_per_frame1=" +
         setAll({"x",  "y",        "rad",      "ang",      "tex_ang",  "tex_zoom", "sides",
                 "r",  "g",        "b",        "a",        "r2",       "g2",       "b2",
                 "a2", "border_r", "border_g", "border_b", "border_a", "num_inst", "instance"},
                kind) +
         switches({"textured", "additive", "thick"}) + "\n";
    p += "shapecode_1_enabled=1\nshapecode_1_textured=1\nshapecode_1_thickOutline=1\n";
    p += "shapecode_1_border_a=1\nshape_1_per_frame1=tex_zoom = 0;\n";
    p += "shapecode_2_enabled=1\nshapecode_2_num_inst=99999999999\nshapecode_2_rad=0\n";
    return p;
}

class DrawablesBadValuesTest : public testing::DrawableTest {};

TEST_F(DrawablesBadValuesTest, BadProgramValuesNeitherHangNorReadOutsideNorFailTheGl) {
    useTarget(512, 64);
    previousImage = device.makeTexture({.width = 512, .height = 64, .renderTarget = true});
    waveL.fill(1e30f);
    drawWaveL.fill(-1e30f);
    engineSpec.fill(0.0f);  // mode 8 takes the logarithm of 0
    for (const char* kind : {"nan", "inf", "-inf", "1e30", "-1e30"}) {
        for (bool switchesOff : {false, true}) {
            for (bool blending : {false, true}) {
                SCOPED_TRACE(std::string(kind) + (switchesOff ? " switches off" : "") +
                             (blending ? " blending" : ""));
                load(*current, badPreset(kind, switchesOff));
                load(*previous, badPreset(kind, switchesOff));
                current->isBlending = blending;
                current->blendProgress = std::stof(kind);
                current->oldWaveMode = !blending ? 0 : switchesOff ? 8 : INT_MIN;
                const DrawableInputs in = inputs();
                drawCustomShapes(in);
                drawCustomWaves(in);
                drawWaveform(in);
                EXPECT_FALSE(pixels().empty()) << "GL error";
                // The programs did leave the values asked for.
                const double expected = std::stod(kind);
                for (double got : {*current->shapes[0].vars.x, *current->waves[1].pointVars.x,
                                   *current->frameVars.wave_mode}) {
                    if (std::isnan(expected)) {
                        EXPECT_TRUE(std::isnan(got));
                    } else {
                        EXPECT_EQ(got, expected);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vortelle
