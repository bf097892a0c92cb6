// RenderContext: immediate-mode style drawing through one dynamic vertex buffer, the fixed
// shaders and the shared states, on the device layer.
#include "render/render_context.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/constant_table.h"
#include "platform/shader_compiler/shader_compiler.h"
#include "render/fixed_shaders.h"

namespace vortelle {

namespace {

Matrix4 identity() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The alpha equation uses each colour factor's alpha counterpart.
gfx::Blend alphaCounterpart(gfx::Blend b) {
    switch (b) {
        case gfx::Blend::srcColor:
            return gfx::Blend::srcAlpha;
        case gfx::Blend::invSrcColor:
            return gfx::Blend::invSrcAlpha;
        case gfx::Blend::destColor:
            return gfx::Blend::destAlpha;
        case gfx::Blend::invDestColor:
            return gfx::Blend::invDestAlpha;
        default:
            return b;
    }
}

uint32_t vertexCountOf(PrimitiveType type, uint32_t count) {
    switch (type) {
        case PrimitiveType::pointList:
            return count;
        case PrimitiveType::lineList:
            return 2 * count;
        case PrimitiveType::lineStrip:
            return count + 1;
        case PrimitiveType::triangleList:
            return 3 * count;
        case PrimitiveType::triangleStrip:
            return count + 2;
        case PrimitiveType::triangleFan:
            return count + 2;
    }
    return 0;
}

}  // namespace

RenderContext::RenderContext(gfx::Device& device, gfx::Context& context)
    : world(identity()),
      view(identity()),
      projection(identity()),
      device_(device),
      context_(context) {}

RenderContext::~RenderContext() = default;

bool RenderContext::create() {
    bool ok = true;
    auto vs = shader_compiler::compile(
        {.source = fixed_shaders::kVertexShader, .entry = "VS", .profile = "vs_4_0_level_9_1"});
    if (vs.ok) fixedVertexShader_ = device_.makeVertexShader(vs.code);
    ok &= fixedVertexShader_.valid();
    for (uint32_t i = 0; i < kFixedPixelShaderCount; ++i) {
        auto ps = shader_compiler::compile({.source = fixed_shaders::kPixelShaders[i],
                                            .entry = "PS",
                                            .profile = "ps_4_0_level_9_1"});
        if (ps.ok) fixedPixelShaders_[i] = device_.makePixelShader(ps.code);
        ok &= fixedPixelShaders_[i].valid();
    }

    inputLayout_ = device_.makeInputLayout({.elements = vertexLayout()});
    ok &= inputLayout_.valid();

    vertexBuffer_ = device_.makeBuffer({.type = gfx::BufferType::vertex,
                                        .usage = gfx::Usage::dynamic,
                                        .size = kMaxVertices * kVertexBytes});
    ok &= vertexBuffer_.valid();

    std::vector<uint16_t> fan;
    fan.reserve(3 * kMaxFanTriangles);
    for (uint16_t i = 1; i <= kMaxFanTriangles; ++i) {
        fan.insert(fan.end(), {uint16_t(0), i, uint16_t(i + 1)});
    }
    fanIndexBuffer_ = device_.makeBuffer({.type = gfx::BufferType::index,
                                          .usage = gfx::Usage::immutable,
                                          .size = fan.size() * sizeof(uint16_t),
                                          .data = fan.data()});
    ok &= fanIndexBuffer_.valid();

    world = view = projection = identity();
    Matrix4 matrices[3] = {world, view, projection};
    matrixBuffer_ = device_.makeBuffer({.type = gfx::BufferType::constant,
                                        .usage = gfx::Usage::dynamic,
                                        .size = sizeof matrices,
                                        .data = matrices});
    ok &= matrixBuffer_.valid();
    matricesDirty = false;

    const gfx::Filter filters[3] = {gfx::Filter::point, gfx::Filter::linear,
                                    gfx::Filter::anisotropic};
    for (int f = 0; f < 3; ++f) {
        for (int a = 0; a < 2; ++a) {
            gfx::Address address = a == 0 ? gfx::Address::wrap : gfx::Address::clamp;
            samplers_[f * 2 + a] = device_.makeSampler({.filter = filters[f],
                                                        .addressU = address,
                                                        .addressV = address,
                                                        .addressW = address,
                                                        .maxAnisotropy = 16});
            ok &= samplers_[f * 2 + a].valid();
        }
    }
    return ok;
}

void RenderContext::uploadMatrices() {
    void* data = context_.map(matrixBuffer_);
    if (data) {
        std::memcpy(data, &world, sizeof(Matrix4));
        std::memcpy(static_cast<char*>(data) + 64, &view, sizeof(Matrix4));
        std::memcpy(static_cast<char*>(data) + 128, &projection, sizeof(Matrix4));
        context_.unmap(matrixBuffer_);
    }
    matricesDirty = false;
}

void RenderContext::draw(PrimitiveType type, uint32_t count, const void* vertices,
                         uint32_t stride) {
    if (matricesDirty) uploadMatrices();
    uint32_t vertexCount = vertexCountOf(type, count);
    uint32_t uploaded = std::min(vertexCount, kMaxVertices);
    // Strides above the layout's 52 bytes would run past the buffer; upload what fits.
    if (stride > 0) uploaded = std::min<uint32_t>(uploaded, vertexBuffer_.size() / stride);
    size_t bytes = size_t(uploaded) * stride;
    if (vertices && bytes > 0) {
        if (void* data = context_.map(vertexBuffer_)) {
            std::memcpy(data, vertices, bytes);
            context_.unmap(vertexBuffer_, bytes);
        }
    }
    context_.setVertexBuffer(&vertexBuffer_, stride, 0);
    context_.setInputLayout(&inputLayout_);
    if (type == PrimitiveType::triangleFan) {
        // The fan index buffer covers 509 triangles; more would read past it.
        uint32_t triangles = std::min(count, kMaxFanTriangles);
        context_.setIndexBuffer(&fanIndexBuffer_, gfx::IndexType::uint16, 0);
        context_.drawIndexed(gfx::Primitive::triangleList, 3 * triangles, 0, 0);
        return;
    }
    // Vertices past the uploaded ones hold nothing defined, so they are not drawn.
    context_.draw(static_cast<gfx::Primitive>(type), uploaded, 0);
}

std::span<const gfx::VertexElement> RenderContext::vertexLayout() {
    static const gfx::VertexElement kLayout[] = {
        {.semantic = "POSITION", .semanticIndex = 0, .components = 3},
        {.semantic = "COLOR", .semanticIndex = 0, .components = 4},
        {.semantic = "TEXCOORD", .semanticIndex = 0, .components = 4},
        {.semantic = "TEXCOORD", .semanticIndex = 1, .components = 2},
    };
    return kLayout;
}

gfx::BlendDesc RenderContext::blendDesc(bool enable, gfx::Blend srcFactor, gfx::Blend dstFactor) {
    return gfx::BlendDesc{.enable = enable,
                          .srcColor = srcFactor,
                          .dstColor = dstFactor,
                          .colorOp = gfx::BlendOp::add,
                          .srcAlpha = alphaCounterpart(srcFactor),
                          .dstAlpha = alphaCounterpart(dstFactor),
                          .alphaOp = gfx::BlendOp::add,
                          .writeMask = 0x0f};
}

gfx::DepthStencilDesc RenderContext::depthDesc(bool on) {
    return {.depthEnable = on, .depthWrite = on, .depthFunc = gfx::Compare::lessEqual};
}

gfx::SamplerDesc RenderContext::samplerDesc(gfx::Filter filter, gfx::Address address) const {
    int f = filter == gfx::Filter::point         ? 0
            : filter == gfx::Filter::linear      ? 1
            : filter == gfx::Filter::anisotropic ? 2
                                                 : -1;
    int a = address == gfx::Address::wrap ? 0 : address == gfx::Address::clamp ? 1 : -1;
    if (f < 0 || a < 0) return {};
    return samplers_[f * 2 + a].desc();
}

void RenderContext::setBlend(bool enable, gfx::Blend srcFactor, gfx::Blend dstFactor) {
    blend_ = blendDesc(enable, srcFactor, dstFactor);
    context_.setBlend(blend_);
}

void RenderContext::setDepth(bool on) { context_.setDepthStencil(depthDesc(on)); }

void RenderContext::setCullNone() { context_.setRasterizer(cullNoneDesc()); }

void RenderContext::setRenderTarget(const gfx::Texture* texture, const gfx::Texture* depth) {
    const gfx::Texture* depthTarget = depth ? depth : context_.depthTarget();
    if (texture) {
        context_.setRenderTarget(texture, depthTarget, 0);  // viewport follows the texture
    } else {
        gfx::Viewport keep = context_.viewport();
        context_.setRenderTarget(nullptr, depthTarget, 0);
        context_.setViewport(keep);
    }
}

void RenderContext::setSampler(int slot, gfx::Filter filter, gfx::Address address) {
    int f = filter == gfx::Filter::point         ? 0
            : filter == gfx::Filter::linear      ? 1
            : filter == gfx::Filter::anisotropic ? 2
                                                 : -1;
    int a = address == gfx::Address::wrap ? 0 : address == gfx::Address::clamp ? 1 : -1;
    if (f < 0 || a < 0) return;
    context_.setSampler(slot, &samplers_[f * 2 + a]);
}

void RenderContext::setTexture(int slot, const gfx::Texture* texture) {
    context_.setTexture(slot, texture);
}

void RenderContext::setVertexShader(const gfx::VertexShader* shader, ConstantTable* constants) {
    if (constants) {
        constants->commit(context_);
        for (size_t i = 0; i < constants->bufferCount(); ++i) {
            context_.setConstantBuffer(gfx::ShaderStage::vertex, int(i), constants->buffer(i));
        }
    }
    if (shader) {
        context_.setVertexShader(shader);
        return;
    }
    // The fixed shader reads its matrices from slot 0, which another shader's table may
    // have taken since.
    context_.setVertexShader(&fixedVertexShader_);
    context_.setConstantBuffer(gfx::ShaderStage::vertex, 0, &matrixBuffer_);
}

void RenderContext::setPixelShader(const gfx::PixelShader* shader, ConstantTable* constants) {
    if (constants) {
        constants->commit(context_);
        for (size_t i = 0; i < constants->bufferCount(); ++i) {
            context_.setConstantBuffer(gfx::ShaderStage::pixel, int(i), constants->buffer(i));
        }
    }
    context_.setPixelShader(
        shader ? shader : &fixedPixelShaders_[fixedPixelShaderIndex % kFixedPixelShaderCount]);
}

void RenderContext::resetState() {
    setDepth(true);
    setCullNone();
    setTexture(0, nullptr);
    setTexture(1, nullptr);
    setSampler(0, gfx::Filter::point, gfx::Address::wrap);
    setSampler(1, gfx::Filter::point, gfx::Address::wrap);
    setBlend(false, gfx::Blend::one, gfx::Blend::zero);
    setVertexShader(nullptr, nullptr);
    fixedPixelShaderIndex = 1;
    setPixelShader(nullptr, nullptr);
    world = view = identity();
    projection = identity();
    projection.m[1][1] = -1.0f;
    matricesDirty = true;
}

}  // namespace vortelle
