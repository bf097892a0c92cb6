// Fuzz target for reading untrusted preset files: any bytes are loaded as a
// preset (key index, program lines, generated shaders), its programs compiled
// and its init programs run, then the checker's fault finder goes over it and
// one frame is evaluated.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "preset/preset_programs.h"
#include "preset/preset_state.h"

namespace {

// The input is handed over as a file, the way presets arrive; an in-memory
// file keeps the disk out of the loop.
struct MemoryFile {
    MemoryFile() : fd(memfd_create("preset", 0)) { path = "/proc/self/fd/" + std::to_string(fd); }
    ~MemoryFile() { close(fd); }
    void set(const uint8_t* data, size_t size) {
        if (ftruncate(fd, 0) != 0) {
            return;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (wrote <= 0) {
                return;
            }
            done += static_cast<size_t>(wrote);
        }
    }
    int fd;
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile file;
    static auto state = std::make_unique<vortelle::PresetState>();
    static auto previous = [] {
        auto p = std::make_unique<vortelle::PresetState>();
        p->resetToDefaults();
        return p;
    }();
    static const vortelle::PresetShaderTemplates templates{"head\x01shader_body\x01{\x01",
                                                           "head\x01{ x } tail"};
    file.set(data, size);
    vortelle::PresetFrameInputs engine;
    engine.engineTime = 1.0f;
    engine.fps = 60.0;
    engine.meshX = 8.0;
    engine.meshY = 6.0;
    state->load(file.path, engine, templates);
    vortelle::findProgramFaults(*state);
    state->isBlending = size % 2 == 0;
    state->blendProgress = 0.5f;
    vortelle::runPerFrameEquations(*state, *previous, engine, static_cast<unsigned>(size & 15));
    return 0;
}
