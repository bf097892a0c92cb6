// Loading the plug-in and answering its callbacks.
#include "play_plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vortelle::app {

// Answers the plug-in's host callbacks through two static function tables and drives the plug-in
// through its own table. open() takes an object from a library, load() gives that object the
// callback pointers before calling its load slot, and initDevice() stores the device that
// getDevice() hands out. declareParameter() keeps addresses of the plug-in's own variables, which
// cut(), fade(), changeSpeed() and presetName() later write or read. draw() fills the corners that
// getTexture() points to. load(), initDevice(), draw() and feed() use plugin_ unchecked, so they
// need a successful open() first.
struct PluginCallbacks {
    // The cast holds because the callback object is the first member of its wrapper, so both share
    // one address. Putting another member before it would break every callback.
    static PluginHost& of(HdxHostCallbacks* self) {
        return *reinterpret_cast<PluginHost::Callbacks*>(self)->host;
    }
    static PluginHost& of(HdxHostVideoCallbacks* self) {
        return *reinterpret_cast<PluginHost::VideoCallbacks*>(self)->host;
    }

    static HdxResult unused(HdxHostCallbacks*) { return HDX_E_NOTIMPL; }
    static HdxResult unusedVideo(HdxHostVideoCallbacks*) { return HDX_E_NOTIMPL; }

    // Runs on the plug-in's render thread, once, while the player waits in
    // load or device initialisation; the folder does not change meanwhile.
    static HdxResult getString(HdxHostCallbacks* self, const char* query, char* buffer,
                               int32_t size) {
        // The size is tested before the cast below, where a negative value would turn into a huge
        // one.
        if (!query || !buffer || size <= 0 || std::strcmp(query, "get_hdx_folder") != 0) {
            return HDX_E_NOTIMPL;
        }
        std::snprintf(buffer, static_cast<size_t>(size), "%s", of(self).hostFolder_.c_str());
        return HDX_OK;
    }

    // Keeps the address, not the value, so the variable must outlive its use here. Identifiers the
    // player does not know are accepted and ignored.
    static HdxResult declareParameter(HdxHostCallbacks* self, void* variable, int32_t kind,
                                      int32_t identifier, const char*, const char*,
                                      float defaultValue) {
        PluginHost& host = of(self);
        if (!variable) return HDX_E_POINTER;
        switch (kind) {
            case HDX_PARAM_BUTTON:
                if (identifier == HDX_VORTELLE_CUT)
                    host.cutButton_ = static_cast<int32_t*>(variable);
                if (identifier == HDX_VORTELLE_FADE) {
                    host.fadeButton_ = static_cast<int32_t*>(variable);
                }
                break;
            case HDX_PARAM_SLIDER:
                if (identifier == HDX_VORTELLE_SPEED)
                    host.speedSlider_ = static_cast<float*>(variable);
                break;
            case HDX_PARAM_TEXT:
                // For text, the default value carries the buffer's size in characters, which later
                // bounds the read in presetName().
                if (identifier == HDX_VORTELLE_PRESET_NAME && defaultValue >= 1.0f) {
                    host.presetName_ = static_cast<const char*>(variable);
                    host.presetNameSize_ = static_cast<int32_t>(defaultValue);
                }
                break;
            // Only the entry that matches the wanted size writes to the variable; the others leave
            // it alone.
            case HDX_PARAM_RADIO:
                // The group's variable holds the chosen entry's identifier.
                if (identifier == host.resolution_) *static_cast<int32_t*>(variable) = identifier;
                break;
        }
        return HDX_OK;
    }

    // HDX_OK does not promise a device: another engine kind, or a call before initDevice(), gets a
    // null pointer.
    static HdxResult getDevice(HdxHostVideoCallbacks* self, int32_t kind, void** device) {
        if (!device) return HDX_E_POINTER;
        PluginHost& host = of(self);
        *device = kind == HDX_VIDEO_ENGINE_GL && host.deviceGiven_ ? &host.device_ : nullptr;
        return HDX_OK;
    }

    // Gives no texture, only the place to draw. The vertices stay in the host's own array, so the
    // pointer remains valid after the call.
    static HdxResult getTexture(HdxHostVideoCallbacks* self, int32_t kind, void** texture,
                                const HdxHostVertex** vertices) {
        if (texture) *texture = nullptr;
        if (!vertices) return HDX_E_POINTER;
        *vertices = kind == HDX_VIDEO_ENGINE_GL ? of(self).corners_ : nullptr;
        return HDX_OK;
    }
};

namespace {

// The entries are positional, so their order must match the slots of the SDK's table.
const HdxHostCallbacksVtbl kCallbacks = {PluginCallbacks::unused, PluginCallbacks::unused,
                                         PluginCallbacks::getString,
                                         PluginCallbacks::declareParameter};
const HdxHostVideoCallbacksVtbl kVideoCallbacks = {
    PluginCallbacks::unusedVideo, PluginCallbacks::getDevice, PluginCallbacks::getTexture};

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// The wrappers store this object's address, which is why a host must stay where it was built.
PluginHost::PluginHost()
    : callbacks_{{&kCallbacks}, this}, videoCallbacks_{{&kVideoCallbacks}, this} {}

PluginHost::~PluginHost() { close(); }

bool PluginHost::open(const std::vector<std::string>& candidates, std::string& error) {
    std::string tried;
    for (const std::string& path : candidates) {
        if (!tried.empty()) tried += "; ";
        if (!fileExists(path)) {
            tried += path + " (not there)";
            continue;
        }
        // RTLD_NOW makes an unresolved function fail here, while the next candidate can still be
        // tried, and not at its first call.
        library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_) {
            // dlerror() clears its message when read, so it is called once and the result kept.
            const char* why = ::dlerror();
            tried += path + " (" + (why ? why : "cannot be loaded") + ")";
            continue;
        }
        auto get = reinterpret_cast<HdxGetClassObjectFn>(::dlsym(library_, "DllGetClassObject"));
        void* object = nullptr;
        if (get && get(&HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8, &object) == HDX_OK && object) {
            plugin_ = static_cast<IHdxPluginVideoFx8*>(object);
            return true;
        }
        tried += path + " (gives no Vortelle plug-in object)";
        ::dlclose(library_);
        // Cleared so that close() does not unload the same library a second time.
        library_ = nullptr;
    }
    error = "cannot load the plug-in library; tried: " + (tried.empty() ? "nothing" : tried);
    return false;
}

bool PluginHost::load(const PluginLoad& load, std::string& error) {
    hostFolder_ = load.hostFolder;
    resolution_ = load.resolution;
    if (load.device) {
        device_ = *load.device;
        deviceGiven_ = true;
    }
    plugin_->host = &callbacks_.callbacks;
    plugin_->sampleRate = load.sampleRate;
    plugin_->video = &videoCallbacks_.video;
    const HdxResult result = plugin_->vtbl->plugin8.load(plugin_);
    if (result != HDX_OK) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
        error = std::string("the plug-in did not load (") + code + ")";
        return false;
    }
    return true;
}

bool PluginHost::initDevice(const HdxGlDevice& device) {
    // Stored before the call, because getDevice() answers null until the flag is set. The flag
    // stays set if the call fails, so close() still calls deviceClose.
    device_ = device;
    deviceGiven_ = true;
    return plugin_->vtbl->deviceInit(plugin_) == HDX_OK;
}

bool PluginHost::draw(const PictureRect& rect) {
    // Vertex 0 is the picture's top-left corner, vertex 2 the opposite one.
    const HdxHostVertex corners[4] = {{rect.left, rect.top, 0, 0xffffffffu, 0, 0},
                                      {rect.right, rect.top, 0, 0xffffffffu, 1, 0},
                                      {rect.right, rect.bottom, 0, 0xffffffffu, 1, 1},
                                      {rect.left, rect.bottom, 0, 0xffffffffu, 0, 1}};
    // Copied into the member because getTexture() hands out its address; the local array ends with
    // this function.
    std::memcpy(corners_, corners, sizeof corners);
    return plugin_->vtbl->draw(plugin_) == HDX_OK;
}

void PluginHost::feed(const float* samples, std::int32_t frames) {
    plugin_->vtbl->audioSamples(plugin_, samples, frames);
}

// A press is two changes, down and up, and the plug-in is told of each while the variable holds
// that value. A button that was never declared is ignored.
void PluginHost::pressButton(std::int32_t* button, std::int32_t identifier) {
    if (!button) return;
    *button = 1;
    plugin_->vtbl->plugin8.parameterChanged(plugin_, identifier);
    *button = 0;
    plugin_->vtbl->plugin8.parameterChanged(plugin_, identifier);
}

void PluginHost::cut() { pressButton(cutButton_, HDX_VORTELLE_CUT); }

void PluginHost::fade() { pressButton(fadeButton_, HDX_VORTELLE_FADE); }

// With the slider at 0.5, 0.5 * 29 = 14.5 gives step 14; one step up is 15, stored as 15.5 / 29,
// about 0.53. The top step, 29, would give 29.5 / 29, so it is capped at 1.
std::string PluginHost::changeSpeed(int steps) {
    if (!speedSlider_) return "no speed slider";
    // The middle of each step, so that a host's float rounding never lands
    // the slider on a step's edge.
    const int step = std::clamp(static_cast<int>(std::floor(*speedSlider_ * kSpeedSteps)) + steps,
                                0, kSpeedSteps);
    *speedSlider_ = std::min(1.0f, (static_cast<float>(step) + 0.5f) / kSpeedSteps);
    // The plug-in hears of the new value before it is asked for the text that describes it.
    plugin_->vtbl->plugin8.parameterChanged(plugin_, HDX_VORTELLE_SPEED);
    char text[32] = {};
    if (plugin_->vtbl->plugin8.parameterText(plugin_, HDX_VORTELLE_SPEED, text, sizeof text) !=
        HDX_OK) {
        text[0] = '\0';
    }
    char line[64];
    std::snprintf(line, sizeof line, "%s (slider %.2f)", text, static_cast<double>(*speedSlider_));
    return line;
}

std::string PluginHost::presetName() const {
    if (!presetName_) return {};
    // The declared size bounds the search for the terminator, so a completely filled buffer is not
    // read past its end.
    return std::string(presetName_, ::strnlen(presetName_, static_cast<size_t>(presetNameSize_)));
}

void PluginHost::close() {
    if (plugin_) {
        // The device is closed while the object still exists, and the library goes last because
        // the code of both calls lives in it.
        if (deviceGiven_) plugin_->vtbl->deviceClose(plugin_);
        deviceGiven_ = false;
        plugin_->vtbl->plugin8.release(plugin_);
        plugin_ = nullptr;
        // These point at the plug-in's variables, so they must not outlive it. Afterwards the
        // buttons do nothing and presetName() is empty.
        cutButton_ = fadeButton_ = nullptr;
        speedSlider_ = nullptr;
        presetName_ = nullptr;
    }
    if (library_) {
        ::dlclose(library_);
        library_ = nullptr;
    }
}

}  // namespace vortelle::app
