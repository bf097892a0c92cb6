// Defaults, random values and variable bindings of a PresetState. The
// registration order of every context is part of the preset language: it
// fixes the variable indices that programs compile against.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "preset/preset_state.h"

namespace vortelle {
namespace {

// (rand() mod 7381) / 7380: the engine's draw in [0, 1].
float drawUnit() { return static_cast<float>(std::rand() % 7381) / 7380.0f; }

// Registers names in a context, one after the other.
class Binder {
  public:
    explicit Binder(ExprContext& context) : context_(context) {}
    double* operator()(const char* name) { return context_.registerVariable(name); }
    // prefix1, prefix2, ... (a one-letter prefix: q or t).
    template <size_t N>
    void numbered(char prefix, std::array<double*, N>& cells) {
        for (size_t i = 0; i < N; ++i) {
            char name[8] = {prefix};
            *std::to_chars(name + 1, name + sizeof name - 1, i + 1).ptr = '\0';
            cells[i] = context_.registerVariable(name);
        }
    }

  private:
    ExprContext& context_;
};

void bindPerFrame(ExprContext& context, PerFrameVariables& v) {
    context.clearVariables();
    Binder reg(context);
    v.zoom = reg("zoom");
    v.zoomexp = reg("zoomexp");
    v.rot = reg("rot");
    v.warp = reg("warp");
    v.cx = reg("cx");
    v.cy = reg("cy");
    v.dx = reg("dx");
    v.dy = reg("dy");
    v.sx = reg("sx");
    v.sy = reg("sy");
    v.time = reg("time");
    v.fps = reg("fps");
    v.bass = reg("bass");
    v.mid = reg("mid");
    v.treb = reg("treb");
    v.bass_att = reg("bass_att");
    v.mid_att = reg("mid_att");
    v.treb_att = reg("treb_att");
    v.frame = reg("frame");
    v.decay = reg("decay");
    v.wave_a = reg("wave_a");
    v.wave_r = reg("wave_r");
    v.wave_g = reg("wave_g");
    v.wave_b = reg("wave_b");
    v.wave_x = reg("wave_x");
    v.wave_y = reg("wave_y");
    v.wave_mystery = reg("wave_mystery");
    v.wave_mode = reg("wave_mode");
    reg.numbered('q', v.q);
    v.progress = reg("progress");
    v.ob_size = reg("ob_size");
    v.ob_r = reg("ob_r");
    v.ob_g = reg("ob_g");
    v.ob_b = reg("ob_b");
    v.ob_a = reg("ob_a");
    v.ib_size = reg("ib_size");
    v.ib_r = reg("ib_r");
    v.ib_g = reg("ib_g");
    v.ib_b = reg("ib_b");
    v.ib_a = reg("ib_a");
    v.mv_x = reg("mv_x");
    v.mv_y = reg("mv_y");
    v.mv_dx = reg("mv_dx");
    v.mv_dy = reg("mv_dy");
    v.mv_l = reg("mv_l");
    v.mv_r = reg("mv_r");
    v.mv_g = reg("mv_g");
    v.mv_b = reg("mv_b");
    v.mv_a = reg("mv_a");
    v.monitor = reg("monitor");
    v.echo_zoom = reg("echo_zoom");
    v.echo_alpha = reg("echo_alpha");
    v.echo_orient = reg("echo_orient");
    v.wave_usedots = reg("wave_usedots");
    v.wave_thick = reg("wave_thick");
    v.wave_additive = reg("wave_additive");
    v.wave_brighten = reg("wave_brighten");
    v.darken_center = reg("darken_center");
    v.gamma = reg("gamma");
    v.wrap = reg("wrap");
    v.invert = reg("invert");
    v.brighten = reg("brighten");
    v.darken = reg("darken");
    v.solarize = reg("solarize");
    v.meshx = reg("meshx");
    v.meshy = reg("meshy");
    v.pixelsx = reg("pixelsx");
    v.pixelsy = reg("pixelsy");
    v.aspectx = reg("aspectx");
    v.aspecty = reg("aspecty");
    v.blur1_min = reg("blur1_min");
    v.blur2_min = reg("blur2_min");
    v.blur3_min = reg("blur3_min");
    v.blur1_max = reg("blur1_max");
    v.blur2_max = reg("blur2_max");
    v.blur3_max = reg("blur3_max");
    v.blur1_edge_darken = reg("blur1_edge_darken");
}

void bindPerVertex(ExprContext& context, PerVertexVariables& v) {
    context.clearVariables();
    Binder reg(context);
    v.zoom = reg("zoom");
    v.zoomexp = reg("zoomexp");
    v.rot = reg("rot");
    v.warp = reg("warp");
    v.cx = reg("cx");
    v.cy = reg("cy");
    v.dx = reg("dx");
    v.dy = reg("dy");
    v.sx = reg("sx");
    v.sy = reg("sy");
    v.time = reg("time");
    v.fps = reg("fps");
    v.bass = reg("bass");
    v.mid = reg("mid");
    v.treb = reg("treb");
    v.bass_att = reg("bass_att");
    v.mid_att = reg("mid_att");
    v.treb_att = reg("treb_att");
    v.frame = reg("frame");
    v.progress = reg("progress");
    v.x = reg("x");
    v.y = reg("y");
    v.rad = reg("rad");
    v.ang = reg("ang");
    reg.numbered('q', v.q);
    v.meshx = reg("meshx");
    v.meshy = reg("meshy");
    v.pixelsx = reg("pixelsx");
    v.pixelsy = reg("pixelsy");
    v.aspectx = reg("aspectx");
    v.aspecty = reg("aspecty");
}

// time, fps, frame, progress, q1..q32, t1..t8 and the six band levels open
// every wave and shape context.
void bindDrawableEngine(Binder& reg, DrawableEngineVariables& v) {
    v.time = reg("time");
    v.fps = reg("fps");
    v.frame = reg("frame");
    v.progress = reg("progress");
    reg.numbered('q', v.q);
    reg.numbered('t', v.t);
    v.bass = reg("bass");
    v.mid = reg("mid");
    v.treb = reg("treb");
    v.bass_att = reg("bass_att");
    v.mid_att = reg("mid_att");
    v.treb_att = reg("treb_att");
}

}  // namespace

void CustomWave::resetToDefaults() {
    enabled = 0;
    samples = 512;
    sep = 0;
    scaling = 1.0f;
    smoothing = 0.5f;
    r = g = b = a = 1.0f;
    bSpectrum = bUseDots = bDrawThick = bAdditive = 0;
    initText.clear();
    perFrameText.clear();
    perPointText.clear();
}

void CustomWave::bindVariables() {
    perFrameContext.clearVariables();
    Binder frame(perFrameContext);
    bindDrawableEngine(frame, frameVars);
    frameVars.r = frame("r");
    frameVars.g = frame("g");
    frameVars.b = frame("b");
    frameVars.a = frame("a");
    frameVars.samples = frame("samples");

    perPointContext.clearVariables();
    Binder point(perPointContext);
    bindDrawableEngine(point, pointVars);
    pointVars.sample = point("sample");
    pointVars.value1 = point("value1");
    pointVars.value2 = point("value2");
    pointVars.x = point("x");
    pointVars.y = point("y");
    pointVars.r = point("r");
    pointVars.g = point("g");
    pointVars.b = point("b");
    pointVars.a = point("a");
}

void CustomShape::resetToDefaults() {
    enabled = 0;
    sides = 4;
    additive = 0;
    thickOutline = 0;
    textured = 0;
    num_inst = 1;
    x = 0.5f;
    y = 0.5f;
    rad = 0.1f;
    ang = 0.0f;
    r = 1.0f;
    g = 0.0f;
    b = 0.0f;
    a = 1.0f;
    r2 = 0.0f;
    g2 = 1.0f;
    b2 = 0.0f;
    a2 = 0.0f;
    border_r = border_g = border_b = 1.0f;
    border_a = 0.1f;
    tex_ang = 0.0f;
    tex_zoom = 1.0f;
    initText.clear();
    perFrameText.clear();
}

void CustomShape::bindVariables() {
    context.clearVariables();
    Binder reg(context);
    bindDrawableEngine(reg, vars);
    vars.x = reg("x");
    vars.y = reg("y");
    vars.rad = reg("rad");
    vars.ang = reg("ang");
    vars.tex_ang = reg("tex_ang");
    vars.tex_zoom = reg("tex_zoom");
    vars.sides = reg("sides");
    vars.textured = reg("textured");
    vars.instance = reg("instance");
    vars.num_inst = reg("num_inst");
    vars.additive = reg("additive");
    vars.thick = reg("thick");
    vars.r = reg("r");
    vars.g = reg("g");
    vars.b = reg("b");
    vars.a = reg("a");
    vars.r2 = reg("r2");
    vars.g2 = reg("g2");
    vars.b2 = reg("b2");
    vars.a2 = reg("a2");
    vars.border_r = reg("border_r");
    vars.border_g = reg("border_g");
    vars.border_b = reg("border_b");
    vars.border_a = reg("border_a");
}

PresetState::PresetState() = default;

PresetState::~PresetState() {
    // Code compiled against a context goes before the context.
    destroyPrograms();
}

void PresetState::resetToDefaults() {
    resetAllButBindings();
    bindVariables();
}

void PresetState::resetAllButBindings() {
    description = kNoDescription;
    minShaderVersion = maxShaderVersion = 0;
    warpShaderVersion = compShaderVersion = 0;
    fRating = 3.0f;
    fGammaAdj.set(2.0f);
    fVideoEchoZoom.set(2.0f);
    fVideoEchoAlpha.set(0.0f);
    nVideoEchoOrientation = 0;
    fDecay.set(0.98f);
    nWaveMode = 0;
    oldWaveMode = -1;
    bAdditiveWaves = false;
    fWaveAlpha.set(0.8f);
    fWaveScale.set(1.0f);
    fWaveSmoothing.set(0.75f);
    bWaveDots = false;
    bWaveThick = false;
    fWaveParam.set(0.0f);
    bModWaveAlphaByVolume = false;
    fModWaveAlphaStart.set(0.75f);
    fModWaveAlphaEnd.set(0.95f);
    fWarpAnimSpeed = 1.0f;
    fWarpScale.set(1.0f);
    fZoomExponent.set(1.0f);
    fShader.set(0.0f);
    bMaximizeWaveColor = true;
    bTexWrap = true;
    bDarkenCenter = false;
    bRedBlueStereo = false;
    bBrighten = bDarken = bSolarize = bInvert = false;
    zoom.set(1.0f);
    rot.set(0.0f);
    cx.set(0.5f);
    cy.set(0.5f);
    dx.set(0.0f);
    dy.set(0.0f);
    warp.set(1.0f);
    sx.set(1.0f);
    sy.set(1.0f);
    wave_r.set(1.0f);
    wave_g.set(1.0f);
    wave_b.set(1.0f);
    wave_x.set(0.5f);
    wave_y.set(0.5f);
    ob_size.set(0.01f);
    ob_r.set(0.0f);
    ob_g.set(0.0f);
    ob_b.set(0.0f);
    ob_a.set(0.0f);
    ib_size.set(0.01f);
    ib_r.set(0.25f);
    ib_g.set(0.25f);
    ib_b.set(0.25f);
    ib_a.set(0.0f);
    nMotionVectorsX.set(12.0f);
    nMotionVectorsY.set(9.0f);
    mv_dx.set(0.0f);
    mv_dy.set(0.0f);
    mv_l.set(0.9f);
    mv_r.set(1.0f);
    mv_g.set(1.0f);
    mv_b.set(1.0f);
    mv_a.set(1.0f);
    b1n.set(0.0f);
    b2n.set(0.0f);
    b3n.set(0.0f);
    b1x.set(1.0f);
    b2x.set(1.0f);
    b3x.set(1.0f);
    b1ed.set(0.25f);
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
    randomize();
    destroyPrograms();
}

void PresetState::randomize() {
    for (float& value : presetRandom) {
        value = drawUnit();
    }
    for (int i = 0; i < 20; ++i) {
        // Later entries spin faster; entry 0 does not spin at all.
        const double base = 0.125 * i;
        const float gain = static_cast<float>(0.9 * std::pow(base, 3.2));
        for (int c = 0; c < 3; ++c) {
            rotationOffsets[i][c] = 2.0f * drawUnit() - 1.0f;
        }
        for (int c = 0; c < 3; ++c) {
            rotationPhases[i][c] = 6.28f * drawUnit();
        }
        for (int c = 0; c < 3; ++c) {
            rotationSpeeds[i][c] = (2.0f * drawUnit() - 1.0f) * gain;
        }
    }
}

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
