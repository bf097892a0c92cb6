/* The C test host. It knows the plug-in only through hdx_sdk.h and the library file. */
#include "c_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

#include "common/gl_host.h"
#include "host_common.h"
#include "host_picture.h"
#include "vortelle/hdx_sdk.h"

static GlHost* glOf(Host* host) { return (GlHost*)host->platform; }

/* The host's GL context and target, handed to the plug-in as its device. */
static int openGl(Host* host, GlHost* gl, int width, int height) {
    char why[128] = "";
    CHECK(host, glHostOpen(gl, width, height, 0, why, sizeof why), "%s", why);
    host->platform = gl;
    host->device = &gl->device;
    return 1;
}

HdxResult videoFrame(Host* host) {
    glHostClear(glOf(host), 1, 0, 1, 1);
    return SLOT(host->plugin, HDX_SLOT_DRAW, Slot0)(host->plugin);
}

int readTarget(Host* host, uint8_t* pixels) {
    GlHost* gl = glOf(host);
    glHostRead(gl, pixels);
    int drawn = 0;
    for (int i = 0; i < gl->width * gl->height; ++i) {
        const uint8_t* q = pixels + i * 4;
        if (!(q[0] == 255 && q[1] == 0 && q[2] == 255)) ++drawn;
    }
    return drawn;
}

/* Linux lists one directory per thread of the process here; the test skips the "." and ".."
   entries. The result is -1 if the listing can't be opened. */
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
    /* One last look, in case the final sleep ran past the deadline just as the thread left the
       list. */
    return threadCount() == expected;
}

/* Opens the library and makes the plug-in object; 0 on failure. */
static void* openPlugin(Host* host, const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fail(host, "dlopen: %s", dlerror());
        return NULL;
    }
    connectPlugin(host, (HdxGetClassObjectFn)dlsym(handle, "DllGetClassObject"));
    return handle;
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
    if (!checkSlotsWithoutEngine(&host)) return 0;
    CHECK(&host, threadCountReturnsTo(threadsBefore), "%d threads before, %d after release",
          threadsBefore, threadCount());
    dlclose(handle);
    return 1;
}

typedef struct Feeder {
    Host* host;
    int stop; /* set and read only with the lock below */
    pthread_mutex_t lock;
    /* The main thread reads these only after joining both threads, so they need no lock. */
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
    double phase = 0;
    while (!stopped(f)) {
        feedSound(f->host, &phase, 1);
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
    char text[16];
    for (int i = 0; !stopped(f); ++i) {
        *slider = (float)(i % 30) / 29.0f;
        SLOT(p, HDX_SLOT_PARAMETER_CHANGED, SlotId)(p, 2);
        SLOT(p, HDX_SLOT_PARAMETER_TEXT, SlotText)(p, 2, text, sizeof text);
        if (i % 20 == 0) press(f->host, HDX_VORTELLE_FADE);
        ++f->parameterCalls;
        sleepSeconds(0.01);
    }
    return NULL;
}

int cHostLife(const char* library, const char* hostFolder, int otherThreads, char* failure,
              int failureSize) {
    Host host;
    GlHost gl;
    initHost(&host, hostFolder, failure, failureSize);
    if (!openGl(&host, &gl, 32, 24)) return 0;
    const int threadsBefore = threadCount();
    void* handle = openPlugin(&host, library);
    CHECK(&host, host.plugin, "%s", failure);
    IHdxPluginVideoFx8* p = host.plugin;
    if (!startPluginTryingRelease(&host)) return 0;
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
    double phase = 0;
    int shown = 0, changed = 0, pictureFrom = -1;
    const char* name = (const char*)host.declared[3].variable;
    const double deadline = now() + 30.0;
    for (int frame = 0;
         frame < 120 || ((!shown || !changed || name[0] == '\0') && now() < deadline); ++frame) {
        if (!otherThreads) feedSound(&host, &phase, 1);
        /* Until the engine's first frame has reached the surface, draw has nothing and
         * leaves the host's frame alone; from then on it always draws. */
        const HdxResult drawn = videoFrame(&host);
        CHECK(&host, isWholeName(name), "the preset name is not whole");
        if (drawn != HDX_OK) {
            CHECK(&host, drawn == 1, "draw %d gave 0x%08x", frame, (unsigned)drawn);
            CHECK(&host, pictureFrom < 0, "draw %d found nothing after a picture from draw %d",
                  frame, pictureFrom);
            CHECK(&host, readTarget(&host, pixels) == 0, "draw %d gave 1 but drew", frame);
            sleepSeconds(1.0 / 60);
            continue;
        }
        if (pictureFrom < 0) pictureFrom = frame;
        if (readTarget(&host, pixels) > 0) {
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
    if (!drawsAgain(&host, pixels)) return 0;
    CHECK(&host, glHostError() == 0, "GL error 0x%x while drawing", glHostError());

    CHECK(&host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    CHECK(&host, threadCountReturnsTo(threadsBefore), "%d threads before load, %d after release",
          threadsBefore, threadCount());
    CHECK(&host, glHostError() == 0, "GL error 0x%x after release", glHostError());
    dlclose(handle);
    glHostClose(&gl);
    pthread_mutex_destroy(&feeder.lock);
    return 1;
}

int cHostLeavesSlowPreset(const char* library, const char* hostFolder, const char* slowName,
                          char* failure, int failureSize) {
    Host host;
    GlHost gl;
    initHost(&host, hostFolder, failure, failureSize);
    if (!openGl(&host, &gl, 32, 24)) return 0;
    void* handle = openPlugin(&host, library);
    CHECK(&host, host.plugin, "%s", failure);
    IHdxPluginVideoFx8* p = host.plugin;
    if (!startPlugin(&host)) return 0;

    /* Frames at 60 per second while the render thread is stuck in the slow preset's
     * frames: the host's draws must not wait for them. Until the slow preset comes up,
     * cut (it is the likelier choice); once it has been left, cuts never bring it back. */
    enum { kPixels = 32 * 24 * 4, kFramesAfter = 90 };
    static uint8_t before[kPixels], pixels[kPixels];
    double phase = 0, slowestDraw = 0, nextCut = now() + 3.0;
    int sawSlow = 0, left = 0, framesAfter = 0, changedAfter = 0;
    const char* name = (const char*)host.declared[3].variable;
    const double deadline = now() + 60.0;
    while (now() < deadline && framesAfter < kFramesAfter) {
        feedSound(&host, &phase, 1);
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
            readTarget(&host, pixels);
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
    glHostClose(&gl);
    return 1;
}

int cHostPicture(const char* library, const char* hostFolder, const char* approvedPath,
                 const char* outFolder, char* failure, int failureSize) {
    Host host;
    GlHost gl;
    initHost(&host, hostFolder, failure, failureSize);
    if (!openGl(&host, &gl, kPictureWidth, kPictureHeight)) return 0;
    void* handle = openPlugin(&host, library);
    CHECK(&host, host.plugin, "%s", failure);
    IHdxPluginVideoFx8* p = host.plugin;
    if (!startPlugin(&host)) return 0;

    static uint8_t pixels[kPictureWidth * kPictureHeight * 4];
    CHECK(&host, framesUntilStill(&host, pixels, (int)sizeof pixels),
          "the picture never stood still in 30 seconds");
    char why[128] = "";
    const int held = holdPictureToApproved(pixels, approvedPath, outFolder, why, sizeof why);
    CHECK(&host, SLOT(p, HDX_SLOT_RELEASE, Slot0)(p) == HDX_OK, "release failed");
    dlclose(handle);
    glHostClose(&gl);
    CHECK(&host, held, "%s", why);
    return 1;
}
