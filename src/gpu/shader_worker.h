// Preset shaders compiled and warmed up on a worker thread, so that a blended preset
// change costs the render thread no more than an ordinary frame.
//
// The worker owns a GL device that shares objects with the render device. A pending
// preset's shaders go through two jobs:
//   1. compile (worker): HLSL to GLSL, and the GL shader object, handed to the render
//      device (gfx::Device::adopt);
//   2. on the render thread, at the next poll: the constant table, the name bindings
//      (CShaderParams::cacheParams, which may load textures) and the fallback for a
//      shader that failed, exactly as a compile on the render thread gives; then the
//      states the shader will be drawn with (WarmUpDesc, from the render layer);
//   3. warm-up (worker), where the render device's driver generates a draw's code at the
//      draw (gfx::DriverTraits::generatesCodeAtFirstDraw; the states are then given): one
//      draw per state, so the driver has generated the code the render thread's first
//      real draw needs.
// In a free run the render thread never waits: it polls once a frame. A lockstep run
// (an offline render on the virtual clock) waits on the frame its switch is due, so that
// its frames do not depend on how fast the worker is (waitUntilReady). Jobs carry shader
// objects of the render device, so a job is always destroyed on the render thread
// (collected, or left over when the worker is destroyed there); the worker only runs
// them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/shader_build.h"
#include "gpu/shader_record.h"
#include "platform/gfx/gfx.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

// One preset shader body on its way through the worker.
struct BackgroundShader {
    ShaderKind kind = ShaderKind::warp;
    int version = 0;
    std::string text = {};
    // Set by the compile job.
    bool compiled = false;
    shader_compiler::Reflection reflection = {};
    std::shared_ptr<gfx::PixelShader> shader = {};  // belongs to the render device
    // Set on the render thread for the warm-up job: the vertex shader it pairs with
    // and the states of its draws.
    std::shared_ptr<gfx::VertexShader> vertexShader = {};
    std::vector<gfx::WarmUpDesc> warmUps = {};
};

// The longest a lockstep run's switch frame waits for the worker, on the real clock: the
// engine's clock is virtual there and stands still while the render thread waits, so the
// engine's patience (kPendingShaderPatience, engine seconds) cannot bound this wait. A
// worker that takes longer is taken for hung, and the change goes ahead with the
// fallback for what it has not compiled.
inline constexpr std::chrono::seconds kLockstepWorkerPatience{10};

struct ShaderJob {
    enum class Phase : uint8_t { compile, warmUp };
    uint64_t ticket = 0;
    Phase phase = Phase::compile;
    std::string include;
    std::vector<BackgroundShader> shaders;
    bool failed = false;  // the worker could not do the job (the shaders then fall back)
};

class ShaderWorker {
  public:
    // Starts the worker thread and waits until its device is made; valid() tells
    // whether that worked.
    explicit ShaderWorker(gfx::Device& renderDevice);
    // Stops and joins the worker; jobs not collected are destroyed on this thread.
    ~ShaderWorker();
    ShaderWorker(const ShaderWorker&) = delete;
    ShaderWorker& operator=(const ShaderWorker&) = delete;

    bool valid() const { return valid_; }
    void submit(std::unique_ptr<ShaderJob> job);
    // The finished jobs, in the order they finished.
    std::vector<std::unique_ptr<ShaderJob>> collect();
    // Waits until a job has finished or the time is up (for lockstep runs).
    void waitForFinished(std::chrono::milliseconds limit);

    // For tests: every job from now on fails (as when the worker's driver refuses).
    void failEveryJob(bool fail) { failEveryJob_ = fail; }
    // For tests: a held worker takes no job (as a slow one), until released.
    void hold(bool held);

  private:
    void run(gfx::Device& renderDevice);
    void work(gfx::Device& device, gfx::Device& renderDevice, ShaderJob& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::unique_ptr<ShaderJob>> queue_;
    std::deque<std::unique_ptr<ShaderJob>> done_;
    bool stop_ = false;
    bool held_ = false;
    std::atomic<bool> failEveryJob_ = false;
    bool valid_ = false;
    std::thread thread_;
};

// What the render thread adds to a background compile: where the shaders go and
// the states they will be drawn with.
struct BackgroundShaderEnvironment {
    PresetShaderEnvironment shaders;
    std::shared_ptr<gfx::VertexShader> warpVertexShader;
    std::shared_ptr<gfx::VertexShader> compVertexShader;
    // The states a compiled preset shader of kind will be drawn with.
    std::function<std::vector<gfx::WarmUpDesc>(ShaderKind, const ShaderRecord&)> warmUpStates;
};

// The background compiles of the engine's three preset shader slots. Render thread
// only, like the slots themselves.
class BackgroundPresetShaders {
  public:
    // Starts compiling source into slot (whose records must be empty). False when
    // there is no worker: the caller compiles on its own thread then.
    bool start(ShaderWorker* worker, int slot, const PresetShaderEnvironment& env,
               const PresetShaderSource& source);
    // Takes the worker's finished jobs into their slots and starts their next job.
    // True when slot's shaders are ready to draw (or nothing runs for it).
    bool poll(ShaderWorker* worker, const BackgroundShaderEnvironment& env,
              std::array<PresetShaders, 3>& slots, int slot);
    // Polls until slot's shaders are ready, waiting for the worker in between, for at
    // most patience of real time. False when they are still not ready then.
    bool waitUntilReady(ShaderWorker& worker, const BackgroundShaderEnvironment& env,
                        std::array<PresetShaders, 3>& slots, int slot,
                        std::chrono::steady_clock::duration patience);
    // Stops waiting for slot: shaders not compiled yet get the fallback, and what
    // the worker still returns for it is dropped.
    void abandon(const BackgroundShaderEnvironment& env, std::array<PresetShaders, 3>& slots,
                 int slot);
    // Forgets slot's work (its records are being released).
    void forget(int slot) { slots_.at(size_t(slot)) = {}; }
    bool busy(int slot) const { return slots_.at(size_t(slot)).stage != Stage::idle; }

  private:
    enum class Stage : uint8_t { idle, compiling, warmingUp };
    struct Slot {
        uint64_t ticket = 0;
        Stage stage = Stage::idle;
        int warpVersion = 0;
        int compVersion = 0;
    };
    void takeCompiled(const BackgroundShaderEnvironment& env, PresetShaders& shaders,
                      ShaderJob& job);
    std::array<Slot, 3> slots_;
    uint64_t nextTicket_ = 1;
};

}  // namespace vortelle
