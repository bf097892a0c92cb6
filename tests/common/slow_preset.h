// Preset lines whose programs make every frame take several hundred
// milliseconds here while keeping every program limit: long straight-line
// programs (no loop, so the per-frame budget of loop runs does not cut them)
// run for each of 1,024 instances of four shapes, 512 points of four waves
// and every vertex of the warp mesh. For the tests of the frame watchdog,
// whose bound is 250 ms; loops within the budget could not make a frame
// this slow.
#pragma once

#include <string>

namespace vortelle::testing {

inline std::string slowProgramLines() {
    // Statements of 900 sines, as many as fit a program's 32,766 characters.
    std::string statement = "a = a";
    for (int i = 0; i < 900; ++i) statement += "+sin(a)";
    statement += ";";
    const int statements = 32000 / static_cast<int>(statement.size() + 1);
    auto program = [&](const std::string& prefix) {
        std::string lines;
        for (int i = 1; i <= statements; ++i) {
            lines += prefix + std::to_string(i) + "=" + statement + "\n";
        }
        return lines;
    };
    std::string text;
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        text += "shapecode_" + n + "_enabled=1\nshapecode_" + n + "_num_inst=1024\n";
        text += program("shape_" + n + "_per_frame");
        text += "wavecode_" + n + "_enabled=1\nwavecode_" + n + "_samples=512\n";
        text += program("wave_" + n + "_per_point");
    }
    return text + program("per_pixel_");
}

}  // namespace vortelle::testing
