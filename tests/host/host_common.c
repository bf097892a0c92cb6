/* The C test hosts' shared part. It knows the plug-in only through hdx_sdk.h. */
#include "host_common.h"

#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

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
    *device = kind == HDX_VIDEO_ENGINE ? host->device : NULL;
    return HDX_OK;
}

static HdxResult getTexture(HdxHostVideoCallbacks* self, int32_t kind, void** texture,
                            const HdxHostVertex** vertices) {
    Host* host = hostOf(self);
    *texture = NULL;
    *vertices = kind == HDX_VIDEO_ENGINE ? host->vertices : NULL;
    return HDX_OK;
}

static const HdxHostCallbacksVtbl kCallbacks = {unused, unused, getString, declareParameter};
static const HdxHostVideoCallbacksVtbl kVideoCallbacks = {unusedVideo, getDevice, getTexture};

void initHost(Host* host, const char* folder, char* failure, int failureSize) {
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

int fail(Host* host, const char* format, ...) {
    if (host->failure[0] == '\0') {
        va_list args;
        va_start(args, format);
        vsnprintf(host->failure, (size_t)host->failureSize, format, args);
        va_end(args);
    }
    return 0;
}

#ifdef _WIN32
double now(void) {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

void sleepSeconds(double seconds) { Sleep((DWORD)(seconds * 1000.0)); }
#else
double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void sleepSeconds(double seconds) {
    struct timespec t = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&t, NULL);
}
#endif

int connectPlugin(Host* host, HdxGetClassObjectFn get) {
    CHECK(host, get, "no DllGetClassObject");
    void* object = NULL;
    CHECK(host, get(&HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8, &object) == HDX_OK && object,
          "DllGetClassObject refused the right identifiers");
    host->plugin = (IHdxPluginVideoFx8*)object;
    host->plugin->host = &host->callbacks;
    host->plugin->sampleRate = 44100;
    host->plugin->video = &host->video;
    return 1;
}

int checkIdentifiers(Host* host, HdxGetClassObjectFn get) {
    HdxGuid wrongClass = HDX_CLSID_VORTELLE, wrongInterface = HDX_IID_VIDEO_FX8;
    wrongClass.data4[7] ^= 1;
    wrongInterface.data1 ^= 0x80000000u;
    const HdxGuid* classes[] = {&wrongClass, &HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8};
    const HdxGuid* interfaces[] = {&HDX_IID_VIDEO_FX8, &wrongInterface, &HDX_CLSID_VORTELLE};
    for (int i = 0; i < 3; ++i) {
        void* untouched = (void*)0x1234;
        const HdxResult result = get(classes[i], interfaces[i], &untouched);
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

int checkSlotsWithoutEngine(Host* host) {
    IHdxPluginVideoFx8* p = host->plugin;
    HdxPluginInfo info;
    memset(&info, 0, sizeof info);
    snprintf(info.description, sizeof info.description, "the host's");
    info.bitmap = (void*)0x55;
    CHECK(host, SLOT(p, HDX_SLOT_PLUGIN_INFO, SlotInfo)(p, &info) == HDX_OK, "slot 1 failed");
    CHECK(host,
          strcmp(info.name, "Vortelle") == 0 && strcmp(info.author, "ZARQ") == 0 &&
              strcmp(info.version, "3.00") == 0 && info.flags == 0x20000u,
          "information record %s/%s/%s/0x%x", info.name, info.author, info.version, info.flags);
    CHECK(host, strcmp(info.description, "the host's") == 0 && info.bitmap == (void*)0x55,
          "slot 1 wrote the host's fields");
    CHECK(host, SLOT(p, HDX_SLOT_CUSTOM_UI, SlotUi)(p, NULL) == HDX_E_NOTIMPL, "slot 6");
    CHECK(host, SLOT(p, HDX_SLOT_START, Slot0)(p) == HDX_OK, "slot 7");
    CHECK(host, SLOT(p, HDX_SLOT_STOP, Slot0)(p) == HDX_OK, "slot 8");

    /* Load with a folder that holds nothing: the render thread starts and gives up. */
    host->resolution = 99;
    CHECK(host, SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    if (!checkDeclarations(host) || !checkTexts(host)) return 0;

    /* A released button requests nothing, a pressed one does; audio always gives 1. */
    int32_t* cut = (int32_t*)host->declared[0].variable;
    *cut = 0;
    CHECK(host, SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 0) == HDX_OK, "slot 4 (cut)");
    CHECK(host, SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 77) == HDX_OK, "slot 4 (77)");
    float samples[8] = {0};
    CHECK(host, SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, 4) == 1, "slot 12");
    CHECK(host, SLOT(p, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(p, samples, 0) == 1, "slot 12 (0)");

    /* No device yet: draw has nothing, device initialisation fails without a device. */
    CHECK(host, SLOT(p, HDX_SLOT_DRAW, Slot0)(p) == 1, "draw before any device");
    CHECK(host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == 1, "device init without a device");
    CHECK(host, SLOT(p, HDX_SLOT_DRAW, Slot0)(p) == 1, "draw after a failed device init");
    /* Release before any device initialisation still closes (nothing) and stops. */
    CHECK(host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    return 1;
}

int startPlugin(Host* host) {
    IHdxPluginVideoFx8* p = host->plugin;
    host->resolution = HDX_VORTELLE_RESOLUTION_SD; /* small and quick to render */
    CHECK(host, SLOT(p, HDX_SLOT_LOAD, Slot0)(p) == HDX_OK, "load failed");
    CHECK(host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init failed");
    return 1;
}

int startPluginTryingRelease(Host* host) {
    host->releaseOnRenderThread = 1;
    host->releaseOnRenderThreadResult = HDX_OK;
    if (!startPlugin(host)) return 0;
    CHECK(host, host->releaseOnRenderThreadResult == HDX_E_DEADLOCK,
          "release on the render thread gave 0x%08x", (unsigned)host->releaseOnRenderThreadResult);
    return 1;
}

void sound(float* samples, double* phase, int tone) {
    for (int i = 0; i < kChunk; ++i) {
        const float s = tone ? 0.6f * (float)sin(*phase) : 0.0f;
        samples[2 * i] = s;
        samples[2 * i + 1] = s;
        *phase += 2.0 * 3.14159265358979 * 220.0 / 44100.0;
    }
}

void feedSound(Host* host, double* phase, int tone) {
    float samples[2 * kChunk];
    sound(samples, phase, tone);
    SLOT(host->plugin, HDX_SLOT_AUDIO_SAMPLES, SlotAudio)(host->plugin, samples, kChunk);
}

int isWholeName(const char* name) {
    const size_t length = strnlen(name, 256);
    if (length == 256) return 0;
    return length == 0 || ((unsigned char)name[length - 1] & 0xC0) != 0xC0;
}

void press(Host* host, int identifier) {
    IHdxPluginVideoFx8* p = host->plugin;
    int32_t* button = (int32_t*)host->declared[identifier].variable;
    *button = 1;
    SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
    *button = 0;
    SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, identifier);
}

int pressUntilRenamed(Host* host, int identifier, const char* why) {
    const char* name = (const char*)host->declared[3].variable;
    char before[256];
    snprintf(before, sizeof before, "%s", name);
    for (int presses = 0; presses < 12; ++presses) {
        press(host, identifier);
        for (double end = now() + 3.0; now() < end;) {
            videoFrame(host);
            if (strcmp(name, before) != 0) return 1;
            sleepSeconds(1.0 / 60);
        }
    }
    return fail(host, "%s never changed the preset name from '%s'", why, before);
}

int framesUntilStill(Host* host, uint8_t* pixels, int bytes) {
    uint8_t* previous = (uint8_t*)malloc((size_t)bytes);
    if (!previous) return fail(host, "no memory for a picture");
    double phase = 0;
    int stood = 0, havePrevious = 0;
    for (const double end = now() + 30.0; !stood && now() < end; sleepSeconds(1.0 / 60)) {
        feedSound(host, &phase, 1);
        if (videoFrame(host) != HDX_OK || readTarget(host, pixels) <= 0) continue;
        stood = havePrevious && memcmp(previous, pixels, (size_t)bytes) == 0;
        memcpy(previous, pixels, (size_t)bytes);
        havePrevious = 1;
    }
    free(previous);
    return stood;
}

int drawsAgain(Host* host, uint8_t* pixels) {
    IHdxPluginVideoFx8* p = host->plugin;
    CHECK(host, SLOT(p, HDX_SLOT_DEVICE_INIT, Slot0)(p) == HDX_OK, "device init again failed");
    /* The new device compiles the preset's shaders again (on the worker) and warms the
     * engine's drawing states: a deadline, not a number of frames. */
    int shownAgain = 0;
    for (const double end = now() + 30.0; !shownAgain && now() < end; sleepSeconds(1.0 / 60)) {
        CHECK(host, videoFrame(host) == HDX_OK, "draw after device init again");
        shownAgain = readTarget(host, pixels) > 0;
    }
    CHECK(host, shownAgain, "no picture after device init again");
    return 1;
}
