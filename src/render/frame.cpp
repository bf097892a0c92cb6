// The order of one frame and its two pass tables.
#include "render/frame.h"

#include <cmath>
#include <cstdlib>

#include "render/blur_passes.h"
#include "render/composite_pass.h"
#include "render/drawables.h"
#include "render/frame_passes.h"
#include "render/overlays.h"
#include "render/warp_mesh.h"
#include "render/warp_pass.h"
#include "support/engine_random.h"

namespace vortelle {

namespace {

// One pass of a table row: which form, for which preset, how it blends and which
// triangles it draws.
enum class PassForm : uint8_t { none, fixed, currentShader, previousShader };
struct PassStep {
    PassForm form = PassForm::none;
    DrawBlend blend = DrawBlend::opaque;
    TriangleFilter filter = TriangleFilter::all;
};
using PassRow = std::array<PassStep, 2>;

constexpr PassStep kFixedAll{PassForm::fixed, DrawBlend::opaque, TriangleFilter::all};
constexpr PassStep kCurrentAll{PassForm::currentShader, DrawBlend::opaque, TriangleFilter::all};
constexpr PassStep kPreviousBelowOne{PassForm::previousShader, DrawBlend::opaque,
                                     TriangleFilter::belowOne};
constexpr PassStep kCurrentAboveZero{PassForm::currentShader, DrawBlend::alpha,
                                     TriangleFilter::aboveZero};

// Rows while not blending, by whether the current preset has the shader.
constexpr PassRow kWarpSteady[2] = {{kFixedAll}, {kCurrentAll}};
// Rows while blending, by (previous has it) * 2 + (current has it). Where only one
// side has a shader the fixed pass stands in for the other side's, with the same
// filter and blend that side's shader pass would have had.
constexpr PassRow kWarpBlending[4] = {
    {kFixedAll},
    {PassStep{PassForm::fixed, DrawBlend::opaque, TriangleFilter::belowOne}, kCurrentAboveZero},
    {kPreviousBelowOne, PassStep{PassForm::fixed, DrawBlend::alpha, TriangleFilter::aboveZero}},
    {kPreviousBelowOne, kCurrentAboveZero},
};

// The composite's fixed pass draws the whole output; where only one side has a
// shader, that side's shader pass goes on top weighted by its share of the blend.
constexpr PassStep kFixed{PassForm::fixed};
constexpr PassRow kCompositeSteady[2] = {{kFixed}, {kCurrentAll}};
constexpr PassRow kCompositeBlending[4] = {
    {kFixed},
    {kFixed, kCurrentAboveZero},
    {kFixed, PassStep{PassForm::previousShader, DrawBlend::inverseAlpha, TriangleFilter::belowOne}},
    {kPreviousBelowOne, kCurrentAboveZero},
};

bool hasWarpShader(const PresetRole& role) {
    return role.state->warpShaderVersion > 0 && role.shaders->warp.compiled();
}
bool hasCompShader(const PresetRole& role) {
    return role.state->compShaderVersion > 0 && role.shaders->comp.compiled();
}

const PassRow& chooseRow(const PassRow (&steady)[2], const PassRow (&blending)[4], bool isBlending,
                         bool previousHas, bool currentHas) {
    if (!isBlending) return steady[currentHas ? 1 : 0];
    return blending[(previousHas ? 2 : 0) + (currentHas ? 1 : 0)];
}

void runWarpPasses(PassFrame& f) {
    const bool blending = f.blending();
    const PassRow& row = chooseRow(kWarpSteady, kWarpBlending, blending,
                                   blending && hasWarpShader(f.previous), hasWarpShader(f.current));
    for (const PassStep& step : row) {
        switch (step.form) {
            case PassForm::none:
                break;
            case PassForm::fixed:
                drawFixedWarp(f, step.blend, step.filter);
                break;
            case PassForm::currentShader:
            case PassForm::previousShader:
                drawShaderWarp(f, step.form == PassForm::previousShader, step.blend, step.filter);
                break;
        }
    }
}

void runCompositePasses(PassFrame& f) {
    const bool blending = f.blending();
    const PassRow& row = chooseRow(kCompositeSteady, kCompositeBlending, blending,
                                   blending && hasCompShader(f.previous), hasCompShader(f.current));
    for (const PassStep& step : row) {
        switch (step.form) {
            case PassForm::none:
                break;
            case PassForm::fixed:
                drawFixedComposite(f);
                break;
            case PassForm::currentShader:
            case PassForm::previousShader:
                drawShaderComposite(f, step.form == PassForm::previousShader, step.blend,
                                    step.filter);
                break;
        }
    }
}

// The schedule step: when the next automatic change is due, the frame's random
// numbers, the automatic change itself and the blend's progress.
void advanceSchedule(Frame& f) {
    PresetSwitcher& sw = *f.switcher;
    FrameState& st = *f.state;
    if (f.frameCount == 0) st.timeBase = sw.presetStartTime = f.time;
    if (sw.nextPresetTime < 0.0f) {
        const FrameSchedule& s = f.schedule;
        sw.nextPresetTime = f.time + s.autoBlendTime + s.timeBetweenPresets +
                            float(engineRandom() % 1000) * s.randomExtraTime * 0.001f;
    }
    // Drawn r1..r4 and stored last first.
    for (int i = 3; i >= 0; --i) st.randFrame[i] = engineUnitDraw();
    if (f.schedule.automaticChanges && f.time > sw.nextPresetTime && sw.pendingStage == 0 &&
        f.hooks.startAutomaticChange) {
        f.hooks.startAutomaticChange(f.schedule.autoBlendTime);
    }
    PresetState& current = *sw.currentState;
    if (current.isBlending) {
        current.blendProgress = current.blendLength > 0.0f
                                    ? (f.time - current.blendStartTime) / current.blendLength
                                    : 2.0f;
        if (current.blendProgress > 1.0f) current.isBlending = false;
    }
}

PassFrame makePassFrame(Frame& f, const PresetFrameInputs& inputs) {
    PresetSwitcher& sw = *f.switcher;
    PassFrame p;
    p.context = f.context;
    p.resources = f.resources;
    p.current = {sw.currentState, &(*f.presetShaders)[size_t(sw.currentShaders)]};
    p.previous = {sw.previousState, &(*f.presetShaders)[size_t(sw.previousShaders)]};
    p.time = f.time;
    p.snapPoint = f.state->snapPoint;
    p.outputWidth = f.outputWidth;
    p.outputHeight = f.outputHeight;
    p.maxBlurLevel = &f.state->maxBlurLevel;

    ShaderFrameValues& v = p.engineValues;
    v.time = f.time;
    v.timeBase = f.state->timeBase;
    v.fps = f.fps;
    v.frameCount = f.frameCount;
    v.presetStartTime = sw.presetStartTime;
    v.nextPresetTime = sw.nextPresetTime;
    v.bass = float(inputs.bass);
    v.mid = float(inputs.mid);
    v.treb = float(inputs.treb);
    v.bassAtt = float(inputs.bassAtt);
    v.midAtt = float(inputs.midAtt);
    v.trebAtt = float(inputs.trebAtt);
    v.outputWidth = f.outputWidth;
    v.outputHeight = f.outputHeight;
    v.textureWidth = f.resources->textureWidth;
    v.textureHeight = f.resources->textureHeight;
    for (int i = 0; i < 4; ++i) v.randFrame[i] = f.state->randFrame[i];
    v.mainTexture = &f.resources->frameTextures[0];
    return p;
}

DrawableInputs makeDrawableInputs(const Frame& f, const PassFrame& p,
                                  const PresetFrameInputs& inputs) {
    DrawableInputs d{
        .context = f.context,
        .current = p.current.state,
        .previous = p.previous.state,
        .engine = inputs,
        .waveL = f.sound.waveL,
        .waveR = f.sound.waveR,
        .specL = f.sound.specL,
        .specR = f.sound.specR,
        .drawWaveL = f.sound.drawWaveL,
        .drawWaveR = f.sound.drawWaveR,
        .engineSpec = f.sound.engineSpec,
        .trebleImmediate = f.sound.trebleImmediate,
        .textureWidth = f.resources->textureWidth,
        .textureHeight = f.resources->textureHeight,
        .aspectX = f.resources->aspectX,
        .aspectY = f.resources->aspectY,
        .previousImage = &f.resources->frameTextures[0],
    };
    return d;
}

}  // namespace

unsigned presetShaderBits(const PresetState& current, const PresetState& previous) {
    return (current.compShaderVersion > 0 ? 1u : 0u) | (current.warpShaderVersion > 0 ? 2u : 0u) |
           (previous.compShaderVersion > 0 ? 4u : 0u) | (previous.warpShaderVersion > 0 ? 8u : 0u);
}

void prepareWaveform(std::span<float, kWaveSamples> wave, float scale, float smoothing) {
    const float k = scale / 128.0f;
    wave[0] *= k;
    for (size_t i = 1; i < wave.size(); ++i) {
        wave[i] = smoothing * wave[i - 1] + (1.0f - smoothing) * k * wave[i];
    }
}

// The steps in the order frame.h lists them.
void drawFrame(Frame& f) {
    // Warm-up: before anything draws, so that no step generates driver code
    // mid-frame.
    if (f.warmUp && f.context && f.resources) f.warmUp->beforeFrame(*f.context, *f.resources);

    PresetSwitcher& sw = *f.switcher;
    advanceSchedule(f);

    PresetState& current = *sw.currentState;
    PresetState& previous = *sw.previousState;
    // Waveform: its two channels scaled and smoothed.
    const float waveScale = current.fWaveScale.valueAt(f.time);
    const float waveSmoothing = current.fWaveSmoothing.valueAt(f.time);
    prepareWaveform(f.sound.drawWaveL, waveScale, waveSmoothing);
    prepareWaveform(f.sound.drawWaveR, waveScale, waveSmoothing);

    // Per-frame programs. A preset's variables are bound once its programs are
    // (frameVars.zoom stands for all of them); before the first preset has
    // loaded there is nothing to run and nothing to draw.
    const bool presetBound = current.frameVars.zoom != nullptr;
    const PresetFrameInputs inputs =
        f.hooks.presetInputs ? f.hooks.presetInputs() : PresetFrameInputs{};
    if (presetBound) {
        f.state->snapPoint =
            runPerFrameEquations(current, previous, inputs, presetShaderBits(current, previous));
    }

    if (!f.context || !f.resources || !f.resources->frameTextures[0].valid()) return;
    RenderContext& rc = *f.context;
    DeviceResources& res = *f.resources;
    PassFrame passes = makePassFrame(f, inputs);
    if (!presetBound) return;

    // The output surface the render thread bound, where the composite lands.
    gfx::Context& gl = rc.context();
    const gfx::Texture* output = gl.renderTarget();

    // Fixed pipeline: depth off, the fixed shaders, linear wrap.
    rc.setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
    rc.setCullNone();
    rc.setDepth(false);
    rc.setVertexShader(nullptr);
    rc.fixedPixelShaderIndex = uint32_t(FixedShader::textureTimesColour);
    rc.setPixelShader(nullptr);
    rc.setTexture(0, nullptr);

    // Warp mesh: before the motion vectors, which show this frame's motion
    // (after a cut the last frame's mesh is another preset's). Nothing up to
    // the warp passes changes what the mesh is computed from.
    computeWarpMesh(passes);

    // Motion vectors: they land on the previous image, before it is warped.
    rc.setRenderTarget(&res.frameTextures[0]);
    drawMotionVectors(passes);

    // New image: the target of the warp; the first frame warps into a
    // transparent black one.
    rc.setTexture(0, nullptr);
    rc.setTexture(1, nullptr);
    rc.setRenderTarget(&res.frameTextures[1]);
    if (f.renderedFrameCount == 0) {
        const float clear[4] = {0, 0, 0, 0};
        gl.clearRenderTarget(clear);
    }

    // Warp passes, by the table.
    runWarpPasses(passes);

    // Blur: the levels the shaders asked for.
    if (res.shaderLevel > 0) runBlurPasses(passes);

    // Drawables: shapes, waves and the waveform, then the centre and borders,
    // into the new image.
    const DrawableInputs drawables = makeDrawableInputs(f, passes, inputs);
    drawCustomShapes(drawables);
    drawCustomWaves(drawables);
    drawWaveform(drawables);
    drawDarkenedCenterAndBorders(passes);

    // Composite: the passes by the table, onto the output surface.
    rc.setTexture(0, nullptr);
    rc.setRenderTarget(output);
    runCompositePasses(passes);

    // Swap: the new image becomes the previous one.
    std::swap(res.frameTextures[0], res.frameTextures[1]);
}

}  // namespace vortelle
