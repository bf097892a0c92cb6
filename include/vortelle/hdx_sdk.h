/* The host SDK: what a video host (Qorvadeck, or a host of our own) and the Vortelle
 * plug-in exchange. Valid C99 and C++; a host written in C drives the plug-in from this
 * header alone. The plug-in comes in two forms, one per platform, with one table of
 * slots: vortelle_plugin.so on Linux, where the host draws with OpenGL, and
 * vortelle_plugin.dll on Windows, where it draws with Direct3D 11. What differs is only
 * the host's device (HDX_VIDEO_ENGINE below) and how the library is opened:
 *
 *     void* library = dlopen("vortelle_plugin.so", RTLD_NOW);             Linux
 *     HdxGetClassObjectFn get = (HdxGetClassObjectFn)dlsym(library, "DllGetClassObject");
 *     HMODULE library = LoadLibraryW(L"vortelle_plugin.dll");             Windows
 *     HdxGetClassObjectFn get =
 *         (HdxGetClassObjectFn)(void (*)(void))GetProcAddress(library, "DllGetClassObject");
 *
 *     IHdxPluginVideoFx8* plugin = NULL;
 *     get(&HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8, (void**)&plugin);
 *     plugin->host = &myCallbacks;   plugin->sampleRate = 44100;   plugin->video = &myVideo;
 *     plugin->vtbl->load(plugin);                  slot 0: declares the parameters
 *     plugin->vtbl->deviceInit(plugin);            slot 10, on the host's video thread
 *     ... per audio buffer:  plugin->vtbl->audioSamples(plugin, frames, count);
 *     ... per video frame:   plugin->vtbl->draw(plugin);
 *     plugin->vtbl->release(plugin);               slot 2: stops the plug-in and frees it
 *
 * The plug-in object is a table of operations called by position (slot N is the N-th
 * function pointer of the table; IHdxPlugin8 holds slots 0 to 6, IHdxPluginVideoFx8 adds 7
 * to 12), followed by the data the host fills in before its first call. Every operation
 * takes the object itself first. Results are 32-bit result codes: 0 is success, values
 * with the top bit set are errors. No exception ever leaves an operation. On Windows the
 * calls use the platform's one 64-bit calling convention, so the table needs no
 * convention of its own.
 *
 * The host's callback objects work the same way: a pointer to a table of operations as
 * their first member; a host may put its own data after it.
 *
 * Threads: the host calls the operations from its threads. Slots 9, 10 and 11 (and the
 * device closing that slot 2 does first, and slot 3 while a device is initialised) use the
 * host's device and must be called on the host's video thread: on Linux the thread where
 * the host keeps its GL context current, on Windows the thread that uses the host's
 * Direct3D 11 immediate context (which is not free-threaded). On Linux the plug-in makes
 * no GL call in a context that is not current on the calling thread, so a call elsewhere
 * touches no other context; what it would have released then stays in the host's
 * context until the host destroys that context. The plug-in renders on a thread of its
 * own, on a device of its own, which calls the host's string query (callback slot 2)
 * once at start-up. */
#ifndef VORTELLE_HDX_SDK_H
#define VORTELLE_HDX_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t HdxResult;

#define HDX_OK ((HdxResult)0)
#define HDX_E_NOTIMPL ((HdxResult)0x80004001u)
#define HDX_E_POINTER ((HdxResult)0x80004003u)
#define HDX_E_FAIL ((HdxResult)0x80004005u)
#define HDX_E_UNEXPECTED ((HdxResult)0x8000FFFFu)
#define HDX_E_OUTOFMEMORY ((HdxResult)0x8007000Eu)
#define HDX_CLASS_E_CLASSNOTAVAILABLE ((HdxResult)0x80040111u)
/* Load (slot 0): the render thread could not be started (the system has no resources
 * for another thread), or another plug-in object of this process is running already. */
#define HDX_E_RESOURCE_UNAVAILABLE ((HdxResult)0x800700AAu)
/* Release (slot 2) or destroy (slot 3) called on the plug-in's own render thread (from a
 * host callback), where waiting for that thread could never end. Nothing was done. */
#define HDX_E_DEADLOCK ((HdxResult)0x8007046Bu)

/* A 16-byte identifier; compared as 16 raw bytes. */
typedef struct HdxGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} HdxGuid;

/* The class DllGetClassObject makes, {ED8A8D87-F4F9-4DCD-BD24-291412E93B60}, and the one
 * interface it gives, IHdxPluginVideoFx8, {BF1876AA-3CBD-404A-BEAB-5F8B51E390C0}. */
static const HdxGuid HDX_CLSID_VORTELLE = {
    0xED8A8D87u, 0xF4F9u, 0x4DCDu, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}};
static const HdxGuid HDX_IID_VIDEO_FX8 = {
    0xBF1876AAu, 0x3CBDu, 0x404Au, {0xBE, 0xAB, 0x5F, 0x8B, 0x51, 0xE3, 0x90, 0xC0}};

/* The library's one export. On success stores the plug-in object (not a factory) into
 * *object and returns HDX_OK; a wrong class or interface identifier gives
 * HDX_CLASS_E_CLASSNOTAVAILABLE and leaves *object untouched. On Windows the DLL stays
 * loaded from its first object on until the process ends (FreeLibrary then unloads
 * nothing): its own C++ runtime could not give back what it holds for the host's threads
 * if it were unloaded, and each load again would leave those handles behind. */
typedef HdxResult (*HdxGetClassObjectFn)(const HdxGuid* classId, const HdxGuid* interfaceId,
                                         void** object);

/* Parameter kinds (the host's numbers; the plug-in declares these four). */
#define HDX_PARAM_BUTTON 0 /* int32_t variable, 1 while pressed */
#define HDX_PARAM_SLIDER 1 /* float variable, 0 to 1 */
#define HDX_PARAM_TEXT 3   /* char[default] variable, zero-terminated UTF-8 */
#define HDX_PARAM_RADIO 5  /* int32_t variable shared by a group; holds the chosen identifier */

/* The parameters Vortelle declares, by identifier. */
#define HDX_VORTELLE_CUT 0
#define HDX_VORTELLE_FADE 1
#define HDX_VORTELLE_SPEED 2
#define HDX_VORTELLE_PRESET_NAME 3
#define HDX_VORTELLE_RESOLUTION_SD 10  /* 720 x 576 */
#define HDX_VORTELLE_RESOLUTION_HD 11  /* 1280 x 720, the default */
#define HDX_VORTELLE_RESOLUTION_FHD 12 /* 1920 x 1080 */
#define HDX_VORTELLE_RESOLUTION_4K 13  /* 3840 x 2160 */

/* The preset-name variable: the plug-in writes it only inside draw (slot 9), from what
 * its render thread last published, always whole and zero-terminated. A host reads it on
 * the thread that calls draw, or orders its reads after draw calls itself. */
#define HDX_PRESET_NAME_SIZE 256

/* The video engine kind the plug-in asks the host's video callbacks for: 3, under the
 * name of the platform's form. */
#define HDX_VIDEO_ENGINE_GL 3    /* Linux: the device is an HdxGlDevice */
#define HDX_VIDEO_ENGINE_D3D11 3 /* Windows: the device is the host's ID3D11Device */
#ifdef _WIN32
#define HDX_VIDEO_ENGINE HDX_VIDEO_ENGINE_D3D11
#else
#define HDX_VIDEO_ENGINE HDX_VIDEO_ENGINE_GL
#endif

#ifdef _WIN32
/* What the host hands over as its "device" of kind HDX_VIDEO_ENGINE_D3D11: its
 * ID3D11Device* itself (as void*; this header includes no platform header). The plug-in
 * takes the device's immediate context (GetImmediateContext) and, only inside slots 9, 10
 * and 11, makes its few objects on that device (a sampler state, a 216-byte dynamic vertex
 * buffer, a pixel shader, the shader-resource view of the engine's picture and, where
 * the platform cannot share textures, a texture it uploads the picture into) and draws.
 *
 * Draw (slot 9) binds its pixel shader, the picture to pixel-shader resource slot 0
 * (texInput), its sampler to pixel-shader sampler slots 0 to 3, its vertex buffer to
 * input slot 0 (stride 36, offset 0) and the triangle-list topology, and draws 6
 * vertices. It sets no vertex shader, input layout, blend state, depth-stencil or
 * rasterizer state, viewport or render target: the draw goes to the host's bound target
 * through the host's vertex shader and input layout, which must take HdxOutputVertex
 * (POSITION float3 at byte 0, COLOR float4 at 12, TEXCOORD float2 at 28). The pixel
 * shader's input signature is SV_Position (float4), COLOR (float4), TEXCOORD (float2),
 * in that order; Direct3D 11 links a pixel shader's inputs to the vertex shader's
 * outputs by register, so the host's vertex shader declares its outputs in that order,
 * the position first. What draw changes besides (the pixel shader, resource slot 0,
 * sampler slots 0 to 3, vertex buffer slot 0 and the topology) it puts back as the host
 * had it before it returns.
 *
 * The engine's picture reaches the host's device as a texture shared between devices
 * (D3D11_RESOURCE_MISC_SHARED, opened with OpenSharedResource), or, where the platform
 * cannot share textures (as under Wine), through an in-process copy: each finished frame
 * is copied out on the render thread and uploaded into the plug-in's texture on the host's
 * device at the next draw. The host sees no difference but the copy's cost.
 *
 * The plug-in holds its own reference to the immediate context from device initialised
 * to device closing; the host keeps the device alive that long. */
#else
/* What the host hands over as its "device" of kind HDX_VIDEO_ENGINE_GL: its EGL display
 * and OpenGL context (3.3 core or later), as EGLDisplay and EGLContext. The plug-in makes
 * its own objects in that context (a few textures, a buffer, shaders) and draws there only
 * inside slots 9, 10 and 11, with the context current on the calling thread. It leaves the
 * host's GL state as it found it, and draws into whatever framebuffer the host has bound,
 * through the host's viewport, blend, depth, stencil and rasterizer state. The engine's
 * picture reaches that context through an EGLImage when the host's display is the one the
 * plug-in renders on, otherwise through a copy at every draw. A host that already has its
 * device when it calls load (slot 0) gives it then too: the render thread makes its own
 * context on that display, and the picture needs no copy; the host then keeps the display
 * initialised until release (slot 2) returns. Without a device at load the plug-in renders
 * on a display of its own (with Mesa, EGL_PLATFORM_SURFACELESS_MESA with
 * EGL_DEFAULT_DISPLAY, which a host may also choose). The host keeps the pointed-to record
 * valid from device initialised (slot 10) to device closing (slot 11). */
typedef struct HdxGlDevice {
    void* eglDisplay;
    void* eglContext;
} HdxGlDevice;
#endif

/* One vertex of the host's current video frame, as the host's video callbacks give them:
 * four vertices, the corners of the frame's rectangle, vertex 0 its top-left corner and
 * vertex 2 the opposite (bottom-right) one. The plug-in reads only x and y of vertices 0
 * and 2 (bytes 0, 4, 48 and 52 of the array) and draws its whole picture over that
 * rectangle, the picture's top-left texel at vertex 0.
 *
 * Coordinate space, Linux: the clip space of the host's viewport, oriented as the
 * plug-in's pictures are: x = -1 at the left edge, +1 at the right; y = +1 at the top
 * edge, -1 at the bottom, where the top is the first row of the host's target in memory
 * (GL window row 0, the first row glReadPixels returns). A host that shows the whole
 * picture over its whole target gives vertex 0 at (-1, +1) and vertex 2 at (+1, -1).
 *
 * Coordinate space, Windows: the space of the host's own vertex shader, which maps the
 * plug-in's vertices as it maps the host's (the plug-in keeps the host's vertex shader).
 * With a vertex shader that passes positions on as they are, that is Direct3D 11's clip
 * space, which has the same orientation as above: y = +1 is the target's top row (the
 * first in memory), so vertex 0 at (-1, +1) and vertex 2 at (+1, -1) again cover the
 * whole target. */
typedef struct HdxHostVertex {
    float x, y, z;
    uint32_t color; /* 0xAARRGGBB; not used by the plug-in */
    float u, v;     /* not used by the plug-in */
} HdxHostVertex;

/* The vertex the plug-in draws its rectangle with: 36 bytes. */
typedef struct HdxOutputVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
} HdxOutputVertex;

/* The plug-in information record (slot 1). The plug-in fills name, author, version
 * and flags and leaves description and bitmap as the host gave them. */
#define HDX_INFO_TEXT_SIZE 64
typedef struct HdxPluginInfo {
    char name[HDX_INFO_TEXT_SIZE];
    char author[HDX_INFO_TEXT_SIZE];
    char description[HDX_INFO_TEXT_SIZE];
    char version[HDX_INFO_TEXT_SIZE];
    void* bitmap;
    uint32_t flags;
} HdxPluginInfo;

/* The flags word Vortelle gives (its meaning is the host's). */
#define HDX_INFO_FLAGS_VORTELLE 0x20000u

/* ------------------------------------------------------------------------------------
 * The host's callback objects. */

typedef struct HdxHostCallbacks HdxHostCallbacks;
typedef struct HdxHostCallbacksVtbl {
    HdxResult (*reserved0)(HdxHostCallbacks* self); /* slot 0, not called by the plug-in */
    HdxResult (*reserved1)(HdxHostCallbacks* self); /* slot 1, not called by the plug-in */
    /* Slot 2: answers a named query with zero-terminated text of at most size bytes. The
     * plug-in asks once, on its render thread, for "get_hdx_folder": the host's folder,
     * under which the plug-in's data lie in Plugins64/Vortelle2/ (presets/, textures/,
     * data/). The result is ignored; a buffer left empty means the root folder. */
    HdxResult (*getString)(HdxHostCallbacks* self, const char* query, char* buffer, int32_t size);
    /* Slot 3: declares a parameter. The host writes the parameter's value into
     * *variable (of the type its kind names) while it lives, and tells the plug-in through
     * slot 4 with the identifier. For a text parameter, defaultValue is the size of the
     * variable in bytes. The result is ignored. */
    HdxResult (*declareParameter)(HdxHostCallbacks* self, void* variable, int32_t kind,
                                  int32_t identifier, const char* label, const char* shortName,
                                  float defaultValue);
} HdxHostCallbacksVtbl;
struct HdxHostCallbacks {
    const HdxHostCallbacksVtbl* vtbl;
};

typedef struct HdxHostVideoCallbacks HdxHostVideoCallbacks;
typedef struct HdxHostVideoCallbacksVtbl {
    HdxResult (*reserved0)(HdxHostVideoCallbacks* self); /* slot 0, not called */
    /* Slot 1: for kind HDX_VIDEO_ENGINE, stores the host's device into *device (Linux: a
     * pointer to its HdxGlDevice; Windows: its ID3D11Device*, no reference added), or
     * null when there is none. Asked in device initialised (slot 10); on Linux also in
     * load (slot 0), where only the display is kept. */
    HdxResult (*getDevice)(HdxHostVideoCallbacks* self, int32_t kind, void** device);
    /* Slot 2: stores the host's current texture (not used by the plug-in; may be null)
     * and a pointer to the four HdxHostVertex of the current video frame, or null, valid
     * for the rest of the draw call. */
    HdxResult (*getTexture)(HdxHostVideoCallbacks* self, int32_t kind, void** texture,
                            const HdxHostVertex** vertices);
} HdxHostVideoCallbacksVtbl;
struct HdxHostVideoCallbacks {
    const HdxHostVideoCallbacksVtbl* vtbl;
};

/* ------------------------------------------------------------------------------------
 * The plug-in. */

typedef struct IHdxPluginVideoFx8 IHdxPluginVideoFx8;

/* Slots 0 to 6. */
typedef struct IHdxPlugin8Vtbl {
    /* 0: declares the parameters, fixes the output size from the resolution choice and
     * starts the render thread. HDX_E_RESOURCE_UNAVAILABLE when the thread cannot start. */
    HdxResult (*load)(IHdxPluginVideoFx8* self);
    /* 1: fills the information record. */
    HdxResult (*getPluginInfo)(IHdxPluginVideoFx8* self, HdxPluginInfo* info);
    /* 2: device closing (slot 11), stops and joins the render thread, then destroys and
     * frees the object (slot 3 with flags 1). The object is gone afterwards. */
    HdxResult (*release)(IHdxPluginVideoFx8* self);
    /* 3: stops and joins the render thread and destroys the object; frees its memory when
     * bit 0 of flags is set. When device closing (slot 11) has not run since the last
     * device initialised (slot 10), destroy does that closing itself: it releases the
     * plug-in's objects on the host's device, and so must be called on the host's video
     * thread, like slot 11. Release (slot 2) closes the device first. */
    HdxResult (*destroy)(IHdxPluginVideoFx8* self, uint32_t flags);
    /* 4: the parameter with this identifier has a new value in its variable. */
    HdxResult (*parameterChanged)(IHdxPluginVideoFx8* self, int32_t identifier);
    /* 5: text for a parameter's value ("Fast", "Medium", "Slow" for the speed),
     * zero-terminated within size bytes; HDX_E_NOTIMPL for other parameters. */
    HdxResult (*parameterText)(IHdxPluginVideoFx8* self, int32_t identifier, char* buffer,
                               int32_t size);
    /* 6: HDX_E_NOTIMPL. */
    HdxResult (*customUi)(IHdxPluginVideoFx8* self, void* parentWindow);
} IHdxPlugin8Vtbl;

/* Slots 0 to 12. */
typedef struct IHdxPluginVideoFx8Vtbl {
    IHdxPlugin8Vtbl plugin8;
    /* 7, 8: HDX_OK, nothing else. */
    HdxResult (*start)(IHdxPluginVideoFx8* self);
    HdxResult (*stop)(IHdxPluginVideoFx8* self);
    /* 9: draws the engine's picture over the rectangle of the host's current vertices,
     * into the host's bound target (framebuffer), and returns 0. Returns 1 and draws nothing when
     * there is nothing to draw: no device initialised, no vertices, or no picture yet.
     * There is no picture from load until the engine's first frame has reached the
     * surface (the engine's start: a fraction of a second, longer for large presets on a
     * busy machine), nor ever after a start-up that failed; the host's frame then stays as
     * the host drew it. */
    HdxResult (*draw)(IHdxPluginVideoFx8* self);
    /* 10: takes the host's device (HDX_VIDEO_ENGINE) and opens the engine's picture on it;
     * 1 on failure. Waits up to a few seconds for the render thread's output surface when
     * called right after load. */
    HdxResult (*deviceInit)(IHdxPluginVideoFx8* self);
    /* 11: releases everything the plug-in made on the host's device. */
    HdxResult (*deviceClose)(IHdxPluginVideoFx8* self);
    /* 12: count stereo frames of interleaved float samples at sampleRate; returns 1. */
    HdxResult (*audioSamples)(IHdxPluginVideoFx8* self, const float* buffer, int32_t count);
} IHdxPluginVideoFx8Vtbl;

/* The plug-in object as the host sees it: the table, then what the host fills in before
 * its first call (and the plug-in never writes). The plug-in's own data follow. */
struct IHdxPluginVideoFx8 {
    const IHdxPluginVideoFx8Vtbl* vtbl;
    HdxHostCallbacks* host;
    int32_t sampleRate; /* host audio, frames per second */
    HdxHostVideoCallbacks* video;
};

/* Slot numbers, for hosts that call by position: ((HdxSlot*)plugin->vtbl)[HDX_SLOT_DRAW]. */
typedef void (*HdxSlot)(void);
enum {
    HDX_SLOT_LOAD = 0,
    HDX_SLOT_PLUGIN_INFO = 1,
    HDX_SLOT_RELEASE = 2,
    HDX_SLOT_DESTROY = 3,
    HDX_SLOT_PARAMETER_CHANGED = 4,
    HDX_SLOT_PARAMETER_TEXT = 5,
    HDX_SLOT_CUSTOM_UI = 6,
    HDX_SLOT_START = 7,
    HDX_SLOT_STOP = 8,
    HDX_SLOT_DRAW = 9,
    HDX_SLOT_DEVICE_INIT = 10,
    HDX_SLOT_DEVICE_CLOSE = 11,
    HDX_SLOT_AUDIO_SAMPLES = 12,
    HDX_SLOT_COUNT = 13
};

/* Slot N is the N-th pointer of the table. */
typedef char
    HdxCheckTableSize[sizeof(IHdxPluginVideoFx8Vtbl) == HDX_SLOT_COUNT * sizeof(void*) ? 1 : -1];
typedef char HdxCheckOutputVertex[sizeof(HdxOutputVertex) == 36 ? 1 : -1];
typedef char HdxCheckHostVertex[sizeof(HdxHostVertex) == 24 ? 1 : -1];

#ifdef __cplusplus
}
#endif

#endif /* VORTELLE_HDX_SDK_H */
