// The context on Direct3D 11: the bound-state record applied to the immediate context at
// each draw, the cached state and input-layout objects, map-discard, texture updates,
// clears and read-back through staging textures.
#include <algorithm>
#include <cstring>

#include "platform/gfx/d3d11/d3d11_internal.h"

namespace vortelle::gfx {

using detail::ComPtr;
using detail::Core;

namespace detail {

namespace {

template <typename Desc>
std::string keyOf(const Desc& desc) {
    return std::string(reinterpret_cast<const char*>(&desc), sizeof desc);
}

DXGI_FORMAT floatFormat(int components) {
    switch (components) {
        case 1:
            return DXGI_FORMAT_R32_FLOAT;
        case 2:
            return DXGI_FORMAT_R32G32_FLOAT;
        case 3:
            return DXGI_FORMAT_R32G32B32_FLOAT;
        default:
            return DXGI_FORMAT_R32G32B32A32_FLOAT;
    }
}

}  // namespace

ID3D11RenderTargetView* targetView(Core& core, const Texture& texture, int mip) {
    auto it = core.textures.find(texture.glName());
    if (it == core.textures.end() || mip < 0 || size_t(mip) >= it->second.targets.size()) {
        return nullptr;
    }
    ComPtr<ID3D11RenderTargetView>& view = it->second.targets[size_t(mip)];
    if (!view) {
        D3D11_RENDER_TARGET_VIEW_DESC d = {};
        d.Format = d3dFormat(texture.format()).format;
        d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        d.Texture2D.MipSlice = UINT(mip);
        const HRESULT hr =
            core.device->CreateRenderTargetView(it->second.resource.Get(), &d, &view);
        if (FAILED(hr)) core.failCall(hr);
    }
    return view.Get();
}

ID3D11InputLayout* inputLayoutFor(Core& core, uint32_t layout,
                                  const std::vector<VertexElement>& layoutElements,
                                  const ShaderObject& vs) {
    const auto key = std::make_pair(layout, &vs);
    auto found = core.inputLayouts.find(key);
    if (found != core.inputLayouts.end()) return found->second.Get();
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
    for (const VertexElement& e : layoutElements) {
        elements.push_back({e.semantic, UINT(e.semanticIndex), floatFormat(e.components), 0,
                            UINT(e.offset), D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    ComPtr<ID3D11InputLayout> made;
    const HRESULT hr =
        core.device->CreateInputLayout(elements.data(), UINT(elements.size()),
                                       vs.code.bytecode.data(), vs.code.bytecode.size(), &made);
    if (FAILED(hr)) {
        // A layout that lacks an input of the shader: the draw is skipped.
        core.failCall(hr);
        return nullptr;
    }
    ++core.liveObjects;
    return (core.inputLayouts[key] = std::move(made)).Get();
}

ID3D11BlendState* blendState(Core& core, const BlendDesc& desc) {
    D3D11_BLEND_DESC d;
    std::memset(&d, 0, sizeof d);
    D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
    t.BlendEnable = desc.enable;
    t.SrcBlend = D3D11_BLEND(desc.srcColor);
    t.DestBlend = D3D11_BLEND(desc.dstColor);
    t.BlendOp = D3D11_BLEND_OP(desc.colorOp);
    t.SrcBlendAlpha = D3D11_BLEND(desc.srcAlpha);
    t.DestBlendAlpha = D3D11_BLEND(desc.dstAlpha);
    t.BlendOpAlpha = D3D11_BLEND_OP(desc.alphaOp);
    t.RenderTargetWriteMask = desc.writeMask;
    ComPtr<ID3D11BlendState>& state = core.blendStates[keyOf(d)];
    if (!state) {
        const HRESULT hr = core.device->CreateBlendState(&d, &state);
        if (FAILED(hr)) core.failCall(hr);
    }
    return state.Get();
}

ID3D11DepthStencilState* depthState(Core& core, const DepthStencilDesc& desc) {
    D3D11_DEPTH_STENCIL_DESC d;
    std::memset(&d, 0, sizeof d);
    d.DepthEnable = desc.depthEnable;
    d.DepthWriteMask = desc.depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = D3D11_COMPARISON_FUNC(desc.depthFunc);
    ComPtr<ID3D11DepthStencilState>& state = core.depthStates[keyOf(d)];
    if (!state) {
        const HRESULT hr = core.device->CreateDepthStencilState(&d, &state);
        if (FAILED(hr)) core.failCall(hr);
    }
    return state.Get();
}

ID3D11RasterizerState* rasterizerState(Core& core, const RasterizerDesc& desc) {
    D3D11_RASTERIZER_DESC d;
    std::memset(&d, 0, sizeof d);
    d.FillMode = D3D11_FILL_MODE(desc.fill);
    d.CullMode = D3D11_CULL_MODE(desc.cull);
    d.FrontCounterClockwise = desc.frontCounterClockwise;
    d.DepthClipEnable = TRUE;
    d.ScissorEnable = desc.scissorEnable;
    ComPtr<ID3D11RasterizerState>& state = core.rasterizerStates[keyOf(d)];
    if (!state) {
        const HRESULT hr = core.device->CreateRasterizerState(&d, &state);
        if (FAILED(hr)) core.failCall(hr);
    }
    return state.Get();
}

ID3D11SamplerState* samplerState(Core& core, const SamplerDesc& desc, HRESULT* hr) {
    D3D11_SAMPLER_DESC d;
    std::memset(&d, 0, sizeof d);
    d.Filter = D3D11_FILTER(desc.filter);
    d.AddressU = D3D11_TEXTURE_ADDRESS_MODE(desc.addressU);
    d.AddressV = D3D11_TEXTURE_ADDRESS_MODE(desc.addressV);
    d.AddressW = D3D11_TEXTURE_ADDRESS_MODE(desc.addressW);
    d.MipLODBias = desc.mipLodBias;
    const bool anisotropic = (uint32_t(desc.filter) & 0x40) != 0;
    d.MaxAnisotropy = UINT(desc.maxAnisotropy > 0 ? desc.maxAnisotropy : anisotropic ? 16 : 1);
    d.ComparisonFunc = D3D11_COMPARISON_NEVER;
    std::memcpy(d.BorderColor, desc.borderColor, sizeof d.BorderColor);
    d.MinLOD = desc.minLod;
    d.MaxLOD = desc.maxLod;
    ComPtr<ID3D11SamplerState>& state = core.samplerStates[keyOf(d)];
    if (!state) {
        *hr = core.device->CreateSamplerState(&d, &state);
        if (FAILED(*hr)) {
            core.samplerStates.erase(keyOf(d));
            return nullptr;
        }
    }
    return state.Get();
}

ComPtr<ID3D11Texture2D> stagingCopy(Core& core, const Texture& texture) {
    auto it = core.textures.find(texture.glName());
    if (it == core.textures.end() || texture.type() != TextureType::texture2d ||
        isCompressed(texture.format()) || texture.format() == Format::depth24Stencil8) {
        return nullptr;
    }
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = UINT(texture.width()), d.Height = UINT(texture.height());
    d.MipLevels = 1, d.ArraySize = 1;
    d.Format = d3dFormat(texture.format()).format;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_STAGING;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    const HRESULT hr = core.device->CreateTexture2D(&d, nullptr, &staging);
    if (FAILED(hr)) {
        core.failCall(hr);
        return nullptr;
    }
    core.context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, it->second.resource.Get(), 0,
                                        nullptr);
    return staging;
}

bool readStaging(Core& core, ID3D11Texture2D* staging, Format from, Format to, int width,
                 int height, void* out) {
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT hr = core.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) {
        core.failCall(hr);
        return false;
    }
    const bool floats = from == Format::rgba32f;
    const size_t values = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row =
            static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        if (to == Format::rgba32f) {
            float* dst = static_cast<float*>(out) + size_t(y) * values;
            if (floats) {
                std::memcpy(dst, row, values * sizeof(float));
            } else {
                for (size_t i = 0; i < values; ++i) dst[i] = float(row[i]) / 255.0f;
            }
        } else {
            uint8_t* dst = static_cast<uint8_t*>(out) + size_t(y) * values;
            if (floats) {
                // Clamped and rounded to nearest as the GL form's conversion does; in
                // doubles, where v * 255 + 0.5 is exact, so this equals lround, which
                // made a byte read five times a float read at 1280 x 720 under Wine.
                const float* src = reinterpret_cast<const float*>(row);
                for (size_t i = 0; i < values; ++i) {
                    // A NaN fails the comparison and reads as 0.
                    const double v = src[i] > 0 ? std::min(double(src[i]), 1.0) : 0.0;
                    dst[i] = uint8_t(v * 255.0 + 0.5);
                }
            } else {
                std::memcpy(dst, row, values);
            }
        }
    }
    core.context->Unmap(staging, 0);
    return true;
}

}  // namespace detail

namespace {

// Binds the bound targets on the immediate context: at each change and each draw, so that
// state a host or ClearState() took away is put back.
void applyTargets(Core& c) {
    if (!c.context) return;
    const detail::Bound& b = c.bound;
    ID3D11RenderTargetView* target =
        b.color ? detail::targetView(c, *b.color, b.colorMip) : nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    if (b.depthTarget) {
        auto it = c.textures.find(b.depthTarget->glName());
        if (it != c.textures.end()) depthView = it->second.depth.Get();
    }
    // A texture about to be drawn into is taken off the texture slots first, as the
    // platform would refuse the target while it is still bound as an input.
    ID3D11ShaderResourceView* none[Context::kTextureSlots] = {};
    c.context->PSSetShaderResources(0, Context::kTextureSlots, none);
    c.context->OMSetRenderTargets(target ? 1 : 0, target ? &target : nullptr, depthView);
}

}  // namespace

void Context::setRenderTarget(const Texture* color, const Texture* depth, int mip) {
    Core& c = *core_;
    c.bound.color = color && color->valid() ? color : nullptr;
    c.bound.depthTarget = depth && depth->valid() ? depth : nullptr;
    c.bound.colorMip = mip;
    Viewport v;
    if (c.bound.color) {
        v.width = float(std::max(1, color->width() >> mip));
        v.height = float(std::max(1, color->height() >> mip));
    } else if (c.bound.depthTarget) {
        v.width = float(depth->width());
        v.height = float(depth->height());
    }
    c.bound.viewport = v;
    applyTargets(c);
}

const Texture* Context::renderTarget() const { return core_->bound.color; }
const Texture* Context::depthTarget() const { return core_->bound.depthTarget; }
void Context::setViewport(const Viewport& viewport) { core_->bound.viewport = viewport; }
Viewport Context::viewport() const { return core_->bound.viewport; }

void Context::clearRenderTarget(const float rgba[4]) {
    Core& c = *core_;
    if (!c.context || !c.bound.color) return;
    ID3D11RenderTargetView* view = detail::targetView(c, *c.bound.color, c.bound.colorMip);
    if (view) c.context->ClearRenderTargetView(view, rgba);
}

void Context::clearDepth(float depth) {
    Core& c = *core_;
    if (!c.context || !c.bound.depthTarget) return;
    auto it = c.textures.find(c.bound.depthTarget->glName());
    if (it != c.textures.end() && it->second.depth) {
        c.context->ClearDepthStencilView(it->second.depth.Get(),
                                         D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, depth, 0);
    }
}

void Context::setTexture(int slot, const Texture* texture) {
    if (slot < 0 || slot >= kTextureSlots) return;
    core_->bound.textures[slot] = texture && texture->valid() ? texture->glName() : 0;
}

void Context::setSampler(int slot, const Sampler* sampler) {
    if (slot < 0 || slot >= kSamplerSlots) return;
    core_->bound.samplers[slot] = sampler && sampler->valid() ? sampler->name_ : 0;
}

void Context::setConstantBuffer(ShaderStage stage, int slot, const Buffer* buffer) {
    if (slot < 0 || slot >= kConstantSlots) return;
    core_->bound.constants[int(stage)][slot] =
        buffer && buffer->valid() && buffer->type() == BufferType::constant ? buffer->name_ : 0;
}

void Context::setVertexBuffer(const Buffer* buffer, uint32_t stride, uint32_t offset) {
    core_->bound.vertexBuffer = buffer && buffer->valid() ? buffer->name_ : 0;
    core_->bound.stride = stride;
    core_->bound.vertexOffset = offset;
}

void Context::setIndexBuffer(const Buffer* buffer, IndexType type, uint32_t offset) {
    core_->bound.indexBuffer = buffer && buffer->valid() ? buffer->name_ : 0;
    core_->bound.indexType = type;
    core_->bound.indexOffset = offset;
}

void Context::setInputLayout(const InputLayout* layout) {
    core_->bound.layout = layout && layout->valid() ? layout : nullptr;
}
void Context::setVertexShader(const VertexShader* shader) {
    core_->bound.vs = shader ? shader->object_.get() : nullptr;
}
void Context::setPixelShader(const PixelShader* shader) {
    core_->bound.ps = shader ? shader->object_.get() : nullptr;
}
void Context::setBlend(const BlendDesc& blend) { core_->bound.blend = blend; }
void Context::setDepthStencil(const DepthStencilDesc& depth) { core_->bound.depth = depth; }
void Context::setRasterizer(const RasterizerDesc& rasterizer) {
    core_->bound.rasterizer = rasterizer;
}

void* Context::map(Buffer& buffer) {
    Core& c = *core_;
    if (!buffer.valid() || buffer.usage() != Usage::dynamic || buffer.mapped_ || !c.context) {
        return nullptr;
    }
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT hr =
        c.context->Map(c.buffers[buffer.name_].Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) {
        c.failCall(hr);
        return nullptr;
    }
    buffer.mapped_ = true;
    return mapped.pData;
}

void Context::unmap(Buffer& buffer) { unmap(buffer, buffer.size()); }

// The whole buffer was discarded at map(): bytes past bytesWritten are undefined anyway.
void Context::unmap(Buffer& buffer, size_t) {
    if (!buffer.valid() || !buffer.mapped_) return;
    core_->context->Unmap(core_->buffers[buffer.name_].Get(), 0);
    buffer.mapped_ = false;
}

// Dynamic textures are written through a CPU copy of tight rows and sent whole at unmap:
// the platform's mapped rows have a pitch of their own, and the layer promises tight ones.
MappedTexture Context::mapTexture(Texture& texture) {
    if (!texture.valid() || !texture.dynamic_ || isCompressed(texture.format_) ||
        texture.mipLevels_ < 1) {
        return {};
    }
    const uint32_t row = uint32_t(texture.width_) * uint32_t(bitsPerTexel(texture.format_) / 8);
    texture.staging_.resize(size_t(row) * texture.height_ * texture.depth_);
    return {texture.staging_.data(), row, row * uint32_t(texture.height_)};
}

void Context::unmapTexture(Texture& texture) {
    if (!texture.valid() || texture.staging_.empty()) return;
    updateTexture(texture, 0, texture.staging_.data());
}

bool Context::updateTexture(Texture& texture, int mip, const void* data, uint32_t rowPitch) {
    Core& c = *core_;
    auto it = c.textures.find(texture.name_);
    if (it == c.textures.end() || !data || mip < 0 || mip >= texture.mipLevels_ ||
        texture.format_ == Format::depth24Stencil8) {
        return false;
    }
    const uint32_t w = uint32_t(std::max(1, texture.width_ >> mip));
    const uint32_t h = uint32_t(std::max(1, texture.height_ >> mip));
    const uint32_t d =
        texture.type_ == TextureType::texture3d ? uint32_t(std::max(1, texture.depth_ >> mip)) : 1;
    const uint32_t tight = uint32_t(levelBytes(texture.format_, w, 1, 1));
    const uint32_t pitch = rowPitch ? rowPitch : tight;
    const uint32_t rows = isCompressed(texture.format_) ? (h + 3) / 4 : h;
    const uint32_t slice = pitch * rows;
    std::vector<uint8_t> swapped;
    if (texture.format_ == Format::bgra8) {
        swapped = std::vector<uint8_t>(size_t(slice) * d);
        for (size_t r = 0; r < size_t(rows) * d; ++r) {
            const uint8_t* src = static_cast<const uint8_t*>(data) + r * pitch;
            uint8_t* dst = swapped.data() + r * pitch;
            std::memcpy(dst, src, tight);
            for (uint32_t i = 0; i + 3 < tight; i += 4) std::swap(dst[i], dst[i + 2]);
        }
        data = swapped.data();
    }
    c.context->UpdateSubresource(it->second.resource.Get(), UINT(mip), nullptr, data, pitch, slice);
    return true;
}

bool Context::prepareDraw() {
    Core& c = *core_;
    const detail::Bound& b = c.bound;
    if (!c.context || !b.vs || !b.ps) return false;
    if (!c.hostMode && !b.color && !b.depthTarget) return false;
    ID3D11DeviceContext* dc = c.context.Get();
    if (!c.hostMode) applyTargets(c);
    ID3D11InputLayout* layout = nullptr;
    if (b.layout) {
        layout = detail::inputLayoutFor(c, b.layout->vao_, b.layout->elements_, *b.vs);
        if (!layout) return false;
    }
    dc->IASetInputLayout(layout);
    ID3D11Buffer* vertices = b.vertexBuffer ? c.buffers[b.vertexBuffer].Get() : nullptr;
    dc->IASetVertexBuffers(0, 1, &vertices, &b.stride, &b.vertexOffset);
    dc->VSSetShader(b.vs->vertex.Get(), nullptr, 0);
    dc->PSSetShader(b.ps->pixel.Get(), nullptr, 0);
    ID3D11ShaderResourceView* views[kTextureSlots] = {};
    ID3D11SamplerState* samplers[kSamplerSlots] = {};
    for (int i = 0; i < kTextureSlots; ++i) {
        auto it = b.textures[i] ? c.textures.find(b.textures[i]) : c.textures.end();
        if (it != c.textures.end()) views[i] = it->second.view.Get();
        if (b.samplers[i]) samplers[i] = c.samplers[b.samplers[i]].Get();
    }
    dc->PSSetShaderResources(0, kTextureSlots, views);
    dc->PSSetSamplers(0, kSamplerSlots, samplers);
    for (int stage = 0; stage < 2; ++stage) {
        ID3D11Buffer* constants[kConstantSlots] = {};
        for (int i = 0; i < kConstantSlots; ++i) {
            if (b.constants[stage][i]) constants[i] = c.buffers[b.constants[stage][i]].Get();
        }
        if (stage == 0) {
            dc->VSSetConstantBuffers(0, kConstantSlots, constants);
        } else {
            dc->PSSetConstantBuffers(0, kConstantSlots, constants);
        }
    }
    // In a host's context its target, viewport and fixed-function states are the host's.
    if (c.hostMode) return true;
    dc->OMSetBlendState(detail::blendState(c, b.blend), b.blend.blendFactor, 0xffffffff);
    dc->OMSetDepthStencilState(detail::depthState(c, b.depth), 0);
    dc->RSSetState(detail::rasterizerState(c, b.rasterizer));
    const D3D11_VIEWPORT viewport = {b.viewport.x,      b.viewport.y,        b.viewport.width,
                                     b.viewport.height, b.viewport.minDepth, b.viewport.maxDepth};
    dc->RSSetViewports(1, &viewport);
    // A scissor test keeps the viewport's rectangle, as the GL form's does.
    const D3D11_RECT scissor = {LONG(b.viewport.x), LONG(b.viewport.y),
                                LONG(b.viewport.x + b.viewport.width),
                                LONG(b.viewport.y + b.viewport.height)};
    dc->RSSetScissorRects(1, &scissor);
    return true;
}

void Context::draw(Primitive primitive, uint32_t vertexCount, uint32_t firstVertex) {
    if (vertexCount == 0 || !prepareDraw()) return;
    core_->context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(primitive));
    core_->context->Draw(vertexCount, firstVertex);
}

void Context::drawIndexed(Primitive primitive, uint32_t indexCount, uint32_t firstIndex,
                          int32_t baseVertex) {
    Core& c = *core_;
    if (indexCount == 0 || !c.bound.indexBuffer || !prepareDraw()) return;
    c.context->IASetIndexBuffer(
        c.buffers[c.bound.indexBuffer].Get(),
        c.bound.indexType == IndexType::uint16 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT,
        c.bound.indexOffset);
    c.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(primitive));
    c.context->DrawIndexed(indexCount, firstIndex, baseVertex);
}

std::vector<uint8_t> Context::readRgba8(const Texture& texture) {
    std::vector<uint8_t> pixels;
    ComPtr<ID3D11Texture2D> staging = detail::stagingCopy(*core_, texture);
    if (!staging) return pixels;
    pixels.resize(size_t(texture.width()) * texture.height() * 4);
    if (!detail::readStaging(*core_, staging.Get(), texture.format(), Format::rgba8,
                             texture.width(), texture.height(), pixels.data())) {
        pixels.clear();
    }
    return pixels;
}

std::vector<float> Context::readRgba32f(const Texture& texture) {
    std::vector<float> pixels;
    ComPtr<ID3D11Texture2D> staging = detail::stagingCopy(*core_, texture);
    if (!staging) return pixels;
    pixels.resize(size_t(texture.width()) * texture.height() * 4);
    if (!detail::readStaging(*core_, staging.Get(), texture.format(), Format::rgba32f,
                             texture.width(), texture.height(), pixels.data())) {
        pixels.clear();
    }
    return pixels;
}

// A shareable texture that goes out through a copy channel is published here, whole.
void Context::flush() {
    if (!core_->context) return;
    detail::publishChannels(*core_);
    core_->context->Flush();
}

void Context::finish() {
    Core& c = *core_;
    if (!c.context) return;
    detail::publishChannels(c);
    D3D11_QUERY_DESC d = {D3D11_QUERY_EVENT, 0};
    ComPtr<ID3D11Query> done;
    if (FAILED(c.device->CreateQuery(&d, &done))) {
        c.context->Flush();
        return;
    }
    c.context->End(done.Get());
    BOOL finished = FALSE;
    while (c.context->GetData(done.Get(), &finished, sizeof finished, 0) == S_FALSE) {
    }
}

// The first failed call's HRESULT since the last read (0 when none): the platform has
// no error flags, so what the layer saw fail stands in for them.
uint32_t Context::takeError() {
    const HRESULT hr = std::exchange(core_->firstError, S_OK);
    return uint32_t(hr);
}

// Every state is set again at each draw from the bound record: there is no cache to forget.
void Context::resetStateCache() {}

// In a host's context only what is bound here is forgotten: endHost() puts the host's
// own state back, and the rest of the host's state is not the layer's to clear.
void Context::clearState() {
    core_->bound = {};
    if (core_->context && !core_->hostMode) core_->context->ClearState();
}

}  // namespace vortelle::gfx
