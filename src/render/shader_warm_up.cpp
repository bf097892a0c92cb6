// Warm-up descriptions of preset shader draws.
#include "render/shader_warm_up.h"

#include <span>

#include "render/fixed_state_warm_up.h"
#include "render/frame_passes.h"

namespace vortelle {

namespace {

// Notes what the bindings would bind instead of binding it.
class RecordingBinder final : public ShaderResourceBinder {
  public:
    // Keeps references only, so the context and the description must outlive the binder; every
    // recorded binding lands directly in the caller's description.
    RecordingBinder(const RenderContext& context, gfx::WarmUpDesc& desc)
        : context_(context), desc_(desc) {}
    void setTexture(int slot, const gfx::Texture* texture) override {
        if (slot < 0 || slot >= gfx::WarmUpDesc::kSlots) return;
        // A texture that is not valid counts the same as null: the slot is emptied, which also
        // drops what an earlier binding recorded there.
        if (!texture || !texture->valid()) {
            desc_.textures[slot].reset();
            return;
        }
        // Copies the type, format and size rather than the pointer, so the description does not
        // depend on the texture living on.
        desc_.textures[slot] = gfx::WarmUpTexture{.type = texture->type(),
                                                  .format = texture->format(),
                                                  .width = texture->width(),
                                                  .height = texture->height(),
                                                  .depth = texture->depth(),
                                                  .mipLevels = texture->mipLevels()};
    }
    void setSampler(int slot, gfx::Filter filter, gfx::Address address) override {
        if (slot < 0 || slot >= gfx::WarmUpDesc::kSlots) return;
        desc_.samplers[slot] = context_.samplerDesc(filter, address);
    }

  private:
    const RenderContext& context_;
    gfx::WarmUpDesc& desc_;
};

// The drawing states of a preset shader of kind's step.
const DrawState& presetShaderState(ShaderKind kind) {
    return drawState(kind == ShaderKind::warp ? DrawStep::shaderWarp : DrawStep::shaderComposite);
}

}  // namespace

std::vector<gfx::WarmUpDesc> presetShaderWarmUps(RenderContext& context,
                                                 const DeviceResources& resources, ShaderKind kind,
                                                 const ShaderRecord& shader) {
    if (!shader.pixelShader || !shader.table) return {};
    const bool warp = kind == ShaderKind::warp;
    const gfx::Context& gl = context.context();
    gfx::WarmUpDesc desc;
    const gfx::Texture* target = warp ? &resources.frameTextures[1] : gl.renderTarget();
    desc.colorFormat = target && target->valid() ? target->format() : gfx::Format::rgba8;
    // The depth target stays bound through the frame's passes.
    desc.depthTarget = gl.depthTarget() != nullptr;
    desc.blends.clear();
    for (DrawBlend blend : presetShaderState(kind).blends) {
        desc.blends.push_back(drawBlendDesc(blend));
    }
    desc.depth = RenderContext::depthDesc(false);
    desc.rasterizer = RenderContext::cullNoneDesc();
    desc.primitive = gfx::Primitive::triangleList;
    const std::span<const gfx::VertexElement> layout = RenderContext::vertexLayout();
    desc.layout.assign(layout.begin(), layout.end());
    desc.stride = RenderContext::kVertexBytes;
    // The passes leave samplers 0 and 1 linear-wrap behind, and the fixed passes
    // before them bind the same; the bindings below replace what they choose.
    desc.samplers[0] = desc.samplers[1] =
        context.samplerDesc(gfx::Filter::linear, gfx::Address::wrap);

    ShaderFrameValues values;
    values.mainTexture = &resources.frameTextures[0];
    RecordingBinder binder(context, desc);
    int blurLevel = 0;
    applyShaderParams(shader.params, *shader.table, values, binder, blurLevel);
    return {desc};
}

int primePresetShader(RenderContext& context, const DeviceResources& resources, ShaderKind kind,
                      const ShaderRecord& shader) {
    const bool warp = kind == ShaderKind::warp;
    const ShaderRecord& vs = warp ? resources.engineShaders.warpVs : resources.engineShaders.compVs;
    if (!shader.pixelShader || !shader.table || !vs.vertexShader || !vs.table) return 0;
    gfx::Context& gl = context.context();
    const gfx::Texture* boundTarget = gl.renderTarget();
    const gfx::Texture* boundDepth = gl.depthTarget();
    const gfx::Viewport boundViewport = gl.viewport();

    context.resetState();
    context.setCullNone();
    context.setDepth(false);
    if (warp) context.setRenderTarget(&resources.frameTextures[1]);
    // As the passes draw it: the passes before leave samplers 0 and 1 linear-wrap, and
    // the shader's bindings replace what they choose.
    context.setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
    context.setSampler(1, gfx::Filter::linear, gfx::Address::wrap);
    ShaderFrameValues values;
    values.mainTexture = &resources.frameTextures[0];
    int blurLevel = 0;
    applyShaderParams(shader.params, *shader.table, values, context, blurLevel);
    context.setVertexShader(vs.vertexShader.get(), vs.table.get());
    context.setPixelShader(shader.pixelShader.get(), shader.table.get());
    int draws = 0;
    const DrawState& state = presetShaderState(kind);
    for (DrawBlend blend : state.blends) {
        setDrawBlend(context, blend);
        for (const DrawGeometry& g : state.geometry) {
            drawOutOfSight(context, g.primitive, g.stride);
            ++draws;
        }
    }
    resetAfterShaderPass(context);
    context.resetState();
    gl.setRenderTarget(boundTarget, boundDepth);
    gl.setViewport(boundViewport);
    return draws;
}

}  // namespace vortelle
