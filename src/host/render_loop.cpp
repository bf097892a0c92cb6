// The render loop's start-up, turn and shut-down.
#include "host/render_loop.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vortelle {

namespace {

// The output surface is cleared to transparent black before every frame.
constexpr float kClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

RenderLoop::RenderLoop(CPlugin& engine, ClockSource& clock, AudioIntake& audio)
    : engine_(engine), clock_(clock), audio_(audio) {}

RenderLoop::~RenderLoop() { stop(); }

bool RenderLoop::start(const RenderLoopConfig& config) {
    stop();
    error_.clear();
    if (config.renderWidth <= 0 || config.renderHeight <= 0) {
        error_ = "the output size must be positive";
        return false;
    }
    onHostDisplay_ = false;
    if (config.hostDisplay) {
        device_ = std::make_unique<gfx::Device>(gfx::DeviceDesc{.display = config.hostDisplay});
        onHostDisplay_ = device_->valid();
    }
    if (!onHostDisplay_) device_ = std::make_unique<gfx::Device>();
    if (!device_->valid()) {
        error_ = "no GL device: " + device_->error();
        releaseDevice();
        return false;
    }
    depth_ = device_->makeTexture({.width = config.renderWidth,
                                   .height = config.renderHeight,
                                   .format = gfx::Format::depth24Stencil8,
                                   .renderTarget = true});
    // Shareable: the host side opens it on its own device and draws it. The
    // frame is drawn into a target of its own and copied over when whole:
    // the host reads the surface at any moment, and a driver may carry out a
    // frame's first steps (its clear) long before its last (the composite,
    // after the frame limiter's wait), which would show the host a blank
    // surface for most of every frame. Without a sharer the frame target is
    // the output itself.
    shareOutput_ = config.shareOutput;
    const gfx::TextureDesc surface = {.width = config.renderWidth,
                                      .height = config.renderHeight,
                                      .format = gfx::Format::rgba32f,
                                      .renderTarget = true};
    frame_ = device_->makeTexture(surface);
    if (shareOutput_) {
        gfx::TextureDesc shared = surface;
        shared.shareable = true;
        output_ = device_->makeTexture(shared);
    }
    if (!depth_.valid() || !frame_.valid() || (shareOutput_ && !output_.valid())) {
        error_ = std::string("cannot make the ") +
                 (depth_.valid() ? "output surface" : "depth target") + ": " + device_->error();
        releaseDevice();
        return false;
    }
    // The engine's frame finds this target bound on entry and draws its last
    // pass into it.
    bindOutput();
    if (config.outputReady && shareOutput_) config.outputReady(output_.sharedHandle());

    presetName_ = config.presetName;
    char* name = presetName_ ? presetName_ : ownPresetName_;
    name[0] = '\0';
    engine_.setClockSource(clock_);
    engine_.startOptions = config.options;
    engine_.startOptions.seed = config.seed;
    std::string folder = config.dataFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!engine_.bringUp(*device_, folder, name, config.renderWidth, config.renderHeight)) {
        error_ = engine_.lastError().empty() ? "the engine could not start" : engine_.lastError();
        releaseDevice();
        return false;
    }
    if (config.waitForWholePresetList) {
        while (engine_.library.scanRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watchdog_.reset();
    if (config.watchdog) watchdog_.emplace();
    running_ = true;
    return true;
}

// One frame, in the order render/frame.h lists.
bool RenderLoop::turn(const RenderRequests& requests) {
    if (!running_) return false;
    // Requests. A cut and a fade in the same turn: the cut first, then the
    // fade starts another change.
    if (requests.cut) engine_.changePreset(0.0f);
    if (requests.fade) engine_.changePreset(kFadeSeconds);
    if (requests.switchSeconds) engine_.settings.timeBetweenPresets = *requests.switchSeconds;
    if (!requests.hostReady) return false;

    // Clear. The frame leaves its own targets bound.
    const auto started = std::chrono::steady_clock::now();
    bindOutput();
    device_->context().clearRenderTarget(kClearColor);
    // The picture goes out before the frame limiter waits for the next turn:
    // shown after the wait, every picture would reach the host up to a frame
    // period later than it could. A shared surface makes flush() finish the
    // frame, so the host never sees half of one.
    engine_.frameStep(audio_.engineWave(), [this] {
        if (shareOutput_) device_->context().blit(frame_, output_);
        device_->context().flush();
    });
    if (watchdog_) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        watchOver(spent.count());
    }
    return true;
}

void RenderLoop::watchOver(double frameSeconds) {
    switch (watchdog_->frameDone(frameSeconds, engine_.switcher.presetSwitchCount)) {
        case FrameWatchdog::Step::none:
            return;
        case FrameWatchdog::Step::fallbackShaders:
            if (engine_.useFallbackShadersForCurrentPreset()) return;
            // No shader of its own to take away: straight to the next step.
            [[fallthrough]];
        case FrameWatchdog::Step::nextPreset:
            engine_.leaveCurrentPreset();
            return;
    }
}

void RenderLoop::stop() {
    if (!running_) return;
    running_ = false;
    engine_.shutDown();
    releaseDevice();
}

void RenderLoop::bindOutput() { device_->context().setRenderTarget(&frame_, &depth_); }

// The output surface, the depth target, then the device with its context.
void RenderLoop::releaseDevice() {
    if (device_) device_->context().setRenderTarget(nullptr, nullptr);
    output_.reset();
    frame_.reset();
    depth_.reset();
    liveObjectsAtRelease_ = device_ ? device_->liveObjectCount() : 0;
    device_.reset();
}

}  // namespace vortelle
