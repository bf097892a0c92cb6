// Context::blit on Direct3D 11. The same size and format is a copy of mip 0 (the render
// loop's frame to its shared output). Any other pair is a draw of one full-target triangle
// that samples the source with linear filtering, through a shader pair of the layer's own.
//
// The pair's code is compiled from the HLSL below with the platform compiler
// (d3dcompiler_47.dll, loaded here on first use), once per process. The layer cannot use the
// shader compiler layer, which sits above it, and checked-in DXBC would be a binary to keep
// in step with its source by hand; the DLL is on every system the plug-in runs on, and the
// plug-in needs it for every preset shader anyway. Without it a scaled blit fails as a call
// (takeError()), and everything else works.
#include <d3dcompiler.h>

#include <string>

#include "platform/gfx/d3d11/d3d11_internal.h"

namespace vortelle::gfx {

using detail::ComPtr;
using detail::Core;

namespace {

// One triangle over the whole target from the vertex index alone. Texture coordinate (0, 0)
// is the top-left texel and clip-space y = +1 the top row, as everywhere in the layer.
constexpr const char* kBlitShaders = R"(
struct Varyings {
    float2 uv : TEXCOORD0;
    float4 position : SV_Position;
};
Varyings blitVertex(uint id : SV_VertexID) {
    Varyings v;
    v.uv = float2((id << 1) & 2, id & 2);
    v.position = float4(v.uv.x * 2 - 1, 1 - v.uv.y * 2, 0, 1);
    return v;
}
Texture2D source : register(t0);
SamplerState linearClamp : register(s0);
float4 blitPixel(Varyings v) : SV_Target {
    return source.Sample(linearClamp, v.uv);
}
)";

struct BlitCode {
    std::string vertex, pixel;  // DXBC; empty when it could not be made
};

std::string compileBlit(pD3DCompile compile, const char* entry, const char* profile) {
    ComPtr<ID3DBlob> code, errors;
    const std::string text = kBlitShaders;
    if (FAILED(compile(text.data(), text.size(), nullptr, nullptr, nullptr, entry, profile, 0, 0,
                       &code, &errors)) ||
        !code) {
        return {};
    }
    return {static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize()};
}

// The library stays loaded for the life of the process, as the shader compiler layer's.
const BlitCode& blitCode() {
    static const BlitCode code = [] {
        BlitCode c;
        HMODULE library = LoadLibraryW(L"d3dcompiler_47.dll");
        auto compile = library ? reinterpret_cast<pD3DCompile>(
                                     reinterpret_cast<void*>(GetProcAddress(library, "D3DCompile")))
                               : nullptr;
        if (compile) {
            c.vertex = compileBlit(compile, "blitVertex", "vs_4_0");
            c.pixel = compileBlit(compile, "blitPixel", "ps_4_0");
        }
        return c;
    }();
    return code;
}

// The device's blit objects, made on first use; false when they cannot be.
bool prepareBlit(Core& c) {
    if (c.blit.pixel) return true;
    const BlitCode& code = blitCode();
    if (code.vertex.empty() || code.pixel.empty()) return false;
    D3D11_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    HRESULT hr = c.device->CreateVertexShader(code.vertex.data(), code.vertex.size(), nullptr,
                                              &c.blit.vertex);
    if (SUCCEEDED(hr)) {
        hr = c.device->CreatePixelShader(code.pixel.data(), code.pixel.size(), nullptr,
                                         &c.blit.pixel);
    }
    if (SUCCEEDED(hr)) hr = c.device->CreateSamplerState(&sampler, &c.blit.sampler);
    if (FAILED(hr)) {
        c.blit = {};
        c.failCall(hr);
        return false;
    }
    return true;
}

}  // namespace

// The draw sets state of its own on the immediate context; the next draw applies the whole
// bound record again, so nothing of it stays.
void Context::blit(const Texture& src, const Texture& dst) {
    Core& c = *core_;
    if (!c.context || !src.valid() || !dst.valid()) return;
    auto from = c.textures.find(src.glName());
    auto to = c.textures.find(dst.glName());
    if (from == c.textures.end() || to == c.textures.end()) return;
    if (src.format() == dst.format() && src.width() == dst.width() &&
        src.height() == dst.height()) {
        c.context->CopySubresourceRegion(to->second.resource.Get(), 0, 0, 0, 0,
                                         from->second.resource.Get(), 0, nullptr);
        return;
    }
    ID3D11RenderTargetView* target = detail::targetView(c, dst, 0);
    ID3D11ShaderResourceView* view = from->second.view.Get();
    if (!target || !view || src.type() != TextureType::texture2d) {
        c.failCall(E_INVALIDARG);
        return;
    }
    if (!prepareBlit(c)) {
        if (c.firstError == S_OK) c.failCall(E_NOTIMPL);
        return;
    }
    ID3D11DeviceContext* dc = c.context.Get();
    ID3D11ShaderResourceView* none[Context::kTextureSlots] = {};
    dc->PSSetShaderResources(0, Context::kTextureSlots, none);
    dc->OMSetRenderTargets(1, &target, nullptr);
    dc->IASetInputLayout(nullptr);
    dc->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    dc->VSSetShader(c.blit.vertex.Get(), nullptr, 0);
    dc->PSSetShader(c.blit.pixel.Get(), nullptr, 0);
    dc->PSSetShaderResources(0, 1, &view);
    dc->PSSetSamplers(0, 1, c.blit.sampler.GetAddressOf());
    dc->OMSetBlendState(detail::blendState(c, {}), nullptr, 0xffffffff);
    dc->OMSetDepthStencilState(detail::depthState(c, {.depthEnable = false}), 0);
    dc->RSSetState(detail::rasterizerState(c, {.cull = Cull::none}));
    const D3D11_VIEWPORT viewport = {0, 0, float(dst.width()), float(dst.height()), 0, 1};
    dc->RSSetViewports(1, &viewport);
    dc->Draw(3, 0);
    // The source leaves the texture slots: it may be drawn into next.
    dc->PSSetShaderResources(0, 1, none);
}

}  // namespace vortelle::gfx
