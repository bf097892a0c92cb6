// The device on Direct3D 11: the device and its immediate context as the render thread
// makes them (hardware driver, the default feature levels), the format table, creation of
// textures with their views, samplers, buffers, input layouts and shaders from the
// platform compiler's DXBC, the RAII owners that release them, and the object count.
#include <dxgi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/d3d11/d3d11_internal.h"

namespace vortelle::gfx {

namespace {

thread_local int shaderCompiles = 0;

// In the order of Format. B8G8R8A8 data is swizzled into an RGBA8 texture on upload, as on
// the GL form, so every 8-bit texture reads back as R, G, B, A.
constexpr detail::D3dFormat kFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 0},      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 0},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, 0}, {DXGI_FORMAT_BC1_UNORM, 0, 8},
    {DXGI_FORMAT_BC2_UNORM, 0, 16},          {DXGI_FORMAT_BC3_UNORM, 0, 16},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 0},
};

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

const char* levelName(D3D_FEATURE_LEVEL level) {
    switch (level) {
        case D3D_FEATURE_LEVEL_11_1:
            return "11_1";
        case D3D_FEATURE_LEVEL_11_0:
            return "11_0";
        case D3D_FEATURE_LEVEL_10_1:
            return "10_1";
        case D3D_FEATURE_LEVEL_10_0:
            return "10_0";
        default:
            return "9_x";
    }
}

}  // namespace

namespace detail {

D3dFormat d3dFormat(Format format) {
    const size_t index = static_cast<size_t>(format);
    return kFormats[index < std::size(kFormats) ? index : 0];
}

std::string hresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

void Core::forgetTexture(const Texture* texture, uint32_t name) {
    for (uint32_t& t : bound.textures) {
        if (t == name) t = 0;
    }
    if (bound.color == texture) bound.color = nullptr;
    if (bound.depthTarget == texture) bound.depthTarget = nullptr;
    auto it = textures.find(name);
    if (it == textures.end()) return;
    // No one opens a channel whose producer is gone; those who have keep its last frame.
    if (it->second.channelHandle) {
        unregisterChannel(it->second.channelHandle);
        std::erase(channelProducers, name);
    }
    textures.erase(it);
}

void Core::forgetBuffer(uint32_t name) {
    for (auto& stage : bound.constants) {
        for (uint32_t& b : stage) {
            if (b == name) b = 0;
        }
    }
    if (bound.vertexBuffer == name) bound.vertexBuffer = 0;
    if (bound.indexBuffer == name) bound.indexBuffer = 0;
    buffers.erase(name);
}

void Core::forgetSampler(uint32_t name) {
    for (uint32_t& s : bound.samplers) {
        if (s == name) s = 0;
    }
    samplers.erase(name);
}

void Core::forgetShader(ShaderObject* shader) {
    if (bound.vs == shader) bound.vs = nullptr;
    if (bound.ps == shader) bound.ps = nullptr;
    for (auto it = inputLayouts.begin(); it != inputLayouts.end();) {
        if (it->first.second == shader) {
            --liveObjects;
            it = inputLayouts.erase(it);
        } else {
            ++it;
        }
    }
}

void Core::forgetLayout(const InputLayout* layout, uint32_t name) {
    if (bound.layout == layout) bound.layout = nullptr;
    for (auto it = inputLayouts.begin(); it != inputLayouts.end();) {
        if (it->first.first == name) {
            --liveObjects;
            it = inputLayouts.erase(it);
        } else {
            ++it;
        }
    }
}

ShaderObject::~ShaderObject() {
    if (!core) return;
    core->forgetShader(this);
    if (vertex || pixel) --core->liveObjects;
}

}  // namespace detail

using detail::ComPtr;
using detail::Core;
using detail::d3dFormat;
using detail::hresultText;

int bitsPerTexel(Format format) {
    const detail::D3dFormat f = d3dFormat(format);
    return f.blockBytes ? f.blockBytes * 8 / 16 : f.bytesPerTexel * 8;
}

bool isCompressed(Format format) { return d3dFormat(format).blockBytes != 0; }

uint64_t levelBytes(Format format, uint32_t width, uint32_t height, uint32_t depth) {
    const detail::D3dFormat f = d3dFormat(format);
    if (f.blockBytes == 0) return uint64_t(width) * height * depth * uint64_t(f.bytesPerTexel);
    const uint64_t blocks =
        uint64_t((std::max(width, 1u) + 3) / 4) * ((std::max(height, 1u) + 3) / 4);
    return blocks * uint64_t(f.blockBytes) * depth;
}

int shaderCompilesOnThisThread() { return shaderCompiles; }

// ---------------------------------------------------------------------------------------
// RAII owners.

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this == &other) return *this;
    reset();
    moveCommonFrom(other);
    return *this;
}

void Texture::reset() {
    if (core_ && name_) {
        core_->forgetTexture(this, name_);
        --core_->liveObjects;
    }
    name_ = 0;
    shared_ = {};
    shareKind_ = ShareKind::none;
    staging_.clear();
    core_.reset();
}

void Sampler::reset() {
    if (core_ && name_) {
        core_->forgetSampler(name_);
        --core_->liveObjects;
    }
    name_ = 0;
    core_.reset();
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this == &other) return *this;
    reset();
    core_ = std::move(other.core_);
    name_ = std::exchange(other.name_, 0);
    type_ = other.type_;
    usage_ = other.usage_;
    size_ = other.size_;
    mapped_ = std::exchange(other.mapped_, false);
    return *this;
}
void Buffer::reset() {
    if (core_ && name_) {
        if (mapped_) core_->context->Unmap(core_->buffers[name_].Get(), 0);
        core_->forgetBuffer(name_);
        --core_->liveObjects;
    }
    name_ = 0;
    mapped_ = false;
    core_.reset();
}

void InputLayout::reset() {
    if (core_ && vao_) {
        core_->forgetLayout(this, vao_);
        --core_->liveObjects;
    }
    vao_ = 0;
    core_.reset();
}

// ---------------------------------------------------------------------------------------
// Device.

Device::Device(const DeviceDesc& desc) : core_(std::make_shared<Core>()), context_(core_.get()) {
    Core& core = *core_;
    if (desc.shareWith) {
        // Creation on a Direct3D 11 device is free-threaded, so a worker makes its objects
        // on the render device itself; its context is a deferred one that nothing runs.
        const Core& share = *desc.shareWith->core_;
        if (!share.device) {
            core.fail("the device to share with is not valid");
            return;
        }
        const HRESULT hr = share.device->CreateDeferredContext(0, &core.context);
        if (FAILED(hr)) {
            core.fail("no deferred context (" + hresultText(hr) + ")");
            return;
        }
        core.device = share.device;
        core.shareRoot = share.shareRoot;
        core.description = share.description;
    } else {
        D3D_FEATURE_LEVEL level = {};
        const HRESULT hr =
            D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, &core.device, &level, &core.context);
        if (FAILED(hr) || !core.device || !core.context) {
            core.fail("no Direct3D 11 device (" + hresultText(hr) + "): is there a display?");
            core.device.Reset();
            core.context.Reset();
            return;
        }
        if (level < D3D_FEATURE_LEVEL_10_0) {
            core.fail(std::string("Direct3D feature level ") + levelName(level) +
                      " is below the 10_0 the engine needs");
            core.device.Reset();
            core.context.Reset();
            return;
        }
        std::string renderer = "Direct3D 11 device";
        ComPtr<IDXGIDevice> dxgi;
        ComPtr<IDXGIAdapter> adapter;
        DXGI_ADAPTER_DESC adapterDesc = {};
        if (SUCCEEDED(core.device.As(&dxgi)) && SUCCEEDED(dxgi->GetAdapter(&adapter)) &&
            SUCCEEDED(adapter->GetDesc(&adapterDesc))) {
            renderer = narrow(adapterDesc.Description);
        }
        core.description.renderer = renderer + ", feature level " + levelName(level);
        // The driver compiles a shader once, at creation, for every context: none of the
        // workarounds for per-context code generation is needed.
        core.description.traits = {};
    }
    if (desc.traits) core.description.traits = *desc.traits;
}

// The host's device and immediate context, with references of the layer's own. Objects
// are made on the host's device; draws belong between beginHost() and endHost().
Device::Device(const NativeContext& borrowed)
    : core_(std::make_shared<Core>()), context_(core_.get()) {
    Core& core = *core_;
    if (!borrowed.display) {
        core.fail("no host device to borrow (the native context has no ID3D11Device)");
        return;
    }
    core.device = static_cast<ID3D11Device*>(borrowed.display);
    if (borrowed.context) {
        core.context = static_cast<ID3D11DeviceContext*>(borrowed.context);
    } else {
        core.device->GetImmediateContext(&core.context);
    }
    core.borrowed = true;
    core.description.renderer = std::string("the host's Direct3D 11 device, feature level ") +
                                levelName(core.device->GetFeatureLevel());
}

void* Device::nativeView(const Texture& texture) const {
    if (texture.core_ != core_) return nullptr;
    auto it = core_->textures.find(texture.name_);
    return it == core_->textures.end() ? nullptr : it->second.view.Get();
}

Device::~Device() = default;

bool Device::valid() const { return core_->device != nullptr; }
const std::string& Device::error() const { return core_->error; }
bool Device::outOfMemory() const { return core_->outOfMemory; }
const DeviceDescription& Device::description() const { return core_->description; }
int Device::liveObjectCount() const { return core_->liveObjects; }

NativeContext Device::native() const { return {core_->device.Get(), core_->context.Get()}; }

// A Direct3D 11 device is current everywhere; only its immediate context belongs to one
// thread at a time, which is the caller's to keep.
bool Device::makeCurrent() { return valid(); }
void Device::releaseCurrent() {}

Texture Device::makeTexture(const TextureDesc& desc) {
    Texture texture;
    Core& core = *core_;
    if (!valid()) return texture;
    const bool volume = desc.type == TextureType::texture3d;
    const int depth = volume ? desc.depth : 1;
    if (desc.width <= 0 || desc.height <= 0 || depth <= 0 || desc.mipLevels < 0) {
        core.fail(std::string("bad texture size ") + std::to_string(desc.width) + " x " +
                  std::to_string(desc.height) + " x " + std::to_string(depth));
        return texture;
    }
    if (volume && isCompressed(desc.format)) {
        core.fail("compressed textures are 2-D only");
        return texture;
    }
    if (desc.renderTarget && (isCompressed(desc.format) || volume)) {
        core.fail("a render target must be an uncompressed 2-D texture");
        return texture;
    }
    const bool depthFormat = desc.format == Format::depth24Stencil8;
    if (depthFormat && (volume || desc.dynamic || desc.shareable)) {
        core.fail("a depth texture is a 2-D depth target only");
        return texture;
    }
    int fullChain = 1;
    for (int side = std::max({desc.width, desc.height, depth}); side > 1; side /= 2) ++fullChain;
    const int mips = desc.mipLevels == 0 ? fullChain : std::min(desc.mipLevels, fullChain);
    const DXGI_FORMAT format = d3dFormat(desc.format).format;

    detail::TextureEntry entry;
    HRESULT hr = S_OK;
    if (volume) {
        D3D11_TEXTURE3D_DESC d = {};
        d.Width = UINT(desc.width), d.Height = UINT(desc.height), d.Depth = UINT(depth);
        d.MipLevels = UINT(mips);
        d.Format = format;
        d.Usage = D3D11_USAGE_DEFAULT;
        d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        ComPtr<ID3D11Texture3D> t;
        hr = core.device->CreateTexture3D(&d, nullptr, &t);
        entry.resource = t;
    } else {
        D3D11_TEXTURE2D_DESC d = {};
        d.Width = UINT(desc.width), d.Height = UINT(desc.height);
        d.MipLevels = UINT(mips);
        d.ArraySize = 1;
        d.Format = format;
        d.SampleDesc.Count = 1;
        d.Usage = D3D11_USAGE_DEFAULT;
        d.BindFlags = depthFormat ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_SHADER_RESOURCE;
        if (desc.renderTarget && !depthFormat) d.BindFlags |= D3D11_BIND_RENDER_TARGET;
        if (desc.shareable) d.MiscFlags = D3D11_RESOURCE_MISC_SHARED;
        ComPtr<ID3D11Texture2D> t;
        hr = core.device->CreateTexture2D(&d, nullptr, &t);
        entry.resource = t;
    }
    if (FAILED(hr)) {
        core.fail("texture creation failed (" + hresultText(hr) + ")", hr == E_OUTOFMEMORY);
        return texture;
    }
    if (depthFormat) {
        hr = core.device->CreateDepthStencilView(entry.resource.Get(), nullptr, &entry.depth);
    } else {
        hr = core.device->CreateShaderResourceView(entry.resource.Get(), nullptr, &entry.view);
    }
    if (FAILED(hr)) {
        core.fail("texture view creation failed (" + hresultText(hr) + ")", hr == E_OUTOFMEMORY);
        return texture;
    }
    entry.targets.resize(desc.renderTarget && !depthFormat ? size_t(mips) : 0);

    SharedHandle handle;
    ShareKind kind = ShareKind::none;
    if (desc.shareable) {
        // Real Windows hands out a handle the host's device opens, and both devices see the
        // same texels; no test here can show it. Wine gives E_NOTIMPL: the same handle
        // field then names a copy channel of this process (copy_channel.cpp).
        ComPtr<IDXGIResource> resource;
        HANDLE shared = nullptr;
        hr = entry.resource.As(&resource);
        if (SUCCEEDED(hr)) hr = resource->GetSharedHandle(&shared);
        if (SUCCEEDED(hr) && shared) {
            handle.value = uint64_t(reinterpret_cast<uintptr_t>(shared));
            kind = ShareKind::platform;
        } else if ((handle.value =
                        detail::makeChannel(core, entry, desc.width, desc.height, desc.format))) {
            kind = ShareKind::copy;
        } else {
            core.fail("the texture can be shared neither by the platform (" + hresultText(hr) +
                      ") nor by a copy channel");
        }
    }

    const uint32_t name = core.newName();
    if (entry.channel) core.channelProducers.push_back(name);
    core.textures[name] = std::move(entry);
    ++core.liveObjects;
    texture.core_ = core_;
    texture.name_ = name;
    texture.type_ = desc.type;
    texture.width_ = desc.width, texture.height_ = desc.height, texture.depth_ = depth;
    texture.mipLevels_ = mips;
    texture.format_ = desc.format;
    texture.renderTarget_ = desc.renderTarget;
    texture.dynamic_ = desc.dynamic;
    texture.shared_ = handle;
    texture.shareKind_ = kind;
    for (size_t mip = 0; mip < desc.initialData.size() && int(mip) < mips; ++mip) {
        const SubresourceData& data = desc.initialData[mip];
        if (!data.data) continue;
        context_.updateTexture(texture, int(mip), data.data, data.rowPitch);
    }
    return texture;
}

Sampler Device::makeSampler(const SamplerDesc& desc) {
    Sampler sampler;
    if (!valid()) return sampler;
    HRESULT hr = S_OK;
    ID3D11SamplerState* state = detail::samplerState(*core_, desc, &hr);
    if (!state) {
        core_->fail("sampler creation failed (" + hresultText(hr) + ")");
        return sampler;
    }
    const uint32_t name = core_->newName();
    core_->samplers[name] = state;
    ++core_->liveObjects;
    sampler.core_ = core_;
    sampler.name_ = name;
    sampler.desc_ = desc;
    return sampler;
}

Buffer Device::makeBuffer(const BufferDesc& desc) {
    Buffer buffer;
    if (!valid()) return buffer;
    if (desc.size == 0 || desc.size > (size_t(1) << 30)) {
        core_->fail("bad buffer size " + std::to_string(desc.size));
        return buffer;
    }
    if (desc.usage == Usage::immutable && !desc.data) {
        core_->fail("an immutable buffer needs its data");
        return buffer;
    }
    const size_t size = desc.type == BufferType::constant ? (desc.size + 15) / 16 * 16 : desc.size;
    D3D11_BUFFER_DESC d = {};
    d.ByteWidth = UINT(size);
    d.Usage = desc.usage == Usage::immutable ? D3D11_USAGE_IMMUTABLE : D3D11_USAGE_DYNAMIC;
    d.CPUAccessFlags = desc.usage == Usage::immutable ? 0 : D3D11_CPU_ACCESS_WRITE;
    d.BindFlags = desc.type == BufferType::vertex  ? D3D11_BIND_VERTEX_BUFFER
                  : desc.type == BufferType::index ? D3D11_BIND_INDEX_BUFFER
                                                   : D3D11_BIND_CONSTANT_BUFFER;
    // The initial data must cover the whole buffer; a constant buffer's rounding is zero.
    std::vector<uint8_t> initial;
    D3D11_SUBRESOURCE_DATA data = {};
    if (desc.data) {
        initial.assign(size, 0);
        std::memcpy(initial.data(), desc.data, desc.size);
        data.pSysMem = initial.data();
    }
    ComPtr<ID3D11Buffer> object;
    const HRESULT hr = core_->device->CreateBuffer(&d, desc.data ? &data : nullptr, &object);
    if (FAILED(hr)) {
        core_->fail("buffer creation failed (" + hresultText(hr) + ")", hr == E_OUTOFMEMORY);
        return buffer;
    }
    const uint32_t name = core_->newName();
    core_->buffers[name] = std::move(object);
    ++core_->liveObjects;
    buffer.core_ = core_;
    buffer.name_ = name;
    buffer.type_ = desc.type;
    buffer.usage_ = desc.usage;
    buffer.size_ = size;
    return buffer;
}

InputLayout Device::makeInputLayout(const InputLayoutDesc& desc) {
    InputLayout layout;
    if (!valid()) return layout;
    if (desc.elements.empty() || desc.elements.size() > 16) {
        core_->fail("an input layout has 1 to 16 elements");
        return layout;
    }
    int offset = 0;
    for (const VertexElement& e : desc.elements) {
        if (e.components < 1 || e.components > 4 || !e.semantic || !*e.semantic) {
            core_->fail("bad vertex element");
            return layout;
        }
        VertexElement resolved = e;
        resolved.offset = e.offset < 0 ? offset : e.offset;
        offset = resolved.offset + 4 * e.components;
        layout.semantics_.emplace_back(e.semantic);
        layout.elements_.push_back(resolved);
    }
    for (size_t i = 0; i < layout.elements_.size(); ++i) {
        layout.elements_[i].semantic = layout.semantics_[i].c_str();
    }
    // The layout object itself needs a vertex shader's signature: it is made at the
    // first draw with each one (inputLayoutFor).
    layout.core_ = core_;
    layout.vao_ = core_->nextLayout++;
    ++core_->liveObjects;
    return layout;
}

namespace {

std::shared_ptr<detail::ShaderObject> makeShader(const std::shared_ptr<Core>& core,
                                                 const ShaderCode& code, ShaderStage stage) {
    if (!core->device) return nullptr;
    if (code.stage != stage) {
        core->fail("shader code of the wrong stage");
        return nullptr;
    }
    if (code.bytecode.empty()) {
        core->fail("the shader code has no DXBC (the platform compiler makes it)");
        return nullptr;
    }
    auto object = std::make_shared<detail::ShaderObject>();
    HRESULT hr;
    if (stage == ShaderStage::vertex) {
        hr = core->device->CreateVertexShader(code.bytecode.data(), code.bytecode.size(), nullptr,
                                              &object->vertex);
    } else {
        hr = core->device->CreatePixelShader(code.bytecode.data(), code.bytecode.size(), nullptr,
                                             &object->pixel);
    }
    ++shaderCompiles;
    if (FAILED(hr)) {
        core->fail("shader creation failed (" + hresultText(hr) + ")", hr == E_OUTOFMEMORY);
        return nullptr;
    }
    object->code = code;
    object->core = core;
    ++core->liveObjects;
    return object;
}

}  // namespace

VertexShader Device::makeVertexShader(const ShaderCode& code) {
    VertexShader shader;
    shader.object_ = makeShader(core_, code, ShaderStage::vertex);
    return shader;
}

PixelShader Device::makePixelShader(const ShaderCode& code) {
    PixelShader shader;
    shader.object_ = makeShader(core_, code, ShaderStage::pixel);
    return shader;
}

bool Device::adopt(ShaderBase& shader) {
    if (!shader.object_ || !valid()) return false;
    detail::ShaderObject& object = *shader.object_;
    if (object.core->shareRoot != core_->shareRoot) return false;
    if (object.core == core_) return true;
    object.core->forgetShader(&object);
    --object.core->liveObjects;
    object.core = core_;
    ++core_->liveObjects;
    return true;
}

// The driver makes a shader's code once, at creation: there is nothing to warm up.
bool Device::warmUp(const VertexShader& vs, const PixelShader& ps, const WarmUpDesc&) {
    return valid() && vs.valid() && ps.valid();
}

namespace {

// The opener's end of a copy channel: a texture of the channel's size on this device,
// black until the first frame comes in. It is dynamic, each frame written in with
// map-discard: under Wine that costs the host thread 1.4 ms a 1280 x 720 float frame,
// where UpdateSubresource costs 6.4 ms (bench_gfx_copy_channel_bench).
bool openChannel(Core& core, std::shared_ptr<detail::CopyChannel> channel,
                 detail::TextureEntry& entry) {
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = UINT(channel->width()), d.Height = UINT(channel->height());
    d.MipLevels = 1, d.ArraySize = 1;
    d.Format = d3dFormat(channel->format()).format;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DYNAMIC;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const std::vector<uint8_t> black(size_t(channel->rowBytes()) * size_t(channel->height()));
    const D3D11_SUBRESOURCE_DATA initial = {black.data(), channel->rowBytes(), 0};
    ComPtr<ID3D11Texture2D> made;
    HRESULT hr = core.device->CreateTexture2D(&d, &initial, &made);
    if (SUCCEEDED(hr)) hr = core.device->CreateShaderResourceView(made.Get(), nullptr, &entry.view);
    if (FAILED(hr)) {
        core.fail("the copy of the shared texture cannot be made (" + hresultText(hr) + ")",
                  hr == E_OUTOFMEMORY);
        return false;
    }
    entry.resource = made;
    entry.channel = std::move(channel);
    return true;
}

}  // namespace

Texture Device::openSharedTexture(SharedHandle handle) {
    Texture texture;
    if (!valid() || !handle) return texture;
    if (detail::isChannelHandle(handle.value)) {
        std::shared_ptr<detail::CopyChannel> channel = detail::findChannel(handle.value);
        if (!channel) {
            core_->fail("no shared texture has this handle");
            return texture;
        }
        detail::TextureEntry entry;
        if (!openChannel(*core_, channel, entry)) return texture;
        const uint32_t name = core_->newName();
        core_->textures[name] = std::move(entry);
        ++core_->liveObjects;
        texture.core_ = core_;
        texture.name_ = name;
        texture.width_ = channel->width(), texture.height_ = channel->height();
        // The texels are stored in RGBA order whatever the producer was given.
        texture.format_ = channel->format() == Format::bgra8 ? Format::rgba8 : channel->format();
        texture.shared_ = handle;
        texture.shareKind_ = ShareKind::copy;
        return texture;
    }
    // The platform's share handle, which no test here has (Wine gives E_NOTIMPL): only
    // real Windows can show this path.
    ComPtr<ID3D11Texture2D> opened;
    const HRESULT hr = core_->device->OpenSharedResource(
        reinterpret_cast<HANDLE>(uintptr_t(handle.value)), IID_PPV_ARGS(&opened));
    if (FAILED(hr)) {
        core_->fail("the shared texture cannot be opened (" + hresultText(hr) + ")");
        return texture;
    }
    D3D11_TEXTURE2D_DESC d = {};
    opened->GetDesc(&d);
    detail::TextureEntry entry;
    entry.resource = opened;
    if (FAILED(core_->device->CreateShaderResourceView(opened.Get(), nullptr, &entry.view))) {
        core_->fail("no view of the shared texture");
        return texture;
    }
    const uint32_t name = core_->newName();
    core_->textures[name] = std::move(entry);
    ++core_->liveObjects;
    texture.core_ = core_;
    texture.name_ = name;
    texture.width_ = int(d.Width), texture.height_ = int(d.Height);
    texture.format_ = d.Format == DXGI_FORMAT_R32G32B32A32_FLOAT ? Format::rgba32f : Format::rgba8;
    texture.shared_ = handle;
    texture.shareKind_ = ShareKind::platform;
    return texture;
}

// Through the platform's share both devices see the same texels: nothing to do. Through a
// copy channel the newest whole frame, if one came since the last refresh, is uploaded.
void Device::refreshShared(Texture& opened) {
    if (!opened.valid() || opened.core_ != core_ || opened.shareKind_ != ShareKind::copy) return;
    auto it = core_->textures.find(opened.name_);
    if (it == core_->textures.end() || !it->second.channel || it->second.channelHandle) return;
    detail::CopyChannel& channel = *it->second.channel;
    const uint8_t* frame = channel.frames().takeNewest();
    if (!frame) return;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT hr =
        core_->context->Map(it->second.resource.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) {
        core_->failCall(hr);
        return;
    }
    const uint32_t row = channel.rowBytes();
    auto* out = static_cast<uint8_t*>(mapped.pData);
    if (mapped.RowPitch == row) {
        std::memcpy(out, frame, size_t(row) * size_t(channel.height()));
    } else {
        for (int y = 0; y < channel.height(); ++y) {
            std::memcpy(out + size_t(y) * mapped.RowPitch, frame + size_t(y) * row, row);
        }
    }
    core_->context->Unmap(it->second.resource.Get(), 0);
}

}  // namespace vortelle::gfx
