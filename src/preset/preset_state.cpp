// Defaults, random values and variable bindings of a PresetState. The
// registration order of every context is part of the preset language: it
// fixes the variable indices that programs compile against.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "preset/preset_state.h"
#include "support/engine_random.h"

namespace vortelle {
namespace {

// Registers names in a context, one after the other.
class Binder {
  public:
    explicit Binder(ExprContext& context) : context_(context) {}
    double* operator()(const char* name) { return context_.registerVariable(name); }
    // prefix1, prefix2, ... (a one-letter prefix: q or t).
    template <size_t N>
    void numbered(char prefix, std::array<double*, N>& cells) {
        // The names count from 1 while the cells count from 0, so cells[0] gets q1 and the last of
        // 32 q cells gets q32.
        for (size_t i = 0; i < N; ++i) {
            // The braces zero the rest of the buffer. to_chars may write up to the seventh byte,
            // which leaves the eighth free for the terminator put where the digits end.
            char name[8] = {prefix};
            *std::to_chars(name + 1, name + sizeof name - 1, i + 1).ptr = '\0';
            cells[i] = context_.registerVariable(name);
        }
    }

  private:
    ExprContext& context_;
};

// Registration statements expanded from the lists of preset_variables.h.
#define VORTELLE_BIND_CELL(name) v.name = reg(#name);
// The first letter of the member's own name becomes the prefix. The list's count is not used here,
// since numbered takes the length from the array.
#define VORTELLE_BIND_CELLS(name, count) reg.numbered(#name[0], v.name);

void bindPerFrame(ExprContext& context, PerFrameVariables& v) {
    context.clearVariables();
    Binder reg(context);
    VORTELLE_PER_FRAME_VARIABLES(VORTELLE_BIND_CELL, VORTELLE_BIND_CELLS)
}

void bindPerVertex(ExprContext& context, PerVertexVariables& v) {
    context.clearVariables();
    Binder reg(context);
    VORTELLE_PER_VERTEX_VARIABLES(VORTELLE_BIND_CELL, VORTELLE_BIND_CELLS)
}

// Does not clear the context: the callers do that first and then register their own names after
// these, so wave and shape contexts all begin with the same variables in the same order.
void bindDrawableEngine(Binder& reg, DrawableEngineVariables& v) {
    VORTELLE_DRAWABLE_ENGINE_VARIABLES(VORTELLE_BIND_CELL, VORTELLE_BIND_CELLS)
}

void bindWaveFrame(ExprContext& context, WaveFrameVariables& v) {
    context.clearVariables();
    Binder reg(context);
    bindDrawableEngine(reg, v);
    VORTELLE_WAVE_FRAME_VARIABLES(VORTELLE_BIND_CELL, VORTELLE_BIND_CELLS)
}

void bindWavePoint(ExprContext& context, WavePointVariables& v) {
    context.clearVariables();
    Binder reg(context);
    bindDrawableEngine(reg, v);
    VORTELLE_WAVE_POINT_VARIABLES(VORTELLE_BIND_CELL, VORTELLE_BIND_CELLS)
}

void bindShape(ExprContext& context, ShapeVariables& v) {
    context.clearVariables();
    Binder reg(context);
    bindDrawableEngine(reg, v);
    VORTELLE_SHAPE_VARIABLES(VORTELLE_BIND_CELL, VORTELLE_BIND_CELLS)
}

// These overloads let one macro reset plain fields and blended parameters alike; the member's type
// picks the overload, so the macros can ignore the kind.
void resetParameter(float& field, float value) { field = value; }
void resetParameter(int& field, int value) { field = value; }
void resetParameter(bool& field, bool value) { field = value; }
void resetParameter(BlendedParam& field, float value) { field.set(value); }

#define VORTELLE_RESET_RECORD_PARAMETER(kind, member, value) resetParameter(member, value);
#define VORTELLE_RESET_PRESET_PARAMETER(group, kind, member, value) resetParameter(member, value);

}  // namespace

// The values come from the same list that declares the members. The compiled code, the variable
// cells and tInit are left alone.
void CustomWave::resetToDefaults() {
    VORTELLE_WAVE_PARAMETERS(VORTELLE_RESET_RECORD_PARAMETER)
    initText.clear();
    perFrameText.clear();
    perPointText.clear();
}

void CustomWave::bindVariables() {
    bindWaveFrame(perFrameContext, frameVars);
    bindWavePoint(perPointContext, pointVars);
}

void CustomShape::resetToDefaults() {
    VORTELLE_SHAPE_PARAMETERS(VORTELLE_RESET_RECORD_PARAMETER)
    initText.clear();
    perFrameText.clear();
}

void CustomShape::bindVariables() { bindShape(context, vars); }

PresetState::PresetState() = default;

// Members are destroyed in reverse order of declaration, and the preset's own contexts are
// declared after its code, so without this call they would go first.
PresetState::~PresetState() {
    // Code compiled against a context goes before the context.
    destroyPrograms();
}

// The order matters: the first call destroys the compiled programs, and only then does the second
// empty the contexts they were compiled against.
void PresetState::resetToDefaults() {
    resetAllButBindings();
    bindVariables();
}

void PresetState::resetAllButBindings() {
    description = kNoDescription;
    minShaderVersion = maxShaderVersion = 0;
    warpShaderVersion = compShaderVersion = 0;
    VORTELLE_PRESET_PARAMETERS(VORTELLE_RESET_PRESET_PARAMETER)
    oldWaveMode = -1;
    for (CustomShape& shape : shapes) {
        shape.resetToDefaults();
    }
    for (CustomWave& wave : waves) {
        wave.resetToDefaults();
    }
    perFrameInitText.clear();
    perFrameText.clear();
    perPixelText.clear();
    warpShaderText.clear();
    compShaderText.clear();
    isBlending = false;
    loadTime = -1.0f;
    programBudget = kMaxBodyRunsPerFrame;
    budgetSpentFrames = 0;
    randomize();
    destroyPrograms();
}

void PresetState::randomize() {
    for (float& value : presetRandom) {
        value = engineUnitDraw();
    }
    for (int i = 0; i < 20; ++i) {
        // Later entries spin faster; entry 0 does not spin at all.
        const double base = 0.125 * i;
        const float gain = static_cast<float>(0.9 * std::pow(base, 3.2));
        for (int c = 0; c < 3; ++c) {
            rotationOffsets[i][c] = 2.0f * engineUnitDraw() - 1.0f;
        }
        for (int c = 0; c < 3; ++c) {
            rotationPhases[i][c] = 6.28f * engineUnitDraw();
        }
        for (int c = 0; c < 3; ++c) {
            rotationSpeeds[i][c] = (2.0f * engineUnitDraw() - 1.0f) * gain;
        }
    }
}

// Resetting an empty pointer does nothing, so this may run on a state that was never compiled, or
// twice in a row.
void PresetState::destroyPrograms() {
    perFrameCode.reset();
    perVertexCode.reset();
    for (CustomWave& wave : waves) {
        wave.perFrameCode.reset();
        wave.perPointCode.reset();
    }
    for (CustomShape& shape : shapes) {
        shape.perFrameCode.reset();
    }
}

// Does not destroy compiled programs itself, so they must be gone before the contexts are cleared
// here.
void PresetState::bindVariables() {
    bindPerFrame(perFrameContext, frameVars);
    bindPerVertex(perVertexContext, vertexVars);
    for (CustomWave& wave : waves) {
        wave.bindVariables();
    }
    for (CustomShape& shape : shapes) {
        shape.bindVariables();
    }
}

}  // namespace vortelle
