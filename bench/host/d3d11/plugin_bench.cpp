// The Windows form of bench/host/plugin_bench.cpp, with the same benchmarks under the
// same names, so that scripts/bench-windows puts them beside the Linux plug-in's: the
// DLL as a host runs it (LoadLibrary, slots by number, a Direct3D 11 device of the
// host's own, the engine rendering on its thread on the real clock):
// - host_draw: host-thread CPU time of one draw (slot 9) of the 1280 x 720 output
//   surface into a 1280 x 720 host target, against a bare textured quad drawn with
//   plain Direct3D 11 on the same device (the reference). Under Wine the surface comes
//   through the copy channel, so a draw that finds a new frame also uploads it.
// - audio_to_picture: on a 60 frames-per-second host loop, the time from the first
//   block of a loud tone after silence reaching the audio slot to the first host frame
//   whose pixels show a frame analysed from it (the preset paints white when the bass
//   jumps), in frame periods.
#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>

#include "host/plugin_bench_common.h"

namespace {

using namespace vortelle::bench;
using Microsoft::WRL::ComPtr;

// The host's vertex shader takes the plug-in's 36-byte vertices and declares its
// outputs in the order of the plug-in's pixel shader inputs; the bare quad's pixel
// shader samples like the plug-in's.
constexpr const char* kVertexShader =
    "struct VIn { float3 p : POSITION; float4 c : COLOR; float2 uv : TEXCOORD; };\n"
    "struct VOut { float4 p : SV_Position; float4 c : COLOR; float2 uv : TEXCOORD; };\n"
    "VOut main(VIn v) { VOut o; o.p = float4(v.p, 1); o.c = v.c; o.uv = v.uv; return o; }\n";
constexpr const char* kPixelShader =
    "Texture2D t : register(t0); SamplerState s : register(s0);\n"
    "float4 main(float4 p : SV_Position, float4 c : COLOR, float2 uv : TEXCOORD) : SV_Target\n"
    "{ return t.Sample(s, uv); }\n";

ComPtr<ID3DBlob> compile(const char* source, const char* profile) {
    static const auto compiler = reinterpret_cast<pD3DCompile>(reinterpret_cast<void (*)()>(
        GetProcAddress(LoadLibraryA("d3dcompiler_47.dll"), "D3DCompile")));
    ComPtr<ID3DBlob> code;
    if (!compiler || FAILED(compiler(source, std::strlen(source), nullptr, nullptr, nullptr, "main",
                                     profile, 0, 0, &code, nullptr)))
        return {};
    return code;
}

struct D3dHost {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11Texture2D> target;
    ComPtr<ID3D11RenderTargetView> targetView;
    ComPtr<ID3D11Texture2D> centre;  // staging, one texel
    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11InputLayout> layout;
    ComPtr<ID3D11Query> done;

    bool open(std::string& error) {
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                     D3D11_SDK_VERSION, &device, nullptr, &context))) {
            error = "no Direct3D 11 device";
            return false;
        }
        D3D11_TEXTURE2D_DESC t = {};
        t.Width = kWidth, t.Height = kHeight, t.MipLevels = 1, t.ArraySize = 1;
        t.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        t.SampleDesc.Count = 1;
        t.BindFlags = D3D11_BIND_RENDER_TARGET;
        device->CreateTexture2D(&t, nullptr, &target);
        device->CreateRenderTargetView(target.Get(), nullptr, &targetView);
        t.Width = t.Height = 1;
        t.Usage = D3D11_USAGE_STAGING, t.BindFlags = 0, t.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        device->CreateTexture2D(&t, nullptr, &centre);
        ComPtr<ID3DBlob> vs = compile(kVertexShader, "vs_4_0");
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        if (vs) {
            device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                       &vertexShader);
            device->CreateInputLayout(elements, 3, vs->GetBufferPointer(), vs->GetBufferSize(),
                                      &layout);
        }
        const D3D11_QUERY_DESC q = {D3D11_QUERY_EVENT, 0};
        device->CreateQuery(&q, &done);
        if (!targetView || !centre || !vertexShader || !layout || !done) {
            error = "the host's target, shaders or query cannot be made";
            return false;
        }
        return true;
    }
    // What a host binds before it lets a plug-in draw.
    void bind() {
        ID3D11RenderTargetView* view = targetView.Get();
        context->OMSetRenderTargets(1, &view, nullptr);
        const D3D11_VIEWPORT viewport = {0, 0, kWidth, kHeight, 0, 1};
        context->RSSetViewports(1, &viewport);
        context->VSSetShader(vertexShader.Get(), nullptr, 0);
        context->IASetInputLayout(layout.Get());
    }
    void clear(float grey) {
        const float colour[4] = {grey, grey, grey, 1};
        context->ClearRenderTargetView(targetView.Get(), colour);
    }
    // The GPU's work so far, done: the host's previous frame at 60 frames per second.
    void finish() {
        context->End(done.Get());
        while (context->GetData(done.Get(), nullptr, 0, 0) == S_FALSE) std::this_thread::yield();
    }
    bool centreIsBright() {
        const D3D11_BOX box = {kWidth / 2, kHeight / 2, 0, kWidth / 2 + 1, kHeight / 2 + 1, 1};
        context->CopySubresourceRegion(centre.Get(), 0, 0, 0, 0, target.Get(), 0, &box);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (FAILED(context->Map(centre.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
        const bool bright = static_cast<const unsigned char*>(mapped.pData)[0] > 128;
        context->Unmap(centre.Get(), 0);
        return bright;
    }
};

// One plug-in running in a host for the whole program.
struct Running {
    BenchHost host{};
    HostFolder folder{host, GetCurrentProcessId()};
    D3dHost d3d;
    HMODULE library = nullptr;
    IHdxPluginVideoFx8* plugin = nullptr;
    std::string error;

    Running() {
        if (!d3d.open(error)) return;
        host.device = d3d.device.Get();
        library = LoadLibraryA(VORTELLE_PLUGIN_LIBRARY);
        auto get = library ? reinterpret_cast<HdxGetClassObjectFn>(reinterpret_cast<void (*)()>(
                                 GetProcAddress(library, "DllGetClassObject")))
                           : nullptr;
        error = loadPlugin(get, host, plugin);
        if (!error.empty()) return;
        d3d.bind();
        error = waitForFirstFrame(plugin);
        if (error.empty()) d3d.finish();
    }
    ~Running() {
        if (plugin) plugin->vtbl->plugin8.release(plugin);
        if (library) FreeLibrary(library);
    }
    static Running& get() {
        static Running running;
        return running;
    }
};

// The reference: a textured quad over the whole target in plain Direct3D 11, with the
// plug-in's vertex count and state changes, from an RGBA32F texture of the surface's size.
struct BareQuad {
    D3dHost& d3d;
    ComPtr<ID3D11PixelShader> shader;
    ComPtr<ID3D11ShaderResourceView> view;
    ComPtr<ID3D11SamplerState> sampler;
    ComPtr<ID3D11Buffer> vertices;

    explicit BareQuad(D3dHost& host) : d3d(host) {
        ComPtr<ID3DBlob> ps = compile(kPixelShader, "ps_4_0");
        if (ps)
            d3d.device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                          &shader);
        D3D11_TEXTURE2D_DESC t = {};
        t.Width = kWidth, t.Height = kHeight, t.MipLevels = 1, t.ArraySize = 1;
        t.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
        t.SampleDesc.Count = 1;
        t.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        ComPtr<ID3D11Texture2D> texture;
        d3d.device->CreateTexture2D(&t, nullptr, &texture);
        if (texture) d3d.device->CreateShaderResourceView(texture.Get(), nullptr, &view);
        D3D11_SAMPLER_DESC s = {};
        s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        s.MaxAnisotropy = 1;
        s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        s.MaxLOD = D3D11_FLOAT32_MAX;
        d3d.device->CreateSamplerState(&s, &sampler);
        D3D11_BUFFER_DESC b = {};
        b.ByteWidth = 216;
        b.Usage = D3D11_USAGE_DYNAMIC;
        b.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        b.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        d3d.device->CreateBuffer(&b, nullptr, &vertices);
    }
    bool valid() const { return shader && view && sampler && vertices; }
    void draw() {
        ID3D11DeviceContext* c = d3d.context.Get();
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (FAILED(c->Map(vertices.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
        const HdxOutputVertex quad[6] = {
            {1, 1, 0, 1, 1, 1, 1, 1, 0},   {1, -1, 0, 1, 1, 1, 1, 1, 1},
            {-1, -1, 0, 1, 1, 1, 1, 0, 1}, {-1, -1, 0, 1, 1, 1, 1, 0, 1},
            {-1, 1, 0, 1, 1, 1, 1, 0, 0},  {1, 1, 0, 1, 1, 1, 1, 1, 0},
        };
        std::memcpy(mapped.pData, quad, sizeof quad);
        c->Unmap(vertices.Get(), 0);
        c->PSSetShader(shader.Get(), nullptr, 0);
        ID3D11ShaderResourceView* v = view.Get();
        c->PSSetShaderResources(0, 1, &v);
        ID3D11SamplerState* s = sampler.Get();
        c->PSSetSamplers(0, 1, &s);
        ID3D11Buffer* b = vertices.Get();
        const UINT stride = sizeof(HdxOutputVertex), offset = 0;
        c->IASetVertexBuffers(0, 1, &b, &stride, &offset);
        c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        c->Draw(6, 0);
    }
};

void host_draw(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    r.d3d.bind();
    timeDraws(
        state, [&] { return r.plugin->vtbl->draw(r.plugin) == HDX_OK; }, [&] { r.d3d.finish(); });
}
BENCHMARK(host_draw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void bare_textured_quad(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    BareQuad quad(r.d3d);
    if (!quad.valid()) return state.SkipWithError("the bare quad cannot be made");
    r.d3d.bind();
    timeDraws(
        state,
        [&] {
            quad.draw();
            return true;
        },
        [&] { r.d3d.finish(); });
}
BENCHMARK(bare_textured_quad)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void audio_to_picture(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    measureAudioToPicture(
        state, r.plugin,
        [&] {
            r.d3d.bind();
            r.d3d.clear(0);
            r.plugin->vtbl->draw(r.plugin);
        },
        [&] { return r.d3d.centreIsBright(); });
}
BENCHMARK(audio_to_picture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
