// The host-side drawer's Direct3D 11 form: the engine's picture drawn on the
// host's own device with a handful of objects of ours, through the host's
// vertex shader and input layout into the host's target. The device layer is
// not used here: its draws set every stage and state, where the host's vertex
// stage, input layout, blend state and target must stay as the host set them.
#include <d3d11.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstring>

#include "host/output_drawer.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

using Microsoft::WRL::ComPtr;

namespace {

// The picture, sampled at the rectangle's texture coordinates. The inputs are
// in the order the host's vertex shader declares its outputs (hdx_sdk.h): the
// platform links them by register. The colour is carried but not used.
constexpr const char* kPixelShader = R"(
Texture2D texInput : register(t0);
SamplerState SampleType : register(s0);
float4 PS(float4 position : SV_Position, float4 color : COLOR, float2 uv : TEXCOORD) : SV_TARGET {
    return texInput.Sample(SampleType, uv);
}
)";

// Compiled once per process, with the level 9 variant so that it also runs on
// feature level 9 devices: the code does not depend on the device.
const shader_compiler::CompiledShader& pixelShaderCode() {
    static const shader_compiler::CompiledShader shader = shader_compiler::compile(
        {.source = kPixelShader, .entry = "PS", .profile = "ps_4_0_level_9_1"});
    return shader;
}

// Linear, clamped, every level, as the picture is drawn at any scale.
D3D11_SAMPLER_DESC samplerDesc() {
    D3D11_SAMPLER_DESC d = {};
    d.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = 0.0f;
    d.MaxLOD = D3D11_FLOAT32_MAX;
    return d;
}

constexpr int kSamplerSlots = 4;
constexpr UINT kStride = sizeof(HdxOutputVertex);
static_assert(kStride == 36 && OutputDrawer::kVertexCount * kStride == 216,
              "the host's input layout takes 36-byte vertices, six of them per draw");

float floatAt(const HdxHostVertex* vertices, int offset) {
    float value = 0.0f;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(vertices) + offset, sizeof value);
    return value;
}

// What draw() changes on the host's context, taken before and put back after,
// so the host's next draw finds its own pixel stage and input assembly.
struct HostPixelState {
    ComPtr<ID3D11PixelShader> shader;
    ID3D11ClassInstance* instances[D3D11_SHADER_MAX_INTERFACES] = {};
    UINT instanceCount = D3D11_SHADER_MAX_INTERFACES;
    ComPtr<ID3D11ShaderResourceView> texture;
    ID3D11SamplerState* samplers[kSamplerSlots] = {};
    ComPtr<ID3D11Buffer> vertexBuffer;
    UINT stride = 0, offset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;

    explicit HostPixelState(ID3D11DeviceContext* context) : context_(context) {
        context->PSGetShader(&shader, instances, &instanceCount);
        context->PSGetShaderResources(0, 1, &texture);
        context->PSGetSamplers(0, kSamplerSlots, samplers);
        context->IAGetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
        context->IAGetPrimitiveTopology(&topology);
    }
    ~HostPixelState() {
        context_->PSSetShader(shader.Get(), instances, instanceCount);
        ID3D11ShaderResourceView* view = texture.Get();
        context_->PSSetShaderResources(0, 1, &view);
        context_->PSSetSamplers(0, kSamplerSlots, samplers);
        ID3D11Buffer* buffer = vertexBuffer.Get();
        context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        context_->IASetPrimitiveTopology(topology);
        for (UINT i = 0; i < instanceCount; ++i)
            if (instances[i]) instances[i]->Release();
        for (ID3D11SamplerState* s : samplers)
            if (s) s->Release();
    }
    HostPixelState(const HostPixelState&) = delete;
    HostPixelState& operator=(const HostPixelState&) = delete;

  private:
    ID3D11DeviceContext* context_;
};

}  // namespace

struct OutputDrawer::D3d11Objects {
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11SamplerState> sampler;
    ComPtr<ID3D11Buffer> vertices;
    ComPtr<ID3D11PixelShader> pixelShader;
    // The surface, opened through the device layer borrowing the host's device: it
    // knows whether the handle names the platform's shared texture or the copy
    // channel, and takes each new frame of the channel in on the host's context.
    std::unique_ptr<gfx::Device> borrowed;
    gfx::Texture surface;
    ID3D11ShaderResourceView* view = nullptr;  // the surface's, owned by it

    ~D3d11Objects() {
        surface.reset();
        borrowed.reset();
    }
};

bool OutputDrawer::open(HostDevice* host, gfx::SharedHandle surface) {
    close();
    const shader_compiler::CompiledShader& code = pixelShaderCode();
    if (!host || !code.ok || code.code.bytecode.empty() || !surface) return false;
    auto objects = std::make_unique<D3d11Objects>();
    host->GetImmediateContext(&objects->context);
    if (!objects->context) return false;
    const D3D11_SAMPLER_DESC sampler = samplerDesc();
    if (FAILED(host->CreateSamplerState(&sampler, &objects->sampler))) return false;
    D3D11_BUFFER_DESC buffer = {};
    buffer.ByteWidth = kVertexCount * kStride;
    buffer.Usage = D3D11_USAGE_DYNAMIC;
    buffer.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    buffer.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(host->CreateBuffer(&buffer, nullptr, &objects->vertices))) return false;
    if (FAILED(host->CreatePixelShader(code.code.bytecode.data(), code.code.bytecode.size(),
                                       nullptr, &objects->pixelShader)))
        return false;
    // A real share needs the platform's share handles, which no test here has (Wine
    // gives E_NOTIMPL for them): there the copy channel is what is opened and tested.
    objects->borrowed =
        std::make_unique<gfx::Device>(gfx::NativeContext{host, objects->context.Get()});
    objects->surface = objects->borrowed->openSharedTexture(surface);
    objects->view =
        static_cast<ID3D11ShaderResourceView*>(objects->borrowed->nativeView(objects->surface));
    if (!objects->view) return false;
    objects_ = std::move(objects);
    return true;
}

bool OutputDrawer::draw(const HdxHostVertex* vertices) {
    if (!objects_ || !vertices) return false;
    const float x = floatAt(vertices, kFirstCornerX);
    const float y = floatAt(vertices, kFirstCornerY);
    const float w = floatAt(vertices, kSecondCornerX) - x;
    const float h = floatAt(vertices, kSecondCornerY) - y;
    ID3D11DeviceContext* context = objects_->context.Get();
    // The newest whole frame of a copy channel; nothing where the texels are shared.
    objects_->borrowed->refreshShared(objects_->surface);

    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (FAILED(context->Map(objects_->vertices.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return true;
    // Two triangles whose texture coordinates span the whole surface.
    const HdxOutputVertex corners[kVertexCount] = {
        {x + w, y, 0, 1, 1, 1, 1, 1, 0}, {x + w, y + h, 0, 1, 1, 1, 1, 1, 1},
        {x, y + h, 0, 1, 1, 1, 1, 0, 1}, {x, y + h, 0, 1, 1, 1, 1, 0, 1},
        {x, y, 0, 1, 1, 1, 1, 0, 0},     {x + w, y, 0, 1, 1, 1, 1, 1, 0},
    };
    std::memcpy(mapped.pData, corners, sizeof corners);
    context->Unmap(objects_->vertices.Get(), 0);

    const HostPixelState hostState(context);
    context->PSSetShader(objects_->pixelShader.Get(), nullptr, 0);
    ID3D11ShaderResourceView* view = objects_->view;
    context->PSSetShaderResources(0, 1, &view);
    ID3D11SamplerState* samplers[kSamplerSlots];
    for (ID3D11SamplerState*& s : samplers) s = objects_->sampler.Get();
    context->PSSetSamplers(0, kSamplerSlots, samplers);
    ID3D11Buffer* buffer = objects_->vertices.Get();
    const UINT stride = kStride, offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(kVertexCount, 0);
    return true;
}

OutputDrawer::OutputDrawer() = default;
OutputDrawer::~OutputDrawer() { close(); }

void OutputDrawer::close() { objects_.reset(); }

}  // namespace vortelle
