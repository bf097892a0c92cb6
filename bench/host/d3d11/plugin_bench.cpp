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
#include <benchmark/benchmark.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>
#include <wrl/client.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "vortelle/hdx_sdk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kFramePeriod = 1.0 / 60.0;
constexpr int kChunk = 735;  // 1/60 s at 44.1 kHz

// Black while the sound is steady or silent, white when its bass jumps.
constexpr const char* kPreset =
    "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
    "[preset00]\nfRating=3.000\n"
    "comp_1=`shader_body\ncomp_2=`{\ncomp_3=`    ret = saturate(bass - 2.0).xxx;\ncomp_4=`}\n";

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

struct BenchHost {
    HdxHostCallbacks callbacks;
    HdxHostVideoCallbacks video;
    std::string folder;
    D3dHost d3d;
    HdxHostVertex vertices[4];
};

BenchHost* hostOf(HdxHostVideoCallbacks* v) {
    return reinterpret_cast<BenchHost*>(reinterpret_cast<char*>(v) - offsetof(BenchHost, video));
}

const HdxHostCallbacksVtbl kCallbacks = {
    [](HdxHostCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostCallbacks* self, const char*, char* buffer, int32_t size) {
        std::snprintf(buffer, size_t(size), "%s",
                      reinterpret_cast<BenchHost*>(self)->folder.c_str());
        return HDX_OK;
    },
    [](HdxHostCallbacks*, void*, int32_t, int32_t, const char*, const char*, float) {
        return HDX_OK;
    },
};
const HdxHostVideoCallbacksVtbl kVideo = {
    [](HdxHostVideoCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostVideoCallbacks* self, int32_t, void** device) {
        *device = hostOf(self)->d3d.device.Get();
        return HDX_OK;
    },
    [](HdxHostVideoCallbacks* self, int32_t, void** texture, const HdxHostVertex** vertices) {
        *texture = nullptr;
        *vertices = hostOf(self)->vertices;
        return HDX_OK;
    },
};

// One plug-in running in a host for the whole program.
struct Running {
    fs::path root;
    BenchHost host{};
    HMODULE library = nullptr;
    IHdxPluginVideoFx8* plugin = nullptr;
    std::string error;

    Running() {
        root = fs::temp_directory_path() /
               ("vortelle-plugin-bench-" + std::to_string(GetCurrentProcessId()));
        const fs::path data = root / "Plugins64" / "Vortelle2";
        fs::create_directories(data / "data");
        fs::create_directories(data / "presets");
        for (const auto& e : fs::directory_iterator(fs::path(VORTELLE_SOURCE_DIR) / "data")) {
            if (e.path().extension() == ".fx")
                fs::copy_file(e.path(), data / "data" / e.path().filename());
        }
        std::ofstream(data / "presets" / "volume jump.vort") << kPreset;
        host.callbacks.vtbl = &kCallbacks;
        host.video.vtbl = &kVideo;
        host.folder = root.string();
        const HdxHostVertex corners[4] = {
            {-1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0}, {1, -1, 0, 0, 1, 1}, {-1, -1, 0, 0, 0, 1}};
        std::copy(corners, corners + 4, host.vertices);
        if (!host.d3d.open(error)) return;
        library = LoadLibraryA(VORTELLE_PLUGIN_LIBRARY);
        auto get = library ? reinterpret_cast<HdxGetClassObjectFn>(reinterpret_cast<void (*)()>(
                                 GetProcAddress(library, "DllGetClassObject")))
                           : nullptr;
        void* object = nullptr;
        if (!get || get(&HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8, &object) != HDX_OK) {
            error = "cannot load the plug-in library";
            return;
        }
        plugin = static_cast<IHdxPluginVideoFx8*>(object);
        plugin->host = &host.callbacks;
        plugin->sampleRate = 44100;
        plugin->video = &host.video;
        if (plugin->vtbl->plugin8.load(plugin) != HDX_OK ||
            plugin->vtbl->deviceInit(plugin) != HDX_OK) {
            error = "load or device initialisation failed";
            return;
        }
        host.d3d.bind();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (plugin->vtbl->draw(plugin) != HDX_OK) {
            if (Clock::now() > deadline) {
                error = "no frame within a minute of the start";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        host.d3d.finish();
    }
    ~Running() {
        if (plugin) plugin->vtbl->plugin8.release(plugin);
        if (library) FreeLibrary(library);
        std::error_code ignored;
        fs::remove_all(root, ignored);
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
    r.host.d3d.bind();
    for (auto _ : state) {
        if (r.plugin->vtbl->draw(r.plugin) != HDX_OK) return state.SkipWithError("nothing drawn");
        state.PauseTiming();
        r.host.d3d.finish();
        state.ResumeTiming();
    }
    r.host.d3d.finish();
}
BENCHMARK(host_draw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void bare_textured_quad(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    BareQuad quad(r.host.d3d);
    if (!quad.valid()) return state.SkipWithError("the bare quad cannot be made");
    r.host.d3d.bind();
    for (auto _ : state) {
        quad.draw();
        state.PauseTiming();
        r.host.d3d.finish();
        state.ResumeTiming();
    }
    r.host.d3d.finish();
}
BENCHMARK(bare_textured_quad)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Host frames on the real clock: each fed with 1/60 s of audio, then drawn.
struct HostLoop {
    Running& r;
    Clock::time_point next = Clock::now();
    std::vector<float> samples = std::vector<float>(2 * kChunk);
    double phase = 0;

    bool frame(bool loud, Clock::time_point* drawnAt) {
        std::this_thread::sleep_until(next);
        next += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(kFramePeriod));
        for (int i = 0; i < kChunk; ++i) {
            const float s = loud ? 0.8f * float(std::sin(phase)) : 0.0f;
            samples[2 * i] = samples[2 * i + 1] = s;
            phase += 2.0 * std::numbers::pi * 220.0 / 44100.0;
        }
        r.plugin->vtbl->audioSamples(r.plugin, samples.data(), kChunk);
        r.host.d3d.bind();
        r.host.d3d.clear(0);
        r.plugin->vtbl->draw(r.plugin);
        *drawnAt = Clock::now();
        return r.host.d3d.centreIsBright();
    }
};

void audio_to_picture(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    HostLoop loop{r};
    Clock::time_point at;
    double periods = 0;
    for (auto _ : state) {
        int dark = 0;
        for (int f = 0; f < 600 && dark < 30; ++f) dark = loop.frame(false, &at) ? 0 : dark + 1;
        if (dark < 30) return state.SkipWithError("the picture never went dark");
        Clock::time_point sent = Clock::now();
        bool shown = false;
        for (int f = 0; f < 60 && !shown; ++f) {
            if (f == 0) sent = Clock::now();
            shown = loop.frame(true, &at);
        }
        if (!shown) return state.SkipWithError("the tone never showed");
        const double delay = std::chrono::duration<double>(at - sent).count();
        state.SetIterationTime(delay);
        periods += delay / kFramePeriod;
    }
    state.counters["frame_periods"] = benchmark::Counter(periods / double(state.iterations()));
}
BENCHMARK(audio_to_picture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (cpu_.count("host_draw") && cpu_.count("bare_textured_quad")) {
            std::printf("host draw CPU time: %.2f us (goal under 100 us), %.2fx the bare quad\n",
                        cpu_["host_draw"], cpu_["host_draw"] / cpu_["bare_textured_quad"]);
        }
    }

  private:
    std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
