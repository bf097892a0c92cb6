// Turning a preset's program texts into compiled programs, and the per-frame
// evaluation that feeds engine values in and hands results on. Also the
// program listing and fault finder used by the preset checker.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr_context.h"
#include "preset/preset_state.h"

namespace vortelle {

// The text a program is compiled from: line separators and "//" or "\\"
// comments (up to the end of their line) dropped, lines joined with nothing in
// between. Empty when the program is absent (only blanks, separators and
// comments).
std::string prepareProgramText(std::string_view text);

// Compiles a program text in context; null when it is absent or fails.
std::unique_ptr<ExprCode> compileProgram(ExprContext& context, std::string_view text);

// One of the 23 programs of a preset, as the checker names it.
struct PresetProgram {
    std::string name;        // "per_frame", "wave_2_per_point", "shape_0_init" ...
    std::string linePrefix;  // key prefix of its lines: "per_frame_", "wave_2_per_point" ...
    const std::string* text = nullptr;
    ExprContext* context = nullptr;
};

// In load order: per_frame_init, per_frame, per_pixel, then each wave's init,
// per_frame and per_point, then each shape's init and per_frame.
std::vector<PresetProgram> listPresetPrograms(PresetState& state);

struct ProgramFault {
    std::string program;     // PresetProgram::name
    std::string linePrefix;  // PresetProgram::linePrefix
    int line = -1;           // 0-based program line where the fault lies, -1 when unknown
    std::string errorText;
};

// Compiles every program of a loaded state again and lists those that fail,
// with the line of the program that holds the fault. Meant for tools; the
// engine itself never reports.
std::vector<ProgramFault> findProgramFaults(PresetState& state);

}  // namespace vortelle
