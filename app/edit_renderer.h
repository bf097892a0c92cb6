// The engine side of `vortelle edit`: a thread of its own that owns the
// engine and its device and runs them through the render loop, as the
// plug-in's render thread does, but with the engine in reach: between frames
// it reloads the edited preset when its file is saved, keeps the last good
// version drawing while a save does not compile, and reads the values the
// preset's programs leave for the live-value overlay.
//
// A reload is a hard cut that keeps the engine's time and the feedback image;
// a save is checked first with the checks of `vortelle check`, and only a
// clean one replaces what is drawn.
//
// The window's thread asks for things through request() and reads what the
// thread publishes through status(); the picture goes through the render
// loop's shared output surface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_intake.h"
#include "platform/gfx/gfx.h"

namespace vortelle::app {

struct EditRendererConfig {
    std::string presetPath;
    std::string dataFolder;
    int width = 1280, height = 720;
};

// What the programs of the preset drawn now leave, as the overlay shows it.
struct LiveValues {
    double fps = 0, time = 0;
    double bass = 0, mid = 0, treb = 0;
    double bassAtt = 0, midAtt = 0, trebAtt = 0;
    double q[8] = {};
    // "own", "fallback" (the preset's shader did not compile and the engine's
    // runs instead) or "none" (the preset brings no such shader).
    std::string warp = "none", comp = "none";
};

struct EditStatus {
    // The preset file followed and the name of the version drawn.
    std::string presetPath;
    std::string drawnName;
    // The faults of the file as last read, as check prints them after the
    // file name; empty when it is clean. While there are any, the last clean
    // version keeps drawing.
    std::vector<std::string> errors;
    LiveValues live;
    bool paused = false;
    // Engine frames rendered; the reload counts and the frame that first drew
    // the last one, so the window knows when it shows it.
    std::int64_t frames = 0;
    int reloads = 0;
    std::int64_t reloadFrame = -1;
    // The last load followed a step to another file, not a save.
    bool reloadWasStep = false;
    // The modification time of the file the last reload read, in seconds of
    // the real-time clock: how long a save took to reach the window.
    double reloadFileTime = 0;
};

class EditRenderer {
  public:
    enum class Request { reload, togglePause, previous, next };

    EditRenderer();
    ~EditRenderer();
    EditRenderer(const EditRenderer&) = delete;
    EditRenderer& operator=(const EditRenderer&) = delete;

    // Starts the thread and waits until the engine has come up with its first
    // preset. False with why in `error`.
    bool start(const EditRendererConfig& config, std::string& error);
    void stop();

    // The output surface the window opens.
    gfx::SharedHandle output() const { return gfx::SharedHandle{output_.load()}; }
    // Audio thread: what is played now.
    AudioIntake& intake() { return intake_; }

    void request(Request request);
    EditStatus status() const;

  private:
    struct Engine;
    void run(const EditRendererConfig& config);

    AudioIntake intake_;
    std::thread thread_;
    std::atomic<std::uint64_t> output_{0};
    std::atomic<bool> running_{false};
    std::atomic<int> startState_{0};  // 0 starting, 1 running, -1 failed
    std::string startError_;          // written before startState_ is -1

    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    EditStatus status_;
};

// The .vort files of `folder` in name order: what Left and Right step through.
std::vector<std::string> presetsInFolder(const std::string& folder);

}  // namespace vortelle::app
