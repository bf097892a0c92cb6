// The plug-in as a host runs it (dlopen, slots by number, a GL context of the
// host's own, the engine rendering on its thread on the real clock):
// - host_draw: host-thread CPU time of one draw (slot 9) of the 1280 x 720
//   output surface into a 1280 x 720 host target, against a bare textured
//   quad drawn with plain GL in the same context (the reference);
// - audio_to_picture: on a 60 frames-per-second host loop, the time from the
//   first block of a loud tone after silence reaching the audio slot to the
//   first host frame whose pixels show a frame analysed from it (the preset
//   here paints white when the bass jumps), in frame periods.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <epoxy/gl.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/gl_host.h"
#include "vortelle/hdx_sdk.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kFramePeriod = 1.0 / 60.0;
constexpr int kChunk = 735;  // 1/60 s at 44.1 kHz

// Black while the sound is steady or silent, white when its bass jumps.
constexpr const char* kPreset =
    "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
    "[preset00]\nfRating=3.000\n"
    "comp_1=`shader_body\ncomp_2=`{\ncomp_3=`    ret = saturate(bass - 2.0).xxx;\ncomp_4=`}\n";

struct BenchHost {
    HdxHostCallbacks callbacks;
    HdxHostVideoCallbacks video;
    std::string folder;
    GlHost gl;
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
        *device = &hostOf(self)->gl.device;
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
    void* library = nullptr;
    IHdxPluginVideoFx8* plugin = nullptr;
    std::string error;

    Running() {
        root = fs::temp_directory_path() / ("vortelle-plugin-bench-" + std::to_string(::getpid()));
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
        char why[128] = "";
        if (!glHostOpen(&host.gl, kWidth, kHeight, 0, why, sizeof why)) {
            error = why;
            return;
        }
        library = dlopen(VORTELLE_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto get = library
                       ? reinterpret_cast<HdxGetClassObjectFn>(dlsym(library, "DllGetClassObject"))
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
        // The plug-in draws nothing until its render thread has shown a first
        // frame; on a loaded machine that takes a while after the start.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (plugin->vtbl->draw(plugin) != HDX_OK) {
            if (Clock::now() > deadline) {
                error = "no frame within a minute of the start";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        glFinish();
    }
    ~Running() {
        if (plugin) plugin->vtbl->plugin8.release(plugin);
        if (library) dlclose(library);
        glHostClose(&host.gl);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static Running& get() {
        static Running running;
        return running;
    }
};

// The reference: a textured quad over the whole target in plain GL.
struct BareQuad {
    GLuint program = 0, vao = 0, buffer = 0, texture = 0;
    BareQuad() {
        const char* vs =
            "#version 330\nin vec2 p;\nout vec2 uv;\n"
            "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0, 1); }\n";
        const char* fs =
            "#version 330\nin vec2 uv;\nuniform sampler2D t;\nout vec4 o;\n"
            "void main() { o = texture(t, uv); }\n";
        program = glCreateProgram();
        for (auto [type, text] :
             {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            glAttachShader(program, s);
            glDeleteShader(s);
        }
        glBindAttribLocation(program, 0, "p");
        glLinkProgram(program);
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kWidth, kHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindVertexArray(0);
    }
    void draw() const {
        glUseProgram(program);
        glBindVertexArray(vao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    ~BareQuad() {
        glDeleteProgram(program);
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &buffer);
        glDeleteTextures(1, &texture);
    }
};

void host_draw(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    for (auto _ : state) {
        if (r.plugin->vtbl->draw(r.plugin) != HDX_OK) return state.SkipWithError("nothing drawn");
        // The host's own end of frame is not the draw's; each draw starts with
        // the host's previous frame done, as at 60 frames per second.
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    glFinish();
}
BENCHMARK(host_draw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void bare_textured_quad(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    BareQuad quad;
    for (auto _ : state) {
        quad.draw();
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    glFinish();
}
BENCHMARK(bare_textured_quad)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Host frames on the real clock: each fed with 1/60 s of audio, then drawn.
struct HostLoop {
    Running& r;
    Clock::time_point next = Clock::now();
    std::vector<float> samples = std::vector<float>(2 * kChunk);
    double phase = 0;

    // One frame; returns the time of its draw and whether its centre is bright.
    bool frame(bool loud, Clock::time_point* drawnAt) {
        std::this_thread::sleep_until(next);
        next += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(kFramePeriod));
        for (int i = 0; i < kChunk; ++i) {
            const float s = loud ? 0.8f * float(std::sin(phase)) : 0.0f;
            samples[2 * i] = samples[2 * i + 1] = s;
            phase += 2.0 * M_PI * 220.0 / 44100.0;
        }
        r.plugin->vtbl->audioSamples(r.plugin, samples.data(), kChunk);
        glHostClear(&r.host.gl, 0, 0, 0, 1);
        r.plugin->vtbl->draw(r.plugin);
        *drawnAt = Clock::now();
        unsigned char centre[4] = {};
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        return centre[0] > 128;
    }
};

void audio_to_picture(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    HostLoop loop{r};
    Clock::time_point at;
    double periods = 0;
    for (auto _ : state) {
        // Silence until the picture is dark, for at least half a second.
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

// Prints the draw's CPU time against the bare quad's.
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
