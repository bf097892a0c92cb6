// The drawables benchmarks' preset: four custom waves of 512 points with per-point
// code and four shapes of kInstances instances with kShapeSides sides, plus the
// built-in waveform; shared by the drawables and frame benchmarks.
#pragma once

#include <string>

#include "preset/preset_state.h"

namespace vortelle {

// The text is built in a fixed order: header, frame code, then one block per wave and one per
// shape. Both parameters only reach the shape blocks, so changing them leaves the wave load the
// same.
inline std::string drawablesBenchPreset(int kShapeSides, int kInstances) {
    std::string p = "VORTELLE_PRESET_VERSION=201\n[preset00]\nnWaveMode=0\n";
    // q1 and q2 are set once here and read again by the wave and shape code below.
    p += "per_frame_1=q1 = sin(time * 0.7); q2 = cos(time * 0.3);\n";
    for (int i = 0; i < kWaveCount; ++i) {
        const std::string w = "wave_" + std::to_string(i);
        const std::string code = "wavecode_" + std::to_string(i);
        p += code + "_enabled=1\n" + code + "_samples=512\n" + code +
             "_bSpectrum=" + std::to_string(i % 2) + "\n";
        // t1 and t2 carry the frame's values into the per-point code, which reads both.
        p += w + "_per_frame1=r = 0.5 + 0.5 * sin(time + q1); t1 = time * 0.3; t2 = q2;\n";
        p += w +
             "_per_point1=ang = sample * 6.28 * 3 + t1; x = 0.5 + 0.4 * sin(ang) * (0.5 + "
             "value1); y = 0.5 + 0.4 * cos(ang * 0.5 + t2) + value2;\n";
        p += w +
             "_per_point2=r = 0.5 + 0.5 * sin(sample * 3); g = 0.5 + 0.5 * cos(sample * 5 + q1);"
             " b = 1 - r; a = 0.6 + 0.4 * above(value1, 0);\n";
    }
    for (int i = 0; i < kShapeCount; ++i) {
        const std::string s = "shape_" + std::to_string(i);
        const std::string code = "shapecode_" + std::to_string(i);
        // Comparing i yields 1 or 0 in the text: only shape 0 is textured and only shape 1 has the
        // thick outline.
        p += code + "_enabled=1\n" + code + "_num_inst=" + std::to_string(kInstances) + "\n" +
             code + "_sides=" + std::to_string(kShapeSides) + "\n" + code +
             "_textured=" + std::to_string(i == 0) + "\n" + code +
             "_thickOutline=" + std::to_string(i == 1) + "\n";
        // The radius grows with the instance number: instance 16 gets 0.05 + 0.02 * 16 / 32 =
        // 0.06.
        p += s +
             "_per_frame1=x = 0.5 + 0.3 * sin(instance * 0.7 + time); y = 0.5 + 0.3 * "
             "cos(instance * 1.3 + time); rad = 0.05 + 0.02 * instance / 32;\n";
        p += s + "_per_frame2=ang = time + instance; r = instance / 32; g = 1 - r; a2 = q1;\n";
    }
    return p;
}

}  // namespace vortelle
