// The rows of the frame's drawing states.
#include "render/draw_states.h"

#include <array>

namespace vortelle {

namespace {

constexpr BlendFactors kBlendFactors[] = {
    {false, gfx::Blend::one, gfx::Blend::zero},             // opaque
    {true, gfx::Blend::srcAlpha, gfx::Blend::invSrcAlpha},  // alpha
    {true, gfx::Blend::srcAlpha, gfx::Blend::one},          // additiveAlpha
    {true, gfx::Blend::invSrcAlpha, gfx::Blend::srcAlpha},  // inverseAlpha
    {true, gfx::Blend::one, gfx::Blend::zero},              // replace
    {true, gfx::Blend::one, gfx::Blend::one},               // add
    {true, gfx::Blend::invDestColor, gfx::Blend::zero},     // invertPicture
    {true, gfx::Blend::zero, gfx::Blend::destColor},        // multiplyPicture
    {true, gfx::Blend::zero, gfx::Blend::invDestColor},     // multiplyInvertedPicture
};
static_assert(std::size(kBlendFactors) == size_t(DrawBlend::multiplyInvertedPicture) + 1);

constexpr gfx::Address kWrap[] = {gfx::Address::wrap};
constexpr gfx::Address kClamp[] = {gfx::Address::clamp};
// The fixed warp's wrap setting; a textured shape finds what the pass before it
// left: linear wrap after a shader warp, the fixed warp's wrap or clamp, or clamp
// after the blur passes.
constexpr gfx::Address kWrapOrClamp[] = {gfx::Address::wrap, gfx::Address::clamp};

constexpr DrawBlend kOpaque[] = {DrawBlend::opaque};
constexpr DrawBlend kAlpha[] = {DrawBlend::alpha};
// A warp is opaque, or blended in over the other preset's during a blend; the
// outgoing preset's shader composite is also drawn inverse-blended over the new one.
constexpr DrawBlend kWarpBlends[] = {DrawBlend::opaque, DrawBlend::alpha};
constexpr DrawBlend kShaderCompositeBlends[] = {DrawBlend::opaque, DrawBlend::alpha,
                                                DrawBlend::inverseAlpha};
constexpr DrawBlend kDrawableBlends[] = {DrawBlend::alpha, DrawBlend::additiveAlpha};
// The first echo layer replaces, the rest add; the first gamma step is opaque.
constexpr DrawBlend kFixedCompositeBlends[] = {DrawBlend::opaque, DrawBlend::replace,
                                               DrawBlend::add};
constexpr DrawBlend kColourEffectBlends[] = {DrawBlend::invertPicture, DrawBlend::multiplyPicture,
                                             DrawBlend::multiplyInvertedPicture};

constexpr DrawGeometry kMesh[] = {{PrimitiveType::triangleList, sizeof(MeshVertex)}};
constexpr DrawGeometry kMeshQuad[] = {{PrimitiveType::triangleStrip, sizeof(MeshVertex)}};
constexpr DrawGeometry kTexturedFan[] = {{PrimitiveType::triangleFan, sizeof(TexturedVertex)}};
constexpr DrawGeometry kTexturedQuad[] = {{PrimitiveType::triangleStrip, sizeof(TexturedVertex)}};
constexpr DrawGeometry kColourQuad[] = {{PrimitiveType::triangleStrip, sizeof(ColorVertex)}};
constexpr DrawGeometry kLines[] = {{PrimitiveType::lineList, sizeof(ColorVertex)}};
constexpr DrawGeometry kColourFan[] = {{PrimitiveType::triangleFan, sizeof(ColorVertex)}};
// Lines, dots, thick dots as squares, fans and outlines.
constexpr DrawGeometry kDrawables[] = {{PrimitiveType::lineStrip, sizeof(ColorVertex)},
                                       {PrimitiveType::pointList, sizeof(ColorVertex)},
                                       {PrimitiveType::triangleList, sizeof(ColorVertex)},
                                       {PrimitiveType::triangleFan, sizeof(ColorVertex)}};

using enum DrawTarget;
constexpr auto kTextureTimesColour = FixedShader::textureTimesColour;
constexpr auto kColourOnly = FixedShader::colourOnly;
constexpr std::optional<FixedShader> kShaders = std::nullopt;

// In the order of DrawStep.
constexpr DrawState kDrawStates[] = {
    {"fixed warp", frameImage, kTextureTimesColour, true, kWrapOrClamp, kWarpBlends, kMesh},
    {"shader warp", frameImage, kShaders, true, kWrap, kWarpBlends, kMesh},
    {"blur", blurLevels, kShaders, true, kClamp, kOpaque, kMeshQuad},
    {"motion vectors", frameImage, kColourOnly, false, kWrap, kAlpha, kLines},
    {"textured shapes", frameImage, kTextureTimesColour, true, kWrapOrClamp, kDrawableBlends,
     kTexturedFan},
    {"waves, untextured shapes, outlines", frameImage, kColourOnly, false, kWrap, kDrawableBlends,
     kDrawables},
    {"darkened centre", frameImage, kColourOnly, false, kWrap, kAlpha, kColourFan},
    {"borders", frameImage, kColourOnly, false, kWrap, kAlpha, kColourFan},
    {"fixed composite with an echo", output, kTextureTimesColour, true, kWrap,
     kFixedCompositeBlends, kTexturedQuad},
    {"fixed composite with gamma", output, kTextureTimesColour, true, kWrap, kFixedCompositeBlends,
     kTexturedQuad},
    {"colour effects", output, kColourOnly, false, kWrap, kColourEffectBlends, kColourQuad},
    {"shader composite", output, kShaders, true, kWrap, kShaderCompositeBlends, kMesh},
};
static_assert(std::size(kDrawStates) == size_t(DrawStep::shaderComposite) + 1);

}  // namespace

BlendFactors blendFactors(DrawBlend blend) { return kBlendFactors[size_t(blend)]; }

void setDrawBlend(RenderContext& context, DrawBlend blend) {
    const BlendFactors f = blendFactors(blend);
    context.setBlend(f.enable, f.src, f.dst);
}

gfx::BlendDesc drawBlendDesc(DrawBlend blend) {
    const BlendFactors f = blendFactors(blend);
    return RenderContext::blendDesc(f.enable, f.src, f.dst);
}

void useFixedShader(RenderContext& context, FixedShader shader) {
    context.setPixelShader(&context.fixedPixelShader(shader));
}

const DrawState& drawState(DrawStep step) { return kDrawStates[size_t(step)]; }

std::span<const DrawState> drawStates() { return kDrawStates; }

}  // namespace vortelle
