// PresetState: everything one preset defines, in the form the engine draws
// with. Numeric parameters (many of them BlendedParam, so that a new preset can
// glide in from the old one), four custom waves and four custom shapes, the
// program and shader texts read from the file, the compiled programs, the
// expression contexts they run in, the cells of every variable the engine
// exchanges with them, and the per-preset random values used by shaders.
//
// The engine keeps three of these (current, previous, scratch) and rotates
// their roles; the objects never move, so the variable cells stay valid until
// the next reset or compile of their state. Everything here runs on the render
// thread, the one thread that runs programs (expr_context.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr_context.h"
#include "expr/tree.h"
#include "preset/blended_param.h"
#include "preset/preset_variables.h"
#include "support/line_separator.h"

namespace vortelle {

inline constexpr int kWaveCount = 4;
inline constexpr int kShapeCount = 4;
inline constexpr int kQCount = 32;
inline constexpr int kTCount = 8;
// Program and shader texts hold at most this many bytes; their lines are
// separated by the byte 0x01.
inline constexpr int kPresetTextMaxLength = 32767;
// Texts shown to the user (the file name) are kept below this many bytes.
inline constexpr int kDescriptionMaxLength = 511;
inline constexpr const char* kNoDescription = "<no description>";

using QCells = std::array<double*, kQCount>;
using TCells = std::array<double*, kTCount>;

// Member declarations expanded from the lists of preset_variables.h.
#define VORTELLE_DECLARE_CELL(name) double* name = nullptr;
#define VORTELLE_DECLARE_CELLS(name, count) std::array<double*, count> name{};
#define VORTELLE_DECLARE_RECORD_PARAMETER(kind, member, value) \
    VORTELLE_PARAMETER_TYPE_##kind member{value};
#define VORTELLE_DECLARE_PRESET_PARAMETER(group, kind, member, value) \
    VORTELLE_PARAMETER_TYPE_##kind member{value};

// What the engine hands to the preset each frame (and to the init programs at
// load time). Kept as plain numbers so that the preset code does not depend on
// the engine object.
struct PresetFrameInputs {
    float engineTime = 0.0f;  // engine clock in seconds; drives every BlendedParam
    double time = 0.0;        // engine time minus the time of the first frame
    double fps = 0.0;
    double frame = 0.0;     // frame counter
    double progress = 0.0;  // share of the way to the next automatic preset change
    double bass = 0.0, mid = 0.0, treb = 0.0;
    double bassAtt = 0.0, midAtt = 0.0, trebAtt = 0.0;
    double meshX = 0.0, meshY = 0.0;      // warp mesh columns and rows
    double pixelsX = 0.0, pixelsY = 0.0;  // drawing surface size, 0 while there is none
    double aspectX = 1.0, aspectY = 1.0;
};

// The warp and composite pixel-shader templates (lines separated by 0x01) from
// which shaders are generated for presets that bring none.
struct PresetShaderTemplates {
    std::string_view warp;
    std::string_view comp;
};

// For tools: the file line (1-based) of every program or shader line, by line
// key prefix ("per_frame_", "wave_2_per_point", "warp_" ...).
struct PresetSourceMap {
    struct Line {
        int fileLine = 0;
        std::string key;
    };
    std::map<std::string, std::vector<Line>> linesByPrefix;
    // Where the reader drops text that is in the file: a line cut at its
    // buffer's length, or a line at which a program or shader text would
    // have grown past its 32,766 characters (it and the rest are dropped).
    struct Cut {
        std::string prefix;
        int fileLine = 0;
        std::string key;
        bool wholeRest = false;  // the line and all after it, not only its end
    };
    std::vector<Cut> cuts;
    // The line holding a byte 0xFF, which ends the file for the reader; 0 when none.
    int endMarkLine = 0;
};

// Cells of the per-frame context, in registration order.
struct PerFrameVariables {
    VORTELLE_PER_FRAME_VARIABLES(VORTELLE_DECLARE_CELL, VORTELLE_DECLARE_CELLS)
};

// Cells of the per-vertex context, in registration order.
struct PerVertexVariables {
    VORTELLE_PER_VERTEX_VARIABLES(VORTELLE_DECLARE_CELL, VORTELLE_DECLARE_CELLS)
};

// Cells that every wave and shape context starts with.
struct DrawableEngineVariables {
    VORTELLE_DRAWABLE_ENGINE_VARIABLES(VORTELLE_DECLARE_CELL, VORTELLE_DECLARE_CELLS)
};

struct WaveFrameVariables : DrawableEngineVariables {
    VORTELLE_WAVE_FRAME_VARIABLES(VORTELLE_DECLARE_CELL, VORTELLE_DECLARE_CELLS)
};

struct WavePointVariables : DrawableEngineVariables {
    VORTELLE_WAVE_POINT_VARIABLES(VORTELLE_DECLARE_CELL, VORTELLE_DECLARE_CELLS)
};

struct ShapeVariables : DrawableEngineVariables {
    VORTELLE_SHAPE_VARIABLES(VORTELLE_DECLARE_CELL, VORTELLE_DECLARE_CELLS)
};

struct CustomWave {
    VORTELLE_WAVE_PARAMETERS(VORTELLE_DECLARE_RECORD_PARAMETER)
    std::string initText, perFrameText, perPointText;
    // The contexts come before the code compiled against them, so that the
    // code is destroyed first.
    ExprContext perFrameContext;
    WaveFrameVariables frameVars;
    ExprContext perPointContext;
    WavePointVariables pointVars;
    std::unique_ptr<ExprCode> perFrameCode, perPointCode;
    std::array<double, kTCount> tInit{};

    void resetToDefaults();
    void bindVariables();
    // Writes the per-frame inputs before its per-frame (or init) program runs:
    // engine values, q from the preset's per-frame cells, t from tInit, and
    // the wave's colour and sample count.
    void loadFrameVariables(const PresetFrameInputs& engine, const QCells& presetQ);
};

struct CustomShape {
    VORTELLE_SHAPE_PARAMETERS(VORTELLE_DECLARE_RECORD_PARAMETER)
    std::string initText, perFrameText;
    ExprContext context;  // before the code compiled against it
    ShapeVariables vars;
    std::unique_ptr<ExprCode> perFrameCode;
    std::array<double, kTCount> tInit{};

    void resetToDefaults();
    void bindVariables();
    // Writes every input of its program for one instance: engine values, q
    // from the preset's per-frame cells, t from tInit, the shape's parameters.
    void loadVariables(const PresetFrameInputs& engine, const QCells& presetQ, int instance);
};

// A new state has no variable cells yet: call resetToDefaults (or load)
// before anything else.
class PresetState {
  public:
    PresetState();
    ~PresetState();
    PresetState(const PresetState&) = delete;
    PresetState& operator=(const PresetState&) = delete;

    std::string description = kNoDescription;  // file name without folder and extension
    int minShaderVersion = 0;
    int maxShaderVersion = 0;
    int warpShaderVersion = 0;  // 0 = no warp shader
    int compShaderVersion = 0;  // 0 = no composite shader
    VORTELLE_PRESET_PARAMETERS(VORTELLE_DECLARE_PRESET_PARAMETER)
    // What the outgoing preset showed, for the passes that fade it out.
    float oldEchoAlpha = 0.0f;
    int oldEchoOrientation = 0;
    int oldWaveMode = -1;
    std::array<CustomShape, kShapeCount> shapes;
    std::array<CustomWave, kWaveCount> waves;
    std::array<float, 4> presetRandom{};
    std::array<std::array<float, 4>, 20> rotationOffsets{};
    std::array<std::array<float, 4>, 20> rotationPhases{};
    std::array<std::array<float, 4>, 20> rotationSpeeds{};
    std::unique_ptr<ExprCode> perFrameCode;
    std::unique_ptr<ExprCode> perVertexCode;
    std::string perFrameInitText;
    std::string perFrameText;
    std::string perPixelText;
    std::string warpShaderText;
    std::string compShaderText;
    bool isBlending = false;
    float blendStartTime = 0.0f;
    float blendLength = 0.0f;
    float blendProgress = 0.0f;
    ExprContext perFrameContext;
    PerFrameVariables frameVars;
    ExprContext perVertexContext;
    PerVertexVariables vertexVars;
    std::array<double, kQCount> qInit{};
    double monitorSaved = 0.0;
    float loadTime = -1.0f;
    // Loop body runs (and megabuf cells copied or filled) left to all of this
    // state's program runs in the frame being drawn; refilled to
    // kMaxBodyRunsPerFrame when its per-frame program is evaluated.
    std::int64_t programBudget = kMaxBodyRunsPerFrame;
    // Frames in a row, up to the last one evaluated, whose programs spent the
    // whole budget: tools report a preset that keeps doing so.
    int budgetSpentFrames = 0;

    // Every default of every field, empty texts, no compiled program, fresh
    // random values and freshly bound variables. The blend bookkeeping, the
    // values left by init programs and the old echo values stay.
    void resetToDefaults();
    // New per-preset random values for the shader rotation constants.
    void randomize();
    // Empties every context and registers the engine's variables again; all
    // cells obtained before are invalid afterwards.
    void bindVariables();
    // Destroys every compiled program of the state.
    void destroyPrograms();

    // Resets the state and reads a preset file into it, generating the warp and
    // composite shaders from the old-style parameters when the file has none,
    // then compiles its programs. Returns false when the file cannot be read
    // (the state is then reset, with description and loadTime set). loadTime
    // is engine.engineTime; the init programs see the engine values given.
    bool load(const std::string& path, const PresetFrameInputs& engine,
              const PresetShaderTemplates& templates, PresetSourceMap* sourceMap = nullptr);

    // Compiles every program into its context and runs the init programs once,
    // keeping the q, t and monitor values they leave. The native code of the
    // programs shares one executable mapping per call.
    void compile(const PresetFrameInputs& engine);
    // The compiling and init runs themselves, inside compile's pool.
    void compilePrograms(const PresetFrameInputs& engine);

    // Writes every per-frame input variable before a run of the per-frame
    // program; blended parameters are read at engine.engineTime.
    void loadFrameVariables(const PresetFrameInputs& engine);

    // Makes this (incoming) state blend in from outgoing over length seconds
    // starting at engine time t: glides every blended parameter and records
    // the outgoing echo and wave settings.
    void startBlendFrom(PresetState& outgoing, float t, float length);

  private:
    // resetToDefaults up to the variable bindings, which a load leaves to the
    // compile that follows (binding is a good part of what a load costs).
    void resetAllButBindings();
};

// Once per frame, before anything reads per-frame variables: runs the
// per-frame programs of current and, while current is blending in, of
// previous, hands the results to the per-vertex contexts and mixes the two
// presets' outputs into current's cells. shaderBits: bit 0 current has a
// composite shader, bit 1 current has a warp shader, bits 2 and 3 the same
// for previous. Returns the snap point at which switched values change over.
float runPerFrameEquations(PresetState& current, PresetState& previous,
                           const PresetFrameInputs& engine, unsigned shaderBits);

}  // namespace vortelle
