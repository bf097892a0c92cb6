// The plug-in as a host runs it (dlopen, slots by number, a GL context of the
// host's own, the engine rendering on its thread on the real clock):
// - host_draw: host-thread CPU time of one draw (slot 9) of the 1280 x 720
//   output surface into a 1280 x 720 host target, against a bare textured
//   quad drawn with plain GL in the same context (the reference);
// - audio_to_picture: on a 60 frames-per-second host loop, the time from the
//   first block of a loud tone after silence reaching the audio slot to the
//   first host frame whose pixels show a frame analysed from it (the preset
//   here paints white when the bass jumps), in frame periods.
#include <dlfcn.h>
#include <epoxy/gl.h>

#include <unistd.h>

#include "common/gl_host.h"
#include "host/plugin_bench_common.h"

namespace {

using namespace vortelle::bench;

// One plug-in running in a host for the whole program.
struct Running {
    BenchHost host{};
    HostFolder folder{host, static_cast<unsigned long>(::getpid())};
    GlHost gl{};
    void* library = nullptr;
    IHdxPluginVideoFx8* plugin = nullptr;
    std::string error;

    Running() {
        host.device = &gl.device;
        char why[128] = "";
        if (!glHostOpen(&gl, kWidth, kHeight, 0, why, sizeof why)) {
            error = why;
            return;
        }
        library = dlopen(VORTELLE_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto get = library
                       ? reinterpret_cast<HdxGetClassObjectFn>(dlsym(library, "DllGetClassObject"))
                       : nullptr;
        error = loadPlugin(get, host, plugin);
        if (error.empty()) error = waitForFirstFrame(plugin);
        if (error.empty()) glFinish();
    }
    ~Running() {
        if (plugin) plugin->vtbl->plugin8.release(plugin);
        if (library) dlclose(library);
        glHostClose(&gl);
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
    timeDraws(
        state, [&] { return r.plugin->vtbl->draw(r.plugin) == HDX_OK; }, [] { glFinish(); });
}
BENCHMARK(host_draw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void bare_textured_quad(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    BareQuad quad;
    timeDraws(
        state,
        [&] {
            quad.draw();
            return true;
        },
        [] { glFinish(); });
}
BENCHMARK(bare_textured_quad)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void audio_to_picture(benchmark::State& state) {
    Running& r = Running::get();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    measureAudioToPicture(
        state, r.plugin,
        [&] {
            glHostClear(&r.gl, 0, 0, 0, 1);
            r.plugin->vtbl->draw(r.plugin);
        },
        [] {
            unsigned char centre[4] = {};
            glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
            return centre[0] > 128;
        });
}
BENCHMARK(audio_to_picture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
