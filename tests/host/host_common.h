/* What the two C test hosts (c_host.c on Linux, windows_host.c on Windows) share: the
 * answers to the plug-in's callbacks, the checks of the slots that need no engine, the
 * host's audio and the steps of a life that are the same on both platforms. Written
 * from hdx_sdk.h alone, as a host program would be, in C99.
 *
 * The platform's parts stay in each program: its device and target, loading the
 * library, its threads and its counts of threads and handles. Each program provides
 * videoFrame and readTarget below and points Host.platform at its own device record. */
#ifndef VORTELLE_TESTS_HOST_HOST_COMMON_H
#define VORTELLE_TESTS_HOST_HOST_COMMON_H

#include <stdint.h>

#include "vortelle/hdx_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Calls slot n of the plug-in's table as a function of the given type. */
#define SLOT(plugin, n, Type) ((Type)((const HdxSlot*)(plugin)->vtbl)[n])

typedef HdxResult (*Slot0)(IHdxPluginVideoFx8*);
typedef HdxResult (*SlotInfo)(IHdxPluginVideoFx8*, HdxPluginInfo*);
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
    void* device;       /* what get device gives for HDX_VIDEO_ENGINE; null: no device */
    HdxHostVertex vertices[4];
    IHdxPluginVideoFx8* plugin;
    int releaseOnRenderThread;
    HdxResult releaseOnRenderThreadResult;
    void* platform; /* the program's own device record, for videoFrame and readTarget */
    char* failure;  /* the first failure, described */
    int failureSize;
} Host;

/* A host that answers "get_hdx_folder" with folder, with no device yet and a vertex
 * array that puts the whole picture over the whole target. */
void initHost(Host* host, const char* folder, char* failure, int failureSize);

/* Describes the failure, unless one is described already; always 0. */
int fail(Host* host, const char* format, ...);

#define CHECK(host, condition, ...)                         \
    do {                                                    \
        if (!(condition)) return fail((host), __VA_ARGS__); \
    } while (0)

/* The platform's steady clock, in seconds, and a sleep on it. */
double now(void);
void sleepSeconds(double seconds);

/* What each program provides for its platform. One host video frame: the host's own
 * state, its target cleared to magenta, then the plug-in's draw, whose result it gives.
 * The target's pixels, RGBA8, first row first: how many differ from the clear colour,
 * or -1 when they cannot be read. */
HdxResult videoFrame(Host* host);
int readTarget(Host* host, uint8_t* pixels);

/* Makes the plug-in object with the library's DllGetClassObject (null: the library has
 * none) and hands it the host's callbacks and sample rate. */
int connectPlugin(Host* host, HdxGetClassObjectFn get);

/* Wrong class or interface identifiers give HDX_CLASS_E_CLASSNOTAVAILABLE and leave the
 * out argument untouched. */
int checkIdentifiers(Host* host, HdxGetClassObjectFn get);

/* Every slot of a connected plug-in that needs no engine, on a host folder that holds
 * nothing: the information record, slots 6 to 8, load with its eight declarations, the
 * parameter texts, buttons and audio, draw and device initialisation without a device,
 * and release. */
int checkSlotsWithoutEngine(Host* host);

/* Load at the smallest resolution, then device initialisation, which waits for the
 * render thread's output surface. */
int startPlugin(Host* host);
/* The same, with a release tried from the render thread meanwhile (in get_hdx_folder),
 * which must be refused. */
int startPluginTryingRelease(Host* host);

/* 1/60 s of stereo audio at 44.1 kHz, continuing a phase: a 220 Hz tone, or silence. */
enum { kChunk = 735 };
void sound(float* samples, double* phase, int tone);
/* The same, given to the plug-in's audio slot. */
void feedSound(Host* host, double* phase, int tone);

/* Zero-terminated within the name's 256 bytes, and never cut inside a UTF-8 character. */
int isWholeName(const char* name);

/* Presses a button once, as a host's user would. */
void press(Host* host, int identifier);
/* Presses a button, drawing frames, until the preset name changes (a press may choose
 * the same preset again). */
int pressUntilRenamed(Host* host, int identifier, const char* why);

/* Frames with a tone until two in a row show the same picture, within 30 seconds; the
 * picture (bytes long) is left in pixels. Gives whether it stood still. */
int framesUntilStill(Host* host, uint8_t* pixels, int bytes);

/* Device initialisation again, then frames until the picture shows, within 30 seconds
 * (pixels holds one target). */
int drawsAgain(Host* host, uint8_t* pixels);

#ifdef __cplusplus
}
#endif

#endif
