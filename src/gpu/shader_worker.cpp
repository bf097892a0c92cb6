// The shader worker thread and the background compiles of the preset shader slots.
#include "gpu/shader_worker.h"

#include <future>
#include <utility>

namespace vortelle {

// The thread makes its own device and reports through the promise whether it is valid; up.get()
// blocks until then, so valid_ is settled when the constructor returns. An invalid device ends the
// thread at once, but it stays joinable for the destructor. The thread keeps renderDevice by
// reference, so that device must outlive the worker.
ShaderWorker::ShaderWorker(gfx::Device& renderDevice) {
    // Shared with the lambda because up.get() can return while set_value is still finishing on the
    // thread; a promise owned by this stack frame could be gone by then.
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> up = started->get_future();
    thread_ = std::thread([this, &renderDevice, started] {
        // The device is made, used and destroyed here, where its context is current.
        gfx::Device device({.shareWith = &renderDevice});
        started->set_value(device.valid());
        if (!device.valid()) return;
        for (;;) {
            std::unique_ptr<ShaderJob> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // stop_ is tested apart from held_, so a held worker still wakes up and exits when
                // it is destroyed.
                wake_.wait(lock, [this] { return stop_ || (!held_ && !queue_.empty()); });
                if (stop_) break;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs without the mutex, so submit and collect do not wait behind a long compile.
            work(device, renderDevice, *job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.push_back(std::move(job));
            }
            finished_.notify_all();
        }
        device.releaseCurrent();
    });
    valid_ = up.get();
}

// Sets stop_ under the mutex so the worker cannot miss it between testing its predicate and going
// to sleep. The flag is read between jobs, so the join waits for a job in progress, while queued
// ones are left unrun.
ShaderWorker::~ShaderWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    queue_.clear();
    done_.clear();
}

void ShaderWorker::submit(std::unique_ptr<ShaderJob> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// Affects the next pick from the queue, not a job already running. Releasing needs the notify, as
// the worker may be asleep although jobs are queued.
void ShaderWorker::hold(bool held) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
    }
    wake_.notify_all();
}

std::vector<std::unique_ptr<ShaderJob>> ShaderWorker::collect() {
    std::vector<std::unique_ptr<ShaderJob>> finished;
    std::lock_guard<std::mutex> lock(mutex_);
    while (!done_.empty()) {
        finished.push_back(std::move(done_.front()));
        done_.pop_front();
    }
    return finished;
}

// Returns at once when an uncollected job is already there. Nothing is taken out here, so collect
// still has to follow.
void ShaderWorker::waitForFinished(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait_for(lock, limit, [this] { return !done_.empty(); });
}

void ShaderWorker::work(gfx::Device& device, gfx::Device& renderDevice, ShaderJob& job) {
    if (failEveryJob_) {
        job.failed = true;
        return;
    }
    for (BackgroundShader& s : job.shaders) {
        if (job.phase == ShaderJob::Phase::warmUp) {
            if (!s.shader || !s.vertexShader) continue;
            for (const gfx::WarmUpDesc& desc : s.warmUps) {
                device.warmUp(*s.vertexShader, *s.shader, desc);
            }
            continue;
        }
        shader_compiler::CompiledShader compiled;
        if (!compileShaderCode(job.include, s.text, "PS", presetShaderProfile(s.version), s.kind,
                               renderDevice.description().traits, compiled)) {
            continue;
        }
        auto shader = std::make_shared<gfx::PixelShader>(device.makePixelShader(compiled.code));
        if (!shader->valid() || !renderDevice.adopt(*shader)) continue;
        s.shader = std::move(shader);
        s.reflection = std::move(compiled.reflection);
        s.compiled = true;
    }
}

namespace {

// As a compile on the render thread would leave the record: the compiled shader with
// its table and bindings, or the fallback.
void takeShader(const PresetShaderEnvironment& env, BackgroundShader& s, bool failed,
                ShaderRecord& record) {
    std::shared_ptr<ConstantTable> table;
    // A table that cannot be built leads to the fallback just as a failed compile does.
    if (!failed && s.compiled) table = ConstantTable::build(*env.device, s.reflection);
    if (table) {
        record.assign(
            {.vertexShader = nullptr, .pixelShader = s.shader, .table = std::move(table)});
        record.params.cacheParams(*record.table, env.params);
        return;
    }
    // The empty pointer tells takeCompiled that this entry has nothing to warm up.
    s.shader.reset();
    const ShaderRecord* fallback = nullptr;
    if (env.fallbacks) {
        fallback = s.kind == ShaderKind::warp ? &env.fallbacks->warpPs : &env.fallbacks->compPs;
    }
    if (fallback) {
        record.shareFrom(*fallback);
    } else {
        record.release();
    }
}

ShaderRecord& recordOf(PresetShaders& shaders, ShaderKind kind) {
    return kind == ShaderKind::warp ? shaders.warp : shaders.comp;
}

}  // namespace

// With shaderLevel 0 or both versions 0 there is nothing to compile: the slot goes straight back
// to idle and the result is still true, so the caller does not compile on its own thread.
bool BackgroundPresetShaders::start(ShaderWorker* worker, int slot,
                                    const PresetShaderEnvironment& env,
                                    const PresetShaderSource& source) {
    if (!worker || !worker->valid() || !env.device) return false;
    Slot& s = slots_.at(size_t(slot));
    // The fresh ticket replaces the old one, so a late job from an earlier start in this slot no
    // longer matches in poll.
    s = {.ticket = nextTicket_++,
         .stage = Stage::compiling,
         .warpVersion = source.warpVersion,
         .compVersion = source.compVersion};
    auto job = std::make_unique<ShaderJob>();
    job->ticket = s.ticket;
    job->include = std::string(env.include);
    if (env.shaderLevel > 0) {
        if (source.warpVersion > 0) {
            job->shaders.push_back({.kind = ShaderKind::warp,
                                    .version = source.warpVersion,
                                    .text = std::string(source.warpText)});
        }
        if (source.compVersion > 0) {
            job->shaders.push_back({.kind = ShaderKind::composite,
                                    .version = source.compVersion,
                                    .text = std::string(source.compText)});
        }
    }
    if (job->shaders.empty()) {
        s.stage = Stage::idle;
        return true;
    }
    worker->submit(std::move(job));
    return true;
}

void BackgroundPresetShaders::takeCompiled(const BackgroundShaderEnvironment& env,
                                           PresetShaders& shaders, ShaderJob& job) {
    for (BackgroundShader& s : job.shaders) {
        ShaderRecord& record = recordOf(shaders, s.kind);
        // The record has to be filled first, because warmUpStates reads it to work out the draws.
        takeShader(env.shaders, s, job.failed, record);
        if (!s.shader) continue;
        s.vertexShader = s.kind == ShaderKind::warp ? env.warpVertexShader : env.compVertexShader;
        if (env.warmUpStates) s.warmUps = env.warmUpStates(s.kind, record);
    }
}

// Handles the finished jobs of all three slots, whichever one was asked about, and matches them by
// ticket. slots_ and slots run in parallel: the index found in one selects the records in the
// other.
bool BackgroundPresetShaders::poll(ShaderWorker* worker, const BackgroundShaderEnvironment& env,
                                   std::array<PresetShaders, 3>& slots, int slot) {
    if (worker) {
        for (std::unique_ptr<ShaderJob>& job : worker->collect()) {
            size_t index = 0;
            while (index < slots_.size() && slots_[index].ticket != job->ticket) ++index;
            if (index == slots_.size()) continue;  // abandoned: dropped here
            Slot& s = slots_[index];
            if (job->phase == ShaderJob::Phase::warmUp) {
                s.stage = Stage::idle;
                continue;
            }
            takeCompiled(env, slots[index], *job);
            bool warm = false;
            for (const BackgroundShader& b : job->shaders) {
                warm |= b.shader && b.vertexShader && !b.warmUps.empty();
            }
            if (!warm || job->failed) {
                s.stage = Stage::idle;
                continue;
            }
            // The records hold the shaders already; the worker only draws with them.
            job->phase = ShaderJob::Phase::warmUp;
            s.stage = Stage::warmingUp;
            worker->submit(std::move(job));
        }
    }
    return slots_.at(size_t(slot)).stage == Stage::idle;
}

bool BackgroundPresetShaders::waitUntilReady(ShaderWorker& worker,
                                             const BackgroundShaderEnvironment& env,
                                             std::array<PresetShaders, 3>& slots, int slot,
                                             std::chrono::steady_clock::duration patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    bool ready = poll(&worker, env, slots, slot);
    while (!ready && std::chrono::steady_clock::now() < giveUp) {
        worker.waitForFinished(std::chrono::milliseconds(100));
        ready = poll(&worker, env, slots, slot);
    }
    return ready;
}

// While compiling, the records are still empty, so they get the fallback here; while warming up
// they already hold their shaders and are left alone. Clearing the slot sets its ticket to 0,
// which no job carries since tickets start at 1: if job 7 comes back afterwards, poll finds no
// match and drops it.
void BackgroundPresetShaders::abandon(const BackgroundShaderEnvironment& env,
                                      std::array<PresetShaders, 3>& slots, int slot) {
    Slot& s = slots_.at(size_t(slot));
    if (s.stage == Stage::compiling && env.shaders.shaderLevel > 0) {
        PresetShaders& shaders = slots.at(size_t(slot));
        BackgroundShader none;
        if (s.warpVersion > 0) {
            none.kind = ShaderKind::warp;
            takeShader(env.shaders, none, true, shaders.warp);
        }
        if (s.compVersion > 0) {
            none.kind = ShaderKind::composite;
            takeShader(env.shaders, none, true, shaders.comp);
        }
    }
    s = {};
}

}  // namespace vortelle
