/* The C test host. It knows the plug-in only through hdx_sdk.h and the library file. */
#include "c_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "common/gl_host.h"
#include "host_picture.h"
#include "vortelle/hdx_sdk.h"

/* Calls slot n of the plug-in's table as a function of the given type. */
#define SLOT(plugin, n, Type) ((Type)((const HdxSlot*)(plugin)->vtbl)[n])

typedef HdxResult (*Slot0)(IHdxPluginVideoFx8*);
typedef HdxResult (*SlotInfo)(IHdxPluginVideoFx8*, HdxPluginInfo*);
typedef HdxResult (*SlotFlags)(IHdxPluginVideoFx8*, uint32_t);
typedef HdxResult (*SlotId)(IHdxPluginVideoFx8*, int32_t);
typedef HdxResult (*SlotText)(IHdxPluginVideoFx8*, int32_t, char*, int32_t);
typedef HdxResult (*SlotUi)(IHdxPluginVideoFx8*, void*);
typedef HdxResult (*SlotAudio)(IHdxPluginVideoFx8*, const float*, int32_t);

typedef struct Declaration {
    void* variable;
    int32_t kind, identifier;
    char label[32], shortName[16];
    float byDefault;
} Declaration;

typedef struct Host {
    HdxHostCallbacks callbacks; /* first: the plug-in's pointer is the host's */
    HdxHostVideoCallbacks video;
    const char* folder;
    Declaration declared[16];
    int declaredCount;
    int32_t resolution; /* written into the resolution variable when it is declared */
    GlHost gl;
    int hasDevice;
    HdxHostVertex vertices[4];
    IHdxPluginVideoFx8* plugin;
    int releaseOnRenderThread;
    HdxResult releaseOnRenderThreadResult;
    char* failure;
    int failureSize;
} Host;

static Host* hostOf(HdxHostVideoCallbacks* video) {
    return (Host*)((char*)video - offsetof(Host, video));
}

static HdxResult unused(HdxHostCallbacks* self) {
    (void)self;
    return HDX_E_NOTIMPL;
}

static HdxResult getString(HdxHostCallbacks* self, const char* query, char* buffer, int32_t size) {
    Host* host = (Host*)self;
    if (strcmp(query, "get_hdx_folder") != 0) return HDX_E_NOTIMPL;
    snprintf(buffer, (size_t)size, "%s", host->folder);
    /* This runs on the plug-in's render thread: releasing from here must be refused. */
    if (host->releaseOnRenderThread) {
        host->releaseOnRenderThreadResult =
            SLOT(host->plugin, HDX_SLOT_RELEASE, Slot0)(host->plugin);
    }
    return HDX_OK;
}

static HdxResult declareParameter(HdxHostCallbacks* self, void* variable, int32_t kind,
                                  int32_t identifier, const char* label, const char* shortName,
                                  float byDefault) {
    Host* host = (Host*)self;
    if (host->declaredCount < 16) {
        Declaration* d = &host->declared[host->declaredCount++];
        d->variable = variable;
        d->kind = kind;
        d->identifier = identifier;
        snprintf(d->label, sizeof d->label, "%s", label);
        snprintf(d->shortName, sizeof d->shortName, "%s", shortName);
        d->byDefault = byDefault;
    }
    if (kind == HDX_PARAM_RADIO && host->resolution) *(int32_t*)variable = host->resolution;
    return HDX_OK;
}

static HdxResult unusedVideo(HdxHostVideoCallbacks* self) {
    (void)self;
    return HDX_E_NOTIMPL;
}

static HdxResult getDevice(HdxHostVideoCallbacks* self, int32_t kind, void** device) {
    Host* host = hostOf(self);
    *device = host->hasDevice && kind == HDX_VIDEO_ENGINE_GL ? &host->gl.device : NULL;
    return HDX_OK;
}

static HdxResult getTexture(HdxHostVideoCallbacks* self, int32_t kind, void** texture,
                            const HdxHostVertex** vertices) {
    Host* host = hostOf(self);
    *texture = NULL;
    *vertices = kind == HDX_VIDEO_ENGINE_GL ? host->vertices : NULL;
    return HDX_OK;
}

static const HdxHostCallbacksVtbl kCallbacks = {unused, unused, getString, declareParameter};
static const HdxHostVideoCallbacksVtbl kVideoCallbacks = {unusedVideo, getDevice, getTexture};

static void initHost(Host* host, const char* folder, char* failure, int failureSize) {
    memset(host, 0, sizeof *host);
    host->callbacks.vtbl = &kCallbacks;
    host->video.vtbl = &kVideoCallbacks;
    host->folder = folder;
    host->failure = failure;
    host->failureSize = failureSize;
    /* The whole picture over the whole target. */
    const HdxHostVertex corners[4] = {{-1, 1, 0, 0xffffffffu, 0, 0},
                                      {1, 1, 0, 0xffffffffu, 1, 0},
                                      {1, -1, 0, 0xffffffffu, 1, 1},
                                      {-1, -1, 0, 0xffffffffu, 0, 1}};
    memcpy(host->vertices, corners, sizeof corners);
    failure[0] = '\0';
}

static int fail(Host* host, const char* format, ...) {
    if (host->failure[0] == '\0') {
        va_list args;
        va_start(args, format);
        vsnprintf(host->failure, (size_t)host->failureSize, format, args);
        va_end(args);
    }
    return 0;
}

#define CHECK(host, condition, ...)                         \
    do {                                                    \
        if (!(condition)) return fail((host), __VA_ARGS__); \
    } while (0)

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void sleepSeconds(double seconds) {
    struct timespec t = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&t, NULL);
}

static int threadCount(void) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    for (struct dirent* e = readdir(tasks); e; e = readdir(tasks)) {
        if (e->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

/* Whether the thread count comes back to `expected`. A joined thread can stay listed
 * in /proc/self/task for a moment after pthread_join returns (the kernel reaps it
 * after waking the joiner), so the count is given a few seconds; a thread that is
 * still running never leaves. */
static int threadCountReturnsTo(int expected) {
    for (double end = now() + 5.0; now() < end; sleepSeconds(0.01)) {
        if (threadCount() == expected) return 1;
    }
    return threadCount() == expected;
}

/* Opens the library and makes the plug-in object; 0 on failure. */
static void* openPlugin(Host* host, const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fail(host, "dlopen: %s", dlerror());
        return NULL;
    }
    HdxGetClassObjectFn get = (HdxGetClassObjectFn)dlsym(handle, "DllGetClassObject");
    if (!get) {
        fail(host, "no DllGetClassObject");
        return handle;
    }
    void* object = NULL;
    if (get(&HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8, &object) != HDX_OK || !object) {
        fail(host, "DllGetClassObject refused the right identifiers");
        return handle;
    }
    host->plugin = (IHdxPluginVideoFx8*)object;
    host->plugin->host = &host->callbacks;
    host->plugin->sampleRate = 44100;
    host->plugin->video = &host->video;
    return handle;
}

static int checkIdentifiers(Host* host, HdxGetClassObjectFn get) {
    HdxGuid wrongClass = HDX_CLSID_VORTELLE, wrongInterface = HDX_IID_VIDEO_FX8;
    wrongClass.data4[7] ^= 1;
    wrongInterface.data1 ^= 0x80000000u;
    const HdxGuid* classes[] = {&wrongClass, &HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8};
    const HdxGuid* interfaces[] = {&HDX_IID_VIDEO_FX8, &wrongInterface, &HDX_CLSID_VORTELLE};
    for (int i = 0; i < 3; ++i) {
        void* untouched = (void*)0x1234;
        HdxResult result = get(classes[i], interfaces[i], &untouched);
        CHECK(host, result == HDX_CLASS_E_CLASSNOTAVAILABLE, "case %d gave 0x%08x", i,
              (unsigned)result);
        CHECK(host, untouched == (void*)0x1234, "case %d wrote the out argument", i);
    }
    return 1;
}

static int checkDeclarations(Host* host) {
    static const Declaration expected[8] = {
        {NULL, HDX_PARAM_BUTTON, 0, "Cut Now", "CUT", 0.0f},
        {NULL, HDX_PARAM_BUTTON, 1, "Fade Now", "FAD", 0.0f},
        {NULL, HDX_PARAM_SLIDER, 2, "Change Speed", "INT", 0.52f},
        {NULL, HDX_PARAM_TEXT, 3, "Preset Name", "NAME", 256.0f},
        {NULL, HDX_PARAM_RADIO, 10, "SD", "SD", 0.0f},
        {NULL, HDX_PARAM_RADIO, 11, "HD", "HD", 1.0f},
        {NULL, HDX_PARAM_RADIO, 12, "FHD", "FHD", 0.0f},
        {NULL, HDX_PARAM_RADIO, 13, "4K", "4K", 0.0f},
    };
    CHECK(host, host->declaredCount == 8, "%d declarations", host->declaredCount);
    for (int i = 0; i < 8; ++i) {
        const Declaration* d = &host->declared[i];
        const Declaration* e = &expected[i];
        CHECK(host,
              d->kind == e->kind && d->identifier == e->identifier &&
                  strcmp(d->label, e->label) == 0 && strcmp(d->shortName, e->shortName) == 0 &&
                  d->byDefault == e->byDefault && d->variable,
              "declaration %d is %d/%d/%s/%s/%g", i, d->kind, d->identifier, d->label, d->shortName,
              d->byDefault);
    }
    /* The four resolution entries share one variable; the slider starts at its default. */
    for (int i = 5; i < 8; ++i) {
        CHECK(host, host->declared[i].variable == host->declared[4].variable,
              "resolution entry %d has its own variable", i);
    }
    CHECK(host, *(float*)host->declared[2].variable == 0.52f, "the slider does not start at 0.52");
    CHECK(host, ((char*)host->declared[3].variable)[0] == '\0', "the name does not start empty");
    return 1;
}

static int checkTexts(Host* host) {
    IHdxPluginVideoFx8* p = host->plugin;
    float* slider = (float*)host->declared[2].variable;
    static const struct {
        float value;
        const char* text;
    } cases[] = {{0.32f, "Fast"}, {0.33f, "Medium"}, {0.65f, "Medium"}, {0.66f, "Slow"}};
    char text[32];
    for (int i = 0; i < 4; ++i) {
        *slider = cases[i].value;
        CHECK(host, SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 2) == HDX_OK, "slot 4 failed");
        memset(text, 'x', sizeof text);
        CHECK(host, SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 2, text, sizeof text) == HDX_OK,
              "slot 5 failed");
        CHECK(host, strcmp(text, cases[i].text) == 0, "%g reads '%s'", cases[i].value, text);
    }
    /* Bounded by the host's size, and only the speed has a text. */
    memset(text, 'x', sizeof text);
    SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 2, text, 3);
    CHECK(host, strcmp(text, "Sl") == 0 && text[3] == 'x', "a 3-byte buffer holds '%.8s'", text);
    memset(text, 'x', sizeof text);
    CHECK(host,
          SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 0, text, sizeof text) == HDX_E_NOTIMPL,
          "a button has a text");
    CHECK(host, text[0] == 'x', "slot 5 wrote for a button");
    return 1;
}

int cHostEntryAndParameters(const char* library, char* failure, int failureSize) {
    Host host;
    initHost(&host, "/nonexistent-vortelle-host", failure, failureSize);
    const int threadsBefore = threadCount();
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    CHECK(&host, handle, "dlopen: %s", dlerror());
    HdxGetClassObjectFn get = (HdxGetClassObjectFn)dlsym(handle, "DllGetClassObject");
    CHECK(&host, get, "no DllGetClassObject");
    if (!checkIdentifiers(&host, get)) return 0;
    dlclose(handle);

    handle = openPlugin(&host, library);
    CHECK(&host, host.plugin, "%s", failure);
    IHdxPluginVideoFx8* p = host.plugin;

    HdxPluginInfo info;
    memset(&info, 0, sizeof info);
    snprintf(info.description, sizeof info.description, "the host's");
    info.bitmap = (void*)0x55;
    CHECK(&host, SLOT(p, HDX_SLOT_PLUGIN_INFO, SlotInfo)(p, &info) == HDX_OK, "slot 1 failed");
    CHECK(&host,
          strcmp(info.name, "Vortelle") == 0 && strcmp(info.author, "ZARQ") == 0 &&
              strcmp(info.version, "3.00") == 0 && info.flags == 0x20000u,
          "information record %s/%s/%s/0x%x", info.name, info.author, info.version, info.flags);
    CHECK(&host, strcmp(info.description, "the host's") == 0 && info.bitmap == (void*)0x55,
          "slot 1 wrote the host's fields");
    CHECK(&host, SLOT(p, HDX_SLOT_CUSTOM_UI, SlotUi)(p, NULL) == HDX_E_NOTIMPL, "slot 6");
    CHECK(&host, SLOT(p, HDX_SLOT_START, Slot0)(p) == HDX_OK, "slot 7");
    CHECK(&host, SLOT(p, HDX_SLOT_STOP, Slot0)(p) == HDX_OK, "slot 8");

    /* Load with a folder that holds nothing: the render thread starts and gives up. */
    host.resolution = 99;
    CHECK(&host, SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    if (!checkDeclarations(&host) || !checkTexts(&host)) return 0;

    /* A released button requests nothing, a pressed one does; audio always gives 1. */
    int32_t* cut = (int32_t*)host.declared[0].variable;
    *cut = 0;
    CHECK(&host, SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 0) == HDX_OK, "slot 4 (cut)");
    CHECK(&host, SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 77) == HDX_OK, "slot 4 (77)");
    float samples[8] = {0};
    CHECK(&host, SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, 4) == 1, "slot 12");
    CHECK(&host, SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, 0) == 1, "slot 12 (0)");

    /* No device yet: draw has nothing, device initialisation fails without a device. */
    CHECK(&host, SLOT(p, HDX_SLOT_DRAW, Slot0)(p) == 1, "draw before any device");
    CHECK(&host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == 1, "device init without a device");
    CHECK(&host, SLOT(p, HDX_SLOT_DRAW, Slot0)(p) == 1, "draw after a failed device init");
    /* Release before any device initialisation still closes (nothing) and stops. */
    CHECK(&host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    CHECK(&host, threadCountReturnsTo(threadsBefore), "%d threads before, %d after release",
          threadsBefore, threadCount());
    dlclose(handle);
    return 1;
}

/* The target's pixels; counts those that differ from the host's clear colour. */
static int drawnPixels(Host* host, uint8_t* pixels) {
    glHostRead(&host->gl, pixels);
    int drawn = 0;
    for (int i = 0; i < host->gl.width * host->gl.height; ++i) {
        const uint8_t* q = pixels + i * 4;
        if (!(q[0] == 255 && q[1] == 0 && q[2] == 255)) ++drawn;
    }
    return drawn;
}

/* One host video frame: clear to magenta, let the plug-in draw. */
static HdxResult videoFrame(Host* host) {
    glHostClear(&host->gl, 1, 0, 1, 1);
    return SLOT(host->plugin, HDX_SLOT_DRAW, Slot0)(host->plugin);
}

/* 1/60 s of a 220 Hz tone, stereo, at 44.1 kHz, continuing a phase. */
enum { kChunk = 735 };
static void tone(float* samples, double* phase) {
    for (int i = 0; i < kChunk; ++i) {
        const float s = 0.6f * (float)sin(*phase);
        samples[2 * i] = s;
        samples[2 * i + 1] = s;
        *phase += 2.0 * 3.14159265358979 * 220.0 / 44100.0;
    }
}

/* Presses a button until the name changes (a press may choose the same preset again). */
static int pressUntilRenamed(Host* host, int identifier, const char* why) {
    IHdxPluginVideoFx8* p = host->plugin;
    int32_t* button = (int32_t*)host->declared[identifier].variable;
    const char* name = (const char*)host->declared[3].variable;
    char before[256];
    snprintf(before, sizeof before, "%s", name);
    for (int press = 0; press < 12; ++press) {
        *button = 1;
        SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
        *button = 0;
        SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
        for (double end = now() + 3.0; now() < end;) {
            videoFrame(host);
            if (strcmp(name, before) != 0) return 1;
            sleepSeconds(1.0 / 60);
        }
    }
    return fail(host, "%s never changed the preset name from '%s'", why, before);
}

typedef struct Feeder {
    Host* host;
    int stop; /* set and read only with the lock below */
    pthread_mutex_t lock;
    int audioCalls, parameterCalls; /* each counted by its own thread */
} Feeder;

static int stopped(Feeder* f) {
    pthread_mutex_lock(&f->lock);
    const int stop = f->stop;
    pthread_mutex_unlock(&f->lock);
    return stop;
}

/* The host's audio thread: a tone, one chunk per 1/60 s. */
static void* audioThread(void* argument) {
    Feeder* f = (Feeder*)argument;
    IHdxPluginVideoFx8* p = f->host->plugin;
    float samples[2 * kChunk];
    double phase = 0;
    while (!stopped(f)) {
        tone(samples, &phase);
        SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        ++f->audioCalls;
        sleepSeconds(1.0 / 60);
    }
    return NULL;
}

/* The host's interface thread: the slider moves, its text is read, the fade is pressed. */
static void* parameterThread(void* argument) {
    Feeder* f = (Feeder*)argument;
    IHdxPluginVideoFx8* p = f->host->plugin;
    float* slider = (float*)f->host->declared[2].variable;
    int32_t* fade = (int32_t*)f->host->declared[1].variable;
    char text[16];
    for (int i = 0; !stopped(f); ++i) {
        *slider = (float)(i % 30) / 29.0f;
        SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 2);
        SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 2, text, sizeof text);
        if (i % 20 == 0) {
            *fade = 1;
            SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 1);
            *fade = 0;
            SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 1);
        }
        ++f->parameterCalls;
        sleepSeconds(0.01);
    }
    return NULL;
}

static int isWholeName(const char* name) {
    /* Zero-terminated within the buffer, and never cut inside a UTF-8 character. */
    const size_t length = strnlen(name, 256);
    if (length == 256) return 0;
    return length == 0 || ((unsigned char)name[length - 1] & 0xC0) != 0xC0;
}

int cHostLife(const char* library, const char* hostFolder, int otherThreads, char* failure,
              int failureSize) {
    Host host;
    initHost(&host, hostFolder, failure, failureSize);
    char why[128] = "";
    CHECK(&host, glHostOpen(&host.gl, 32, 24, 0, why, sizeof why), "%s", why);
    host.hasDevice = 1;
    const int threadsBefore = threadCount();
    void* handle = openPlugin(&host, library);
    CHECK(&host, host.plugin, "%s", failure);
    IHdxPluginVideoFx8* p = host.plugin;

    host.resolution = HDX_VORTELLE_RESOLUTION_SD; /* small and quick to render */
    host.releaseOnRenderThread = 1;
    host.releaseOnRenderThreadResult = HDX_OK;
    CHECK(&host, SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    /* Straight after load: waits for the render thread's output surface. */
    CHECK(&host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init failed");
    CHECK(&host, host.releaseOnRenderThreadResult == HDX_E_DEADLOCK,
          "release on the render thread gave 0x%08x", (unsigned)host.releaseOnRenderThreadResult);
    CHECK(&host, glHostError() == 0, "GL error 0x%x after device init", glHostError());

    Feeder feeder;
    memset(&feeder, 0, sizeof feeder);
    feeder.host = &host;
    pthread_mutex_init(&feeder.lock, NULL);
    pthread_t threads[2];
    if (otherThreads) {
        pthread_create(&threads[0], NULL, audioThread, &feeder);
        pthread_create(&threads[1], NULL, parameterThread, &feeder);
    }

    /* Two seconds of frames at 60 per second, with the tone fed here unless the audio
     * thread feeds it. The picture must show, and change. On a loaded machine the first
     * preset and its shaders may take longer than that: the frames go on until then, up
     * to a deadline far beyond any normal start. */
    enum { kPixels = 32 * 24 * 4 };
    static uint8_t first[kPixels], pixels[kPixels];
    float samples[2 * kChunk];
    double phase = 0;
    int shown = 0, changed = 0, pictureFrom = -1;
    const char* name = (const char*)host.declared[3].variable;
    const double deadline = now() + 30.0;
    for (int frame = 0;
         frame < 120 || ((!shown || !changed || name[0] == '\0') && now() < deadline); ++frame) {
        if (!otherThreads) {
            tone(samples, &phase);
            SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        }
        /* Until the engine's first frame has reached the surface, draw has nothing and
         * leaves the host's frame alone; from then on it always draws. */
        const HdxResult drawn = videoFrame(&host);
        CHECK(&host, isWholeName(name), "the preset name is not whole");
        if (drawn != HDX_OK) {
            CHECK(&host, drawn == 1, "draw %d gave 0x%08x", frame, (unsigned)drawn);
            CHECK(&host, pictureFrom < 0, "draw %d found nothing after a picture from draw %d",
                  frame, pictureFrom);
            CHECK(&host, drawnPixels(&host, pixels) == 0, "draw %d gave 1 but drew", frame);
            sleepSeconds(1.0 / 60);
            continue;
        }
        if (pictureFrom < 0) pictureFrom = frame;
        if (drawnPixels(&host, pixels) > 0) {
            if (!shown)
                memcpy(first, pixels, kPixels);
            else if (memcmp(first, pixels, kPixels) != 0)
                changed = 1;
            shown = 1;
        }
        sleepSeconds(1.0 / 60);
    }
    CHECK(&host, pictureFrom >= 0, "draw never found a picture");
    CHECK(&host, shown, "the engine's picture never showed in the host's target");
    CHECK(&host, changed, "the engine's picture never changed");
    CHECK(&host, name[0] != '\0', "no preset name after 30 seconds of frames");
    if (!pressUntilRenamed(&host, HDX_VORTELLE_CUT, "cut")) return 0;
    if (!otherThreads && !pressUntilRenamed(&host, HDX_VORTELLE_FADE, "fade")) return 0;

    if (otherThreads) {
        pthread_mutex_lock(&feeder.lock);
        feeder.stop = 1;
        pthread_mutex_unlock(&feeder.lock);
        pthread_join(threads[0], NULL);
        pthread_join(threads[1], NULL);
        CHECK(&host, feeder.audioCalls > 10 && feeder.parameterCalls > 10,
              "the other threads made %d and %d calls", feeder.audioCalls, feeder.parameterCalls);
    }

    /* The device goes and comes back. */
    CHECK(&host, SLOT(p, HDX_SLOT_DEVICE_CLOSE, Slot0)(p) == HDX_OK, "device closing failed");
    CHECK(&host, videoFrame(&host) == 1, "draw after device closing");
    CHECK(&host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init again failed");
    /* The new device compiles the preset's shaders again (on the worker) and warms the
     * engine's drawing states: a deadline, not a number of frames. */
    int shownAgain = 0;
    for (const double end = now() + 30.0; !shownAgain && now() < end;) {
        CHECK(&host, videoFrame(&host) == HDX_OK, "draw after device init again");
        shownAgain = drawnPixels(&host, pixels) > 0;
        sleepSeconds(1.0 / 60);
    }
    CHECK(&host, shownAgain, "no picture after device init again");
    CHECK(&host, glHostError() == 0, "GL error 0x%x while drawing", glHostError());

    CHECK(&host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    CHECK(&host, threadCountReturnsTo(threadsBefore), "%d threads before load, %d after release",
          threadsBefore, threadCount());
    CHECK(&host, glHostError() == 0, "GL error 0x%x after release", glHostError());
    dlclose(handle);
    glHostClose(&host.gl);
    pthread_mutex_destroy(&feeder.lock);
    return 1;
}

/* Presses a button once, as a host's user would. */
static void press(Host* host, int identifier) {
    IHdxPluginVideoFx8* p = host->plugin;
    int32_t* button = (int32_t*)host->declared[identifier].variable;
    *button = 1;
    SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
    *button = 0;
    SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
}

int cHostLeavesSlowPreset(const char* library, const char* hostFolder, const char* slowName,
                          char* failure, int failureSize) {
    Host host;
    initHost(&host, hostFolder, failure, failureSize);
    char why[128] = "";
    CHECK(&host, glHostOpen(&host.gl, 32, 24, 0, why, sizeof why), "%s", why);
    host.hasDevice = 1;
    void* handle = openPlugin(&host, library);
    CHECK(&host, host.plugin, "%s", failure);
    IHdxPluginVideoFx8* p = host.plugin;
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    CHECK(&host, SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    CHECK(&host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init failed");

    /* Frames at 60 per second while the render thread is stuck in the slow preset's
     * frames: the host's draws must not wait for them. Until the slow preset comes up,
     * cut (it is the likelier choice); once it has been left, cuts never bring it back. */
    enum { kPixels = 32 * 24 * 4, kFramesAfter = 90 };
    static uint8_t before[kPixels], pixels[kPixels];
    float samples[2 * kChunk];
    double phase = 0, slowestDraw = 0, nextCut = now() + 3.0;
    int sawSlow = 0, left = 0, framesAfter = 0, changedAfter = 0;
    const char* name = (const char*)host.declared[3].variable;
    const double deadline = now() + 60.0;
    while (now() < deadline && framesAfter < kFramesAfter) {
        tone(samples, &phase);
        SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        const double start = now();
        videoFrame(&host);
        const double spent = now() - start;
        const int isSlow = strcmp(name, slowName) == 0;
        if (isSlow) {
            CHECK(&host, !left, "'%s' came back after it was left", slowName);
            sawSlow = 1;
            if (spent > slowestDraw) slowestDraw = spent;
        } else if (sawSlow && name[0] != '\0') {
            left = 1;
        }
        if (left) {
            drawnPixels(&host, pixels);
            if (framesAfter == 0) memcpy(before, pixels, kPixels);
            changedAfter = changedAfter || memcmp(before, pixels, kPixels) != 0;
            if (++framesAfter % 30 == 0) press(&host, HDX_VORTELLE_CUT);
        } else if (!sawSlow && name[0] != '\0' && now() > nextCut) {
            press(&host, HDX_VORTELLE_CUT);
            nextCut = now() + 3.0;
        }
        sleepSeconds(1.0 / 60);
    }
    CHECK(&host, sawSlow, "'%s' never came up in 60 seconds", slowName);
    CHECK(&host, left, "'%s' was never left", slowName);
    CHECK(&host, framesAfter == kFramesAfter, "%d frames after it was left", framesAfter);
    CHECK(&host, changedAfter, "the picture stood still after '%s' was left", slowName);
    CHECK(&host, slowestDraw < 0.1, "a host draw took %.3f s while '%s' ran", slowestDraw,
          slowName);

    CHECK(&host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    dlclose(handle);
    glHostClose(&host.gl);
    return 1;
}

int cHostPicture(const char* library, const char* hostFolder, const char* approvedPath,
                 const char* outFolder, char* failure, int failureSize) {
    Host host;
    initHost(&host, hostFolder, failure, failureSize);
    char why[128] = "";
    CHECK(&host, glHostOpen(&host.gl, kPictureWidth, kPictureHeight, 0, why, sizeof why), "%s",
          why);
    host.hasDevice = 1;
    void* handle = openPlugin(&host, library);
    CHECK(&host, host.plugin, "%s", failure);
    IHdxPluginVideoFx8* p = host.plugin;
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    CHECK(&host, SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    CHECK(&host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init failed");

    /* Frames until two in a row show the same picture. */
    enum { kBytes = kPictureWidth * kPictureHeight * 4 };
    static uint8_t previous[kBytes], pixels[kBytes];
    float samples[2 * kChunk];
    double phase = 0;
    int stood = 0, havePrevious = 0;
    for (const double end = now() + 30.0; !stood && now() < end; sleepSeconds(1.0 / 60)) {
        tone(samples, &phase);
        SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, kChunk);
        if (videoFrame(&host) != HDX_OK || drawnPixels(&host, pixels) == 0) continue;
        stood = havePrevious && memcmp(previous, pixels, kBytes) == 0;
        memcpy(previous, pixels, kBytes);
        havePrevious = 1;
    }
    CHECK(&host, stood, "the picture never stood still in 30 seconds");
    const int held = holdPictureToApproved(pixels, approvedPath, outFolder, why, sizeof why);
    CHECK(&host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    dlclose(handle);
    glHostClose(&host.gl);
    CHECK(&host, held, "%s", why);
    return 1;
}
