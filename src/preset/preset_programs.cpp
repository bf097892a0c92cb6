// Compilation of a preset's programs, the init runs, and the per-frame
// evaluation: engine values in, per-frame program, results on to the
// per-vertex context, and the mix of two presets while one blends into the
// other.
#include "preset/preset_programs.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "expr/native_backend.h"

namespace vortelle {
namespace {

// Both characters must be equal, so "/\" is ordinary text. The bound check makes a lone slash or
// backslash at the very end of the text ordinary too.
bool isCommentStart(std::string_view text, size_t i) {
    return i + 1 < text.size() &&
           ((text[i] == '/' && text[i + 1] == '/') || (text[i] == '\\' && text[i + 1] == '\\'));
}

// The preparation of prepareProgramText. With breakLines, a line break is put
// where a line ends after a blank or a semicolon (there it separates nothing
// that the joined text would not), so that error reports can name lines;
// firstLineOf then gets, for every line of the result, the program line it
// starts with.
std::string prepare(std::string_view text, bool breakLines, std::vector<int>* firstLineOf) {
    // Text that is empty or holds only spaces and separators ends here, with firstLineOf left
    // untouched. The view is given its length, 2, so that exactly the space and the 0x01 byte are
    // searched for.
    if (text.find_first_not_of(std::string_view(" \x01", 2)) == std::string_view::npos) {
        return {};
    }
    std::string out;
    out.reserve(text.size());
    // The map holds one entry per line of out. It begins with an entry for the first line, so
    // back() is valid before any break has been added.
    if (firstLineOf != nullptr) {
        firstLineOf->assign(1, 0);
    }
    // Counts every separator passed, including those that end comments and those that add no break
    // to out.
    int programLine = 0;
    // A result line is attributed to the program line of its first non-blank
    // character, so that comment-only lines are skipped.
    bool lineStartPending = true;
    // Counts the program line in either mode, but breaks only where out ends in a semicolon or
    // blank, so a statement spread over several lines stays whole. For "a=1;", "b=a+" and "2;" the
    // result is "a=1;", a break, then "b=a+2;", and firstLineOf becomes {0, 1}. An empty line adds
    // no second break, because out then ends in the break itself.
    auto endLine = [&] {
        ++programLine;
        if (breakLines && !out.empty() &&
            (out.back() == ';' || out.back() == ' ' || out.back() == '\t')) {
            out.push_back('\n');
            if (firstLineOf != nullptr) {
                firstLineOf->push_back(programLine);
            }
            lineStartPending = true;
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == kLineSeparator) {
            endLine();
            ++i;
        } else if (isCommentStart(text, i)) {
            // A comment reaches to the next separator. Without one it takes up the rest of the
            // text, and what was gathered so far is the result.
            const size_t lineEnd = text.find(kLineSeparator, i);
            if (lineEnd == std::string_view::npos) {
                break;
            }
            // The separator is skipped together with the comment, so the loop never sees it and
            // endLine has to be called here. Otherwise later lines would get numbers that are too
            // low.
            i = lineEnd + 1;
            endLine();
        } else {
            // The entry pushed by endLine is only provisional. If the first line is a comment and
            // code starts on the second, the first entry changes from 0 to 1 here.
            if (lineStartPending && text[i] != ' ' && text[i] != '\t') {
                if (firstLineOf != nullptr) {
                    firstLineOf->back() = programLine;
                }
                lineStartPending = false;
            }
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

// Copies the values behind q cells into other q cells.
void copyQ(const QCells& from, const QCells& to) {
    // QCells holds pointers to the variables of a context. Only the numbers move, and each context
    // keeps its own cells.
    for (int i = 0; i < kQCount; ++i) {
        *to[i] = *from[i];
    }
}

// The part common to waves and shapes. Because t is set back to tInit on each call, what a program
// stored in t during an earlier run does not carry over; only the init program's results do.
void loadDrawableEngine(DrawableEngineVariables& v, const PresetFrameInputs& engine,
                        const QCells& presetQ, const std::array<double, kTCount>& tInit) {
    *v.time = engine.time;
    *v.fps = engine.fps;
    *v.frame = engine.frame;
    *v.progress = engine.progress;
    copyQ(presetQ, v.q);
    for (int i = 0; i < kTCount; ++i) {
        *v.t[i] = tInit[i];
    }
    *v.bass = engine.bass;
    *v.mid = engine.mid;
    *v.treb = engine.treb;
    *v.bass_att = engine.bassAtt;
    *v.mid_att = engine.midAtt;
    *v.treb_att = engine.trebAtt;
}

// Takes the numbers out of the live cells into plain storage, so that later runs can overwrite the
// cells without losing the starting values.
void copyT(const TCells& from, std::array<double, kTCount>& to) {
    for (int i = 0; i < kTCount; ++i) {
        to[i] = *from[i];
    }
}

// Per-frame variables mixed by the cosine blend weight while a preset blends in.
constexpr double* PerFrameVariables::*kMixedVariables[] = {
    &PerFrameVariables::decay,
    &PerFrameVariables::wave_a,
    &PerFrameVariables::wave_r,
    &PerFrameVariables::wave_g,
    &PerFrameVariables::wave_b,
    &PerFrameVariables::wave_x,
    &PerFrameVariables::wave_y,
    &PerFrameVariables::wave_mystery,
    &PerFrameVariables::ob_size,
    &PerFrameVariables::ob_r,
    &PerFrameVariables::ob_g,
    &PerFrameVariables::ob_b,
    &PerFrameVariables::ob_a,
    &PerFrameVariables::ib_size,
    &PerFrameVariables::ib_r,
    &PerFrameVariables::ib_g,
    &PerFrameVariables::ib_b,
    &PerFrameVariables::ib_a,
    &PerFrameVariables::mv_x,
    &PerFrameVariables::mv_y,
    &PerFrameVariables::mv_dx,
    &PerFrameVariables::mv_dy,
    &PerFrameVariables::mv_l,
    &PerFrameVariables::mv_r,
    &PerFrameVariables::mv_g,
    &PerFrameVariables::mv_b,
    &PerFrameVariables::mv_a,
    &PerFrameVariables::echo_zoom,
    &PerFrameVariables::echo_alpha,
    &PerFrameVariables::gamma,
    &PerFrameVariables::blur1_min,
    &PerFrameVariables::blur2_min,
    &PerFrameVariables::blur3_min,
    &PerFrameVariables::blur1_max,
    &PerFrameVariables::blur2_max,
    &PerFrameVariables::blur3_max,
    &PerFrameVariables::blur1_edge_darken,
};

// On/off settings that cannot be mixed: they switch from the old preset's to
// the new one's at the snap point.
constexpr double* PerFrameVariables::*kSwitchedVariables[] = {
    &PerFrameVariables::echo_orient,   &PerFrameVariables::wave_usedots,
    &PerFrameVariables::wave_thick,    &PerFrameVariables::wave_additive,
    &PerFrameVariables::wave_brighten, &PerFrameVariables::darken_center,
    &PerFrameVariables::wrap,          &PerFrameVariables::invert,
    &PerFrameVariables::brighten,      &PerFrameVariables::darken,
    &PerFrameVariables::solarize,
};

// One state's share of runPerFrameEquations.
void evaluateFrame(PresetState& state, const PresetFrameInputs& engine) {
    // A new frame: the budget the last one left tells whether it was spent.
    state.budgetSpentFrames = state.programBudget > 0 ? 0 : state.budgetSpentFrames + 1;
    state.programBudget = kMaxBodyRunsPerFrame;
    state.loadFrameVariables(engine);
    const PerFrameVariables& f = state.frameVars;
    const PerVertexVariables& v = state.vertexVars;
    *v.time = *f.time;
    *v.fps = *f.fps;
    *v.frame = *f.frame;
    *v.progress = *f.progress;
    *v.bass = *f.bass;
    *v.mid = *f.mid;
    *v.treb = *f.treb;
    *v.bass_att = *f.bass_att;
    *v.mid_att = *f.mid_att;
    *v.treb_att = *f.treb_att;
    *v.meshx = engine.meshX;
    *v.meshy = engine.meshY;
    *v.pixelsx = engine.pixelsX;
    *v.pixelsy = engine.pixelsY;
    *v.aspectx = engine.aspectX;
    *v.aspecty = engine.aspectY;
    if (state.perFrameCode) {
        state.perFrameCode->run(state.programBudget);
    }
    state.monitorSaved = *f.monitor;
    copyQ(f.q, v.q);
    // Out-of-range values here would blow up the composite pass.
    *f.gamma = std::fmin(std::fmax(*f.gamma, 0.0), 8.0);
    *f.echo_zoom = std::fmin(std::fmax(*f.echo_zoom, 0.001), 1000.0);
}

}  // namespace

std::string prepareProgramText(std::string_view text) { return prepare(text, false, nullptr); }

// Absent text never reaches the compiler. Callers get null for absent and failed programs alike
// and need to test for it before running; findProgramFaults tells the two apart.
std::unique_ptr<ExprCode> compileProgram(ExprContext& context, std::string_view text) {
    const std::string prepared = prepareProgramText(text);
    if (prepared.empty()) {
        return nullptr;
    }
    return context.compile(prepared.c_str());
}

// The wave's own settings are written again on each call, undoing whatever the last run assigned
// to them. During the init run tInit is all zero, so t starts at 0.
void CustomWave::loadFrameVariables(const PresetFrameInputs& engine, const QCells& presetQ) {
    loadDrawableEngine(frameVars, engine, presetQ, tInit);
    *frameVars.r = r;
    *frameVars.g = g;
    *frameVars.b = b;
    *frameVars.a = a;
    *frameVars.samples = samples;
}

// All variables are reset, not just instance, so that each instance starts from the same settings
// and does not inherit changes made by the one before.
void CustomShape::loadVariables(const PresetFrameInputs& engine, const QCells& presetQ,
                                int instance) {
    loadDrawableEngine(vars, engine, presetQ, tInit);
    *vars.x = x;
    *vars.y = y;
    *vars.rad = rad;
    *vars.ang = ang;
    *vars.tex_ang = tex_ang;
    *vars.tex_zoom = tex_zoom;
    *vars.sides = sides;
    *vars.textured = textured;
    *vars.instance = instance;
    *vars.num_inst = num_inst;
    *vars.additive = additive;
    *vars.thick = thickOutline;
    *vars.r = r;
    *vars.g = g;
    *vars.b = b;
    *vars.a = a;
    *vars.r2 = r2;
    *vars.g2 = g2;
    *vars.b2 = b2;
    *vars.a2 = a2;
    *vars.border_r = border_r;
    *vars.border_g = border_g;
    *vars.border_b = border_b;
    *vars.border_a = border_a;
}

namespace {

// Init programs run once, during the load and before the pool is sealed; the
// interpreter gives the same results without making code for a single run.
std::unique_ptr<ExprCode> compileInitProgram(ExprContext& context, std::string_view text) {
    const std::string prepared = prepareProgramText(text);
    if (prepared.empty()) return nullptr;
    return context.compile(prepared.c_str(), ExprBackend::interpreter);
}

// Every context of the preset, for sharing one code pool over a load.
template <typename Visit>
void forEachContext(PresetState& state, Visit visit) {
    // A context added to the preset must be visited here too, or compile() would neither give it
    // the shared pool nor take it away again. A shape has a single context for both of its
    // programs.
    visit(state.perFrameContext);
    visit(state.perVertexContext);
    for (CustomWave& wave : state.waves) {
        visit(wave.perFrameContext);
        visit(wave.perPointContext);
    }
    for (CustomShape& shape : state.shapes) visit(shape.context);
}

}  // namespace

// Binding comes before compilePrograms because the init runs there read and write variables
// through their cells.
void PresetState::compile(const PresetFrameInputs& engine) {
    destroyPrograms();
    bindVariables();

    // The native code of all the preset's programs shares one mapping, made
    // and switched to read-execute once, after the last program.
    const std::shared_ptr<NativeCodePool> pool = makeNativeCodePool();
    forEachContext(*this, [&](ExprContext& context) { context.setCodePool(pool); });
    compilePrograms(engine);
    // The pool may be null, in which case there is nothing to seal. Sealing has to wait until
    // compilePrograms has returned, since native code is still being added up to then.
    if (pool) sealNativeCodePool(*pool);
    // The contexts let go of the sealed pool, so a later compile, such as those of
    // findProgramFaults, does not try to put code into it.
    forEachContext(*this, [](ExprContext& context) { context.setCodePool(nullptr); });
}

// The preset's own init must run first, because the wave and shape inits start from the q values
// it leaves in frameVars. Each init program is released at the end of its if block.
void PresetState::compilePrograms(const PresetFrameInputs& engine) {
    qInit.fill(0.0);
    monitorSaved = 0.0;
    if (std::unique_ptr<ExprCode> init = compileInitProgram(perFrameContext, perFrameInitText)) {
        // q and monitor start from 0 here: qInit and monitorSaved were just cleared.
        loadFrameVariables(engine);
        init->run();
        // Only q and monitor outlive the init run. Anything else it assigned, zoom for example, is
        // overwritten from the settings by the next loadFrameVariables.
        for (int i = 0; i < kQCount; ++i) {
            qInit[i] = *frameVars.q[i];
        }
        monitorSaved = *frameVars.monitor;
    }
    perFrameCode = compileProgram(perFrameContext, perFrameText);
    perVertexCode = compileProgram(perVertexContext, perPixelText);

    for (CustomWave& wave : waves) {
        // Cleared before the load below, which copies tInit into the t cells. It also leaves zeros
        // for a wave whose init is absent or fails.
        wave.tInit.fill(0.0);
        if (std::unique_ptr<ExprCode> init =
                compileInitProgram(wave.perFrameContext, wave.initText)) {
            wave.loadFrameVariables(engine, frameVars.q);
            init->run();
            // Only t is kept. Changes the wave's init makes to q are lost at the next load, which
            // copies the preset's q again.
            copyT(wave.frameVars.t, wave.tInit);
        } else {
            // Without an init run nothing has loaded this context yet, so q gets its starting
            // values directly.
            for (int i = 0; i < kQCount; ++i) {
                *wave.frameVars.q[i] = qInit[i];
            }
        }
        wave.perFrameCode = compileProgram(wave.perFrameContext, wave.perFrameText);
        wave.perPointCode = compileProgram(wave.perPointContext, wave.perPointText);
    }
    for (CustomShape& shape : shapes) {
        shape.tInit.fill(0.0);
        if (std::unique_ptr<ExprCode> init = compileInitProgram(shape.context, shape.initText)) {
            // The init runs once per shape, as instance 0, and all instances later start from the
            // t values it leaves.
            shape.loadVariables(engine, frameVars.q, 0);
            init->run();
            copyT(shape.vars.t, shape.tInit);
        } else {
            for (int i = 0; i < kQCount; ++i) {
                *shape.vars.q[i] = qInit[i];
            }
        }
        shape.perFrameCode = compileProgram(shape.context, shape.perFrameText);
    }
}

// Settings are sampled at engineTime, while the program sees engine.time as its time variable.
// Switches become 1.0 or 0.0. It reads qInit and monitorSaved, so both must be set before the
// call.
void PresetState::loadFrameVariables(const PresetFrameInputs& engine) {
    const float t = engine.engineTime;
    PerFrameVariables& v = frameVars;
    *v.zoom = zoom.valueAt(t);
    *v.zoomexp = fZoomExponent.valueAt(t);
    *v.rot = rot.valueAt(t);
    *v.warp = warp.valueAt(t);
    *v.cx = cx.valueAt(t);
    *v.cy = cy.valueAt(t);
    *v.dx = dx.valueAt(t);
    *v.dy = dy.valueAt(t);
    *v.sx = sx.valueAt(t);
    *v.sy = sy.valueAt(t);
    *v.time = engine.time;
    *v.fps = engine.fps;
    *v.bass = engine.bass;
    *v.mid = engine.mid;
    *v.treb = engine.treb;
    *v.bass_att = engine.bassAtt;
    *v.mid_att = engine.midAtt;
    *v.treb_att = engine.trebAtt;
    *v.frame = engine.frame;
    *v.decay = fDecay.valueAt(t);
    *v.wave_a = fWaveAlpha.valueAt(t);
    *v.wave_r = wave_r.valueAt(t);
    *v.wave_g = wave_g.valueAt(t);
    *v.wave_b = wave_b.valueAt(t);
    *v.wave_x = wave_x.valueAt(t);
    *v.wave_y = wave_y.valueAt(t);
    *v.wave_mystery = fWaveParam.valueAt(t);
    *v.wave_mode = nWaveMode;
    // Every frame starts from the init values, so changes to q do not build up from frame to
    // frame.
    for (int i = 0; i < kQCount; ++i) {
        *v.q[i] = qInit[i];
    }
    *v.progress = engine.progress;
    *v.ob_size = ob_size.valueAt(t);
    *v.ob_r = ob_r.valueAt(t);
    *v.ob_g = ob_g.valueAt(t);
    *v.ob_b = ob_b.valueAt(t);
    *v.ob_a = ob_a.valueAt(t);
    *v.ib_size = ib_size.valueAt(t);
    *v.ib_r = ib_r.valueAt(t);
    *v.ib_g = ib_g.valueAt(t);
    *v.ib_b = ib_b.valueAt(t);
    *v.ib_a = ib_a.valueAt(t);
    *v.mv_x = nMotionVectorsX.valueAt(t);
    *v.mv_y = nMotionVectorsY.valueAt(t);
    *v.mv_dx = mv_dx.valueAt(t);
    *v.mv_dy = mv_dy.valueAt(t);
    *v.mv_l = mv_l.valueAt(t);
    *v.mv_r = mv_r.valueAt(t);
    *v.mv_g = mv_g.valueAt(t);
    *v.mv_b = mv_b.valueAt(t);
    *v.mv_a = mv_a.valueAt(t);
    *v.monitor = monitorSaved;
    *v.echo_zoom = fVideoEchoZoom.valueAt(t);
    *v.echo_alpha = fVideoEchoAlpha.valueAt(t);
    *v.echo_orient = nVideoEchoOrientation;
    *v.wave_usedots = bWaveDots ? 1.0 : 0.0;
    *v.wave_thick = bWaveThick ? 1.0 : 0.0;
    *v.wave_additive = bAdditiveWaves ? 1.0 : 0.0;
    *v.wave_brighten = bMaximizeWaveColor ? 1.0 : 0.0;
    *v.darken_center = bDarkenCenter ? 1.0 : 0.0;
    *v.gamma = fGammaAdj.valueAt(t);
    *v.wrap = bTexWrap ? 1.0 : 0.0;
    *v.invert = bInvert ? 1.0 : 0.0;
    *v.brighten = bBrighten ? 1.0 : 0.0;
    *v.darken = bDarken ? 1.0 : 0.0;
    *v.solarize = bSolarize ? 1.0 : 0.0;
    *v.meshx = engine.meshX;
    *v.meshy = engine.meshY;
    *v.pixelsx = engine.pixelsX;
    *v.pixelsy = engine.pixelsY;
    *v.aspectx = engine.aspectX;
    *v.aspecty = engine.aspectY;
    *v.blur1_min = b1n.valueAt(t);
    *v.blur2_min = b2n.valueAt(t);
    *v.blur3_min = b3n.valueAt(t);
    *v.blur1_max = b1x.valueAt(t);
    *v.blur2_max = b2x.valueAt(t);
    *v.blur3_max = b3x.valueAt(t);
    *v.blur1_edge_darken = b1ed.valueAt(t);
}

// Results of a blend are written into current only; the mix leaves previous as its own evaluation
// left it. Zoom, rotation, warp and the other motion variables, and wave_mode, are in neither
// table and keep the current preset's values here.
float runPerFrameEquations(PresetState& current, PresetState& previous,
                           const PresetFrameInputs& engine, unsigned shaderBits) {
    float snapPoint = 0.5f;
    if (current.isBlending) {
        // Bit 0 stands for the new preset and bit 2 for the old one. A value of 1 gives snap point
        // 1.01, 4 gives -0.01, and 0 or 5 leaves 0.5.
        const bool newHasComp = (shaderBits & 1u) != 0;
        const bool oldHasComp = (shaderBits & 4u) != 0;
        // When only one side has a composite shader, the fixed-function
        // switches follow the side whose composite is the fixed one.
        if (newHasComp && !oldHasComp) {
            // The weight never exceeds 1, so the old preset's switches hold for the whole blend.
            // The -0.01 below works the other way: the weight is never negative, so the new
            // preset's switches apply from the start.
            snapPoint = 1.01f;
        } else if (oldHasComp && !newHasComp) {
            snapPoint = -0.01f;
        }
    }

    evaluateFrame(current, engine);
    // Outside a blend the previous state is neither evaluated nor read.
    if (!current.isBlending) {
        return snapPoint;
    }
    evaluateFrame(previous, engine);

    // The cosine eases the blend in and out: progress 0 gives 0, 0.25 about 0.146, 0.5 gives 0.5
    // and 1 gives 1. At 0.25, an old decay of 0.9 and a new one of 1.0 mix to about 0.915.
    const float a = 0.5f - 0.5f * std::cos(3.1415927f * current.blendProgress);
    PerFrameVariables& now = current.frameVars;
    const PerFrameVariables& old = previous.frameVars;
    for (double* PerFrameVariables::*cell : kMixedVariables) {
        *(now.*cell) = a * *(now.*cell) + (1.0f - a) * *(old.*cell);
    }
    // The eased weight is compared, not the raw progress. Once it reaches the snap point nothing
    // is copied, as current already holds its own switches.
    if (a < snapPoint) {
        for (double* PerFrameVariables::*cell : kSwitchedVariables) {
            *(now.*cell) = *(old.*cell);
        }
    }
    return snapPoint;
}

// The entries point into state, so they are usable only while it stays alive and in place.
std::vector<PresetProgram> listPresetPrograms(PresetState& state) {
    std::vector<PresetProgram> programs;
    programs.push_back(
        {"per_frame_init", "per_frame_init_", &state.perFrameInitText, &state.perFrameContext});
    programs.push_back({"per_frame", "per_frame_", &state.perFrameText, &state.perFrameContext});
    programs.push_back({"per_pixel", "per_pixel_", &state.perPixelText, &state.perVertexContext});
    // Reused for each name, which is fine because PresetProgram stores strings of its own. Wave
    // and shape prefixes end without an underscore: the first line's key is "wave_0_init1", but
    // "per_frame_1" for the preset itself.
    char name[48];
    for (int i = 0; i < kWaveCount; ++i) {
        CustomWave& wave = state.waves[static_cast<size_t>(i)];
        const struct {
            const char* part;
            const std::string* text;
            ExprContext* context;
        } parts[] = {{"init", &wave.initText, &wave.perFrameContext},
                     {"per_frame", &wave.perFrameText, &wave.perFrameContext},
                     {"per_point", &wave.perPointText, &wave.perPointContext}};
        for (const auto& part : parts) {
            std::snprintf(name, sizeof name, "wave_%d_%s", i, part.part);
            programs.push_back({name, name, part.text, part.context});
        }
    }
    for (int i = 0; i < kShapeCount; ++i) {
        CustomShape& shape = state.shapes[static_cast<size_t>(i)];
        std::snprintf(name, sizeof name, "shape_%d_init", i);
        programs.push_back({name, name, &shape.initText, &shape.context});
        std::snprintf(name, sizeof name, "shape_%d_per_frame", i);
        programs.push_back({name, name, &shape.perFrameText, &shape.context});
    }
    return programs;
}

std::vector<ProgramFault> findProgramFaults(PresetState& state) {
    std::vector<ProgramFault> faults;
    for (const PresetProgram& program : listPresetPrograms(state)) {
        // The verdict is the engine's: the text exactly as the engine compiles it.
        const std::string prepared = prepareProgramText(*program.text);
        if (prepared.empty() || program.context->compile(prepared.c_str()) ||
            program.context->errorText().empty()) {
            continue;
        }
        // The engine's text, then what is wrong there.
        const auto describe = [&context = *program.context] {
            return context.errorProblem().empty()
                       ? context.errorText()
                       : context.errorText() + ": " + context.errorProblem();
        };
        ProgramFault fault{program.name, program.linePrefix, -1, describe()};
        // Compiled again with line breaks, the error text names the line.
        std::vector<int> firstLineOf;
        const std::string broken = prepare(*program.text, true, &firstLineOf);
        if (!program.context->compile(broken.c_str()) && !program.context->errorText().empty()) {
            fault.errorText = describe();
            int reported = 0;
            if (std::sscanf(fault.errorText.c_str(), "Around line %d", &reported) == 1) {
                const int checkLine = reported <= 0 ? 0 : reported - 1;
                if (checkLine < static_cast<int>(firstLineOf.size())) {
                    fault.line = firstLineOf[static_cast<size_t>(checkLine)];
                }
            }
        }
        faults.push_back(std::move(fault));
    }
    return faults;
}

}  // namespace vortelle
