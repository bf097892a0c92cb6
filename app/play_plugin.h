// The player's side of the host SDK: loads vortelle_plugin.so with dlopen,
// answers the plug-in's host callbacks and drives it by slot, as the DJ host
// does. It knows the plug-in only through vortelle/hdx_sdk.h.
//
//     PluginHost plugin;
//     plugin.open(pluginLibraryCandidates(), error);        // dlopen, DllGetClassObject
//     plugin.load({.hostFolder = ..., .device = window's EGL display and context});  // slot 0
//     plugin.initDevice(window's EGL display and context);  // slot 10
//     ... audio thread: plugin.feed(samples, frames);       // slot 12
//     ... each frame:   plugin.draw(corners);               // slot 9
//     plugin.close();                                       // slots 11 and 2, dlclose
//
// Threads: feed() runs on the audio thread, everything else on the thread
// that keeps the window's GL context current. feed() may only run between
// load() and close().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vortelle/hdx_sdk.h"

namespace vortelle::app {

// The plug-in's four output sizes, by the identifier of their entry.
struct PluginOutputSize {
    std::int32_t identifier;
    int width, height;
};
inline constexpr PluginOutputSize kPluginOutputSizes[] = {
    {HDX_VORTELLE_RESOLUTION_SD, 720, 576},
    {HDX_VORTELLE_RESOLUTION_HD, 1280, 720},
    {HDX_VORTELLE_RESOLUTION_FHD, 1920, 1080},
    {HDX_VORTELLE_RESOLUTION_4K, 3840, 2160},
};

struct PluginLoad {
    // The answer to "get_hdx_folder": Plugins64/Vortelle2/ under it holds the
    // plug-in's data.
    std::string hostFolder;
    std::int32_t sampleRate = 44100;
    std::int32_t resolution = HDX_VORTELLE_RESOLUTION_HD;
    // The host's device, handed over from load on: the plug-in's render thread then
    // makes its context on the same display, and its picture reaches the window without
    // a copy. None: the device comes only with device initialisation, and the render
    // thread, on a display of its own by then, hands over a copy of every frame.
    std::optional<HdxGlDevice> device = {};
};

// Where the plug-in's picture goes: its top-left and bottom-right corners in
// the clip space of the host's viewport, as hdx_sdk.h gives them (y = +1 is
// the first row of the host's target in memory).
struct PictureRect {
    float left = -1, top = 1, right = 1, bottom = -1;
};

class PluginHost {
  public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the first library of `candidates` that opens and makes the
    // plug-in object. False with every path tried and why in `error`.
    bool open(const std::vector<std::string>& candidates, std::string& error);
    // Fills in the host's part of the object and calls load (slot 0).
    bool load(const PluginLoad& load, std::string& error);
    // Device initialised (slot 10) with the window's context current.
    bool initDevice(const HdxGlDevice& device);
    // Draw (slot 9) over `rect` into the bound framebuffer; false when the
    // plug-in had nothing to draw.
    bool draw(const PictureRect& rect);
    // Audio samples (slot 12): `frames` stereo frames, interleaved.
    void feed(const float* samples, std::int32_t frames);

    // The buttons and the slider, as a host's user moves them (slot 4).
    void cut();
    void fade();
    // Moves the speed slider by `steps` of kSpeedSteps over its range (down,
    // towards "Fast", for negative steps) and returns its new value with the
    // plug-in's text for it (slot 5), e.g. "Fast (slider 0.05)".
    static constexpr int kSpeedSteps = 29;
    std::string changeSpeed(int steps);

    // The preset name the plug-in last gave in draw.
    std::string presetName() const;

    // Device closing (slot 11) with the window's context current, release
    // (slot 2), then dlclose. Safe to call more than once.
    void close();

    // The host's callback objects, with the host after them.
    struct Callbacks {
        HdxHostCallbacks callbacks;
        PluginHost* host;
    };
    struct VideoCallbacks {
        HdxHostVideoCallbacks video;
        PluginHost* host;
    };

  private:
    friend struct PluginCallbacks;
    void pressButton(std::int32_t* button, std::int32_t identifier);

    void* library_ = nullptr;
    IHdxPluginVideoFx8* plugin_ = nullptr;
    Callbacks callbacks_;
    VideoCallbacks videoCallbacks_;
    std::string hostFolder_;
    std::int32_t resolution_ = HDX_VORTELLE_RESOLUTION_HD;
    HdxGlDevice device_ = {};
    bool deviceGiven_ = false;
    HdxHostVertex corners_[4] = {};

    // The plug-in's parameter variables, as it declared them.
    std::int32_t* cutButton_ = nullptr;
    std::int32_t* fadeButton_ = nullptr;
    float* speedSlider_ = nullptr;
    const char* presetName_ = nullptr;
    std::int32_t presetNameSize_ = 0;
};

}  // namespace vortelle::app
