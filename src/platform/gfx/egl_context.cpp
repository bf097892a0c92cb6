// EGL side of the device layer: opening a headless display (surfaceless, device platform
// or default), creating an OpenGL 3.3 core context on it and tearing both down. Kept
// apart from the GL code so that the platform can change without touching drawing.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include "support/format.h"

#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx::detail {

namespace {

// EGL displays are process-wide and eglTerminate is not reference-counted, so devices
// that share a display count their uses here and the last one terminates it. A display
// that was already initialised when a device first used it belongs to someone else (a
// host that made its own context on it) and is never terminated here.
struct DisplayUse {
    // Number of openCore calls now holding the display. An entry stays in the map only while this
    // is above zero: useDisplay erases it when initialising fails, releaseDisplay when the count
    // falls back to zero.
    int users = 0;
    // Settled once, when the count leaves zero, and kept for later users. Asking again for the
    // second device would find the display initialised by the first and take it for a host's.
    bool ours = true;
};
// Guards the map, and is held across eglInitialize and eglTerminate too, so one thread cannot
// terminate a display between another's check and its count.
std::mutex displayMutex;
std::map<EGLDisplay, DisplayUse> displayUsers;

// Querying with EGL_NO_DISPLAY gives the extensions that need no display. EGL libraries without
// client extensions return null here, which counts as not offered.
bool hasClientExtension(const char* name) {
    const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return list && epoxy_extension_in_string(list, name);
}

// Tries the platforms in turn and returns the first display handle, still uninitialised;
// useDisplay does that. Each failed attempt appends its reason to why, ending in "; ", and
// openCore trims the last separator. With automatic and deviceIndex 2, only the device platform is
// tried, since neither of the others can honour an index.
EGLDisplay openDisplay(EglPlatform platform, int deviceIndex, std::string* why) {
    if (platform == EglPlatform::automatic || platform == EglPlatform::surfaceless) {
        if (deviceIndex < 0 && hasClientExtension("EGL_MESA_platform_surfaceless")) {
            EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA,
                                                    EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY) return d;
            *why += formatString("surfaceless platform: %s; ", eglErrorName(eglGetError()));
        } else if (platform == EglPlatform::surfaceless) {
            *why += "EGL_MESA_platform_surfaceless is not offered; ";
        }
    }
    if (platform == EglPlatform::automatic || platform == EglPlatform::device) {
        if (hasClientExtension("EGL_EXT_platform_device") &&
            hasClientExtension("EGL_EXT_device_enumeration")) {
            EGLDeviceEXT devices[16];
            EGLint count = 0;
            if (!eglQueryDevicesEXT(16, devices, &count)) count = 0;
            // An index equal to the count is already out of range: index 2 with 2 devices fails.
            // An index of -1 passes even when count is 0; the loop below then runs zero times and
            // the general message is added.
            if (deviceIndex >= count) {
                *why += formatString("EGL device %d does not exist (found %d); ", deviceIndex,
                                     int(count));
            } else {
                // The half-open range [first, last) covers every device found or just the one
                // asked for: with 3 devices, -1 gives 0 to 3 and index 1 gives 1 to 2.
                int first = deviceIndex < 0 ? 0 : deviceIndex;
                int last = deviceIndex < 0 ? count : deviceIndex + 1;
                for (int i = first; i < last; ++i) {
                    EGLDisplay d =
                        eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                    if (d != EGL_NO_DISPLAY) return d;
                }
                *why += "no EGL device gives a display; ";
            }
        } else {
            *why += "EGL_EXT_platform_device is not offered; ";
        }
    }
    if ((platform == EglPlatform::automatic && deviceIndex < 0) ||
        platform == EglPlatform::defaultDisplay) {
        EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (d != EGL_NO_DISPLAY) return d;
        *why += "no default EGL display; ";
    }
    return EGL_NO_DISPLAY;
}

// Counts one more user of the display, initialising it for the first. Each true result needs one
// releaseDisplay; a false result has taken no count and must not be released.
bool useDisplay(EGLDisplay display, std::string* why) {
    std::lock_guard<std::mutex> lock(displayMutex);
    DisplayUse& use = displayUsers[display];
    if (use.users == 0) {
        // EGL_VERSION can be queried only on an initialised display, so null means that nobody has
        // initialised it yet. eglInitialize also succeeds on an initialised display, so its result
        // could not tell the two cases apart.
        use.ours = eglQueryString(display, EGL_VERSION) == nullptr;
        eglGetError();  // EGL_NOT_INITIALIZED from the query, when ours
        EGLint major = 0, minor = 0;
        if (use.ours && !eglInitialize(display, &major, &minor)) {
            displayUsers.erase(display);
            *why += formatString("eglInitialize failed with %s", eglErrorName(eglGetError()));
            return false;
        }
    }
    ++use.users;
    return true;
}

// Gives back one use. With two devices on a display the count goes from 2 to 1 and nothing else
// happens; the second call reaches 0 and terminates it if it is ours. A display that is not in the
// map is ignored.
void releaseDisplay(EGLDisplay display) {
    std::lock_guard<std::mutex> lock(displayMutex);
    auto it = displayUsers.find(display);
    if (it == displayUsers.end()) return;
    if (--it->second.users == 0) {
        if (it->second.ours) eglTerminate(display);
        displayUsers.erase(it);
    }
}

// Creates the context without making it current. Unlike the display functions it overwrites why
// instead of appending. Pass EGL_NO_CONTEXT as share for a context that shares with none.
EGLContext createContext(EGLDisplay display, EGLContext share, std::string* why) {
    // The bound API is per-thread state and starts as OpenGL ES, so it is set before each
    // creation; otherwise eglCreateContext would not make a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *why = "the EGL display does not offer OpenGL";
        return EGL_NO_CONTEXT;
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    // eglChooseConfig succeeds with a count of 0 when no config matches, so the count has to be
    // checked as well as the result.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        config = EGL_NO_CONFIG_KHR;  // EGL_KHR_no_config_context, as Mesa offers
    }
    // A debug context only where GL calls are checked (EGL 1.5 knows the
    // attribute; release builds keep to what EGL 1.4 accepts).
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     kCheckGlCalls ? EGL_CONTEXT_OPENGL_DEBUG : EGL_NONE,
                                     EGL_TRUE,
                                     EGL_NONE};
    // When kCheckGlCalls is false, the EGL_NONE in the debug attribute's place ends the list
    // there, and the EGL_TRUE after it is not read.
    EGLContext context = eglCreateContext(display, config, share, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        *why =
            formatString("the EGL display offers no OpenGL 3.3 core context (eglCreateContext: %s)",
                         eglErrorName(eglGetError()));
    }
    return context;
}

// What the context offers, on the current context; false below GL 3.3 core.
bool describeCore(Core* core) {
    EGLDisplay display = core->display;
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        core->fail(formatString("OpenGL 3.3 core is required, the context offers %d.%d",
                                epoxy_gl_version() / 10, epoxy_gl_version() % 10));
        return false;
    }
    // A host's context keeps its own debug output.
    if (!core->borrowed) installGlCallCheck();
    const char* eglExtensions = eglQueryString(display, EGL_EXTENSIONS);
    core->eglImage = eglExtensions &&
                     epoxy_extension_in_string(eglExtensions, "EGL_KHR_gl_texture_2D_image") &&
                     epoxy_has_gl_extension("GL_OES_EGL_image");
    core->anisotropy = epoxy_gl_version() >= 46 ||
                       epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                       epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (core->anisotropy) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &core->maxAnisotropy);
        takeGlError();
    }
    core->description.renderer =
        formatString("%s, %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                     reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    core->description.traits = glDriverTraits();
    core->error.clear();
    return true;
}

}  // namespace

// Returns string literals, so the pointer stays valid and is never null, even for an unlisted
// code. Callers pass in eglGetError's result, which that call resets, so it can be read only once
// per failure.
const char* eglErrorName(EGLint error) {
    switch (error) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE:
            return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP:
            return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW:
            return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST:
            return "EGL_CONTEXT_LOST";
        default:
            return "unknown EGL error";
    }
}

// Every GL driver gets all four: they were measured on llvmpipe, no other GL driver has
// been measured here, and on a driver without them they cost little (draws out of
// sight at bring-up and before a change, two frames' delay of a blend that is ready,
// reads under a condition that is never true, a few vertex arrays). A driver measured
// not to need one is told apart here by its GL_RENDERER and has it switched off.
DriverTraits glDriverTraits() {
    return {.generatesCodeAtFirstDraw = true,
            .loadsSharedCodeLate = true,
            .setupPerVaryingSet = true,
            .remapsRespecifiedVertexArrays = true};
}

// Opens the display and context into core; on failure leaves core->error set.
bool openCore(Core* core, const DeviceDesc& desc, const Core* shareWith) {
    std::string why;
    if (shareWith && shareWith->context == EGL_NO_CONTEXT) {
        core->fail("the device to share objects with has no context");
        return false;
    }
    // Sharing objects needs both contexts on one display.
    EGLDisplay display = shareWith      ? shareWith->display
                         : desc.display ? static_cast<EGLDisplay>(desc.display)
                                        : openDisplay(desc.platform, desc.deviceIndex, &why);
    if (display == EGL_NO_DISPLAY) {
        core->fail("no EGL display: " + (why.empty() ? std::string("none found") : why));
        if (core->error.size() > 2 && core->error.compare(core->error.size() - 2, 2, "; ") == 0) {
            core->error.resize(core->error.size() - 2);
        }
        return false;
    }
    if (!useDisplay(display, &why)) {
        core->fail("no EGL display: " + why);
        return false;
    }
    core->display = display;
    std::string contextWhy;
    core->context =
        createContext(display, shareWith ? shareWith->context : EGL_NO_CONTEXT, &contextWhy);
    if (shareWith) core->shareRoot = shareWith->shareRoot;
    if (core->context == EGL_NO_CONTEXT) {
        core->fail(contextWhy);
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, core->context)) {
        core->fail(formatString("cannot make the OpenGL context current (%s)",
                                eglErrorName(eglGetError())));
        return false;
    }
    return describeCore(core);
}

bool borrowCore(Core* core, const NativeContext& native) {
    // Set before the checks so that closeCore, even after a failure here, takes the path that
    // destroys nothing. The host's display is not entered in the use count either.
    core->borrowed = true;
    if (!native.display || !native.context) {
        core->fail("the host's GL context is not given");
        return false;
    }
    if (eglGetCurrentContext() != static_cast<EGLContext>(native.context)) {
        core->fail("the host's GL context is not current on this thread");
        return false;
    }
    core->display = static_cast<EGLDisplay>(native.display);
    core->context = static_cast<EGLContext>(native.context);
    return describeCore(core);
}

// Undoes openCore or borrowCore, including one that stopped halfway: each step runs only if its
// handle was set. The handles are then cleared, so a second call does nothing.
void closeCore(Core* core) {
    if (core->borrowed) {
        core->context = EGL_NO_CONTEXT;
        core->display = EGL_NO_DISPLAY;
        return;
    }
    if (core->display == EGL_NO_DISPLAY) return;
    if (core->context != EGL_NO_CONTEXT) {
        // EGL puts off destroying a context while it is current, so it is unbound first. Another
        // context current on this thread is left alone.
        if (eglGetCurrentContext() == core->context) {
            eglMakeCurrent(core->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(core->display, core->context);
        core->context = EGL_NO_CONTEXT;
    }
    // Comes after the context is destroyed, because the last release may terminate the display,
    // which ends the validity of its contexts.
    releaseDisplay(core->display);
    core->display = EGL_NO_DISPLAY;
}

// Returns true at once if the context is already current, sparing an eglMakeCurrent that could
// flush. The switch fails, giving false, while the context is current on another thread.
bool Core::makeCurrent() {
    if (context == EGL_NO_CONTEXT) return false;
    if (eglGetCurrentContext() == context) return true;
    if (borrowed) return false;  // the host makes its context current, never the layer
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

}  // namespace vortelle::gfx::detail
