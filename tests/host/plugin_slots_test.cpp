// CVortellePlugin through its table, by slot, with what the C host cannot see
// from outside: the request flags and the pace the speed slider gives, the
// output size of each resolution choice, the render thread asleep while the
// host side is not ready yet still taking requests, and the guards that keep
// one render thread per engine and no thread past the object.
#include <gtest/gtest.h>

#include <dirent.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/gl_host.h"
#include "engine/plugin.h"
#include "host/vortelle_plugin.h"
#include "plugin_folder.h"

namespace vortelle {
namespace {

// A host in C++ (standard layout, so the callback objects find it): answers
// the folder query and chooses a resolution.
struct TestHost {
    HdxHostCallbacks callbacks{&kCallbacks};
    HdxHostVideoCallbacks video{&kVideo};
    const char* folder = "/nonexistent-vortelle-host";
    std::int32_t resolution = 0;
    GlHost* gl = nullptr;
    // The whole picture over the whole target, once draws are wanted.
    const HdxHostVertex* vertices = nullptr;

    static TestHost* of(HdxHostCallbacks* c) { return reinterpret_cast<TestHost*>(c); }
    static TestHost* of(HdxHostVideoCallbacks* v) {
        return reinterpret_cast<TestHost*>(reinterpret_cast<char*>(v) - offsetof(TestHost, video));
    }
    // Defined below the struct: clang takes the struct as incomplete inside
    // its own member initialisers.
    static const HdxHostCallbacksVtbl kCallbacks;
    static const HdxHostVideoCallbacksVtbl kVideo;
};

const HdxHostCallbacksVtbl TestHost::kCallbacks = {
    [](HdxHostCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostCallbacks* self, const char*, char* buffer, std::int32_t size) {
        std::snprintf(buffer, size_t(size), "%s", of(self)->folder);
        return HDX_OK;
    },
    [](HdxHostCallbacks* self, void* variable, std::int32_t kind, std::int32_t, const char*,
       const char*, float) {
        if (kind == HDX_PARAM_RADIO && of(self)->resolution) {
            *static_cast<std::int32_t*>(variable) = of(self)->resolution;
        }
        return HDX_OK;
    },
};
const HdxHostVideoCallbacksVtbl TestHost::kVideo = {
    [](HdxHostVideoCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostVideoCallbacks* self, std::int32_t, void** device) {
        *device = of(self)->gl ? &of(self)->gl->device : nullptr;
        return HDX_OK;
    },
    [](HdxHostVideoCallbacks* self, std::int32_t, void** texture, const HdxHostVertex** vertices) {
        *texture = nullptr;
        *vertices = of(self)->vertices;
        return HDX_OK;
    },
};

class PluginSlots : public ::testing::Test {
  protected:
    CVortellePlugin* make() {
        auto* p = new CVortellePlugin();
        p->host = &host.callbacks;
        p->sampleRate = 44100;
        p->video = &host.video;
        return p;
    }
    static HdxResult slot(CVortellePlugin* p, int n) {
        return reinterpret_cast<HdxResult (*)(IHdxPluginVideoFx8*)>(
            reinterpret_cast<const HdxSlot*>(p->vtbl)[n])(p);
    }
    static HdxResult changed(CVortellePlugin* p, std::int32_t id) {
        return p->vtbl->plugin8.parameterChanged(p, id);
    }
    TestHost host;
};

TEST_F(PluginSlots, SpeedAndButtonsSetRequestsOnlyWhenTheyChangeSomething) {
    CVortellePlugin* p = make();
    // The slider maps to 1 + trunc(29 s) seconds; a move within the same second
    // requests nothing; values no slider gives change nothing.
    struct Case {
        float slider;
        std::int32_t seconds;
        bool request;
    };
    const Case cases[] = {{0.52f, 16, false},
                          {0.55f, 16, false},
                          {0.56f, 17, true},
                          {0.0f, 1, true},
                          {1.0f, 30, true},
                          {std::nanf(""), 30, false},
                          {std::numeric_limits<float>::infinity(), 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        p->speedSlider = c.slider;
        p->speedChanged = false;
        EXPECT_EQ(changed(p, HDX_VORTELLE_SPEED), HDX_OK);
        EXPECT_EQ(p->switchSeconds, c.seconds);
        EXPECT_EQ(p->speedChanged, c.request);
    }
    // A button requests on its press (1), not on its release (0).
    for (std::int32_t id : {HDX_VORTELLE_CUT, HDX_VORTELLE_FADE}) {
        SCOPED_TRACE(id);
        std::int32_t& button = id == HDX_VORTELLE_CUT ? p->cutButton : p->fadeButton;
        std::atomic<bool>& request = id == HDX_VORTELLE_CUT ? p->cutRequested : p->fadeRequested;
        button = 0;
        changed(p, id);
        EXPECT_FALSE(request);
        button = 1;
        changed(p, id);
        EXPECT_TRUE(request);
    }
    EXPECT_EQ(slot(p, HDX_SLOT_RELEASE), HDX_OK);
}

TEST_F(PluginSlots, TheResolutionChoiceFixesTheOutputSizeAtLoad) {
    struct Case {
        std::int32_t choice, width, height;
    };
    // 0: the host chose nothing; 99: no such entry.
    for (const Case& c : {Case{10, 720, 576}, Case{11, 1280, 720}, Case{12, 1920, 1080},
                          Case{13, 3840, 2160}, Case{0, 1280, 720}, Case{99, 1280, 720}}) {
        SCOPED_TRACE(c.choice);
        host.resolution = c.choice;
        CVortellePlugin* p = make();
        ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);
        EXPECT_EQ(p->renderWidth, c.width);
        EXPECT_EQ(p->renderHeight, c.height);
        // Load applies the speed once, so the first turn sets the engine's pace.
        EXPECT_EQ(p->switchSeconds, 16);
        EXPECT_EQ(slot(p, HDX_SLOT_RELEASE), HDX_OK);
    }
}

TEST_F(PluginSlots, AnEmptyFolderAnswerMeansTheRootFolder) {
    struct Case {
        const char* answer;
        const char* dataFolder;
    };
    for (const Case& c : {Case{"", "/Plugins64/Vortelle2/"}, Case{"/", "/Plugins64/Vortelle2/"},
                          Case{"/opt/host", "/opt/host/Plugins64/Vortelle2/"},
                          Case{"/opt/host/", "/opt/host/Plugins64/Vortelle2/"}}) {
        EXPECT_EQ(CVortellePlugin::dataFolderFor(c.answer), c.dataFolder) << c.answer;
    }
    // The render thread asks with the host's empty answer: the data under the
    // current folder, which a relative folder would find, are not looked at.
    testing::PluginHostFolder folder;
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    host.folder = "";
    CVortellePlugin* p = make();
    ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);
    for (int i = 0; i < 1000 && !p->startupOver; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::filesystem::current_path(was);
    EXPECT_TRUE(p->startupOver);
    EXPECT_FALSE(p->startupWorked);
    EXPECT_EQ(slot(p, HDX_SLOT_RELEASE), HDX_OK);
}

// The render thread's scheduler state as /proc lists it ('S' asleep, 'R'
// running; '?' no such thread). Threads it starts (the driver's, the preset
// scan) inherit its name, so it is the first of that name.
char renderThreadState() {
    DIR* tasks = opendir("/proc/self/task");
    char state = '?';
    long first = 0;
    for (dirent* e = tasks ? readdir(tasks) : nullptr; e; e = readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::getline(std::ifstream(task + "/comm"), name);
        const long id = std::atol(e->d_name);
        if (name != CVortellePlugin::kRenderThreadName || (first != 0 && id > first)) continue;
        std::string stat;
        std::getline(std::ifstream(task + "/stat"), stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        first = id;
        state = stat[close + 2];
    }
    if (tasks) closedir(tasks);
    return state;
}

// Whether the render thread is gone from /proc. A joined thread can stay listed for a
// moment after the join returns (the kernel reaps it after waking the joiner), so it
// is given a few seconds; a thread still running never leaves.
bool renderThreadGone() {
    for (int i = 0; i < 500; ++i) {
        if (renderThreadState() == '?') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(PluginSlots, WithoutAReadyHostSideTheRenderThreadSleepsButTakesRequestsAtOnce) {
    testing::PluginHostFolder folder;
    const std::string path = folder.path();
    host.folder = path.c_str();
    CVortellePlugin* p = make();
    ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);
    // No device: the name still reaches the host's variable through draw.
    auto waitForName = [&](const std::string& other) {
        for (int i = 0; i < 500; ++i) {
            EXPECT_EQ(slot(p, HDX_SLOT_DRAW), 1);
            if (p->presetName[0] != '\0' && other != p->presetName)
                return std::string(p->presetName);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    };
    const std::string first = waitForName("");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(p->startupWorked);
    // The name is published before the thread's first wait: on a loaded machine it may
    // still be on its way there for a while, so it is given a few seconds to get to
    // sleep; once asleep, it must stay so.
    bool asleep = false;
    for (int i = 0; i < 500 && !asleep; ++i) {
        asleep = renderThreadState() == 'S';
        if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(asleep) << "the render thread never went to sleep";
    for (int sample = 0; sample < 5; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(renderThreadState(), 'S') << "sample " << sample;
    }
    // Each press is taken at once, with no frame rendered (a press may choose the
    // same preset again, so press until the name changes).
    std::string now;
    for (int press = 0; press < 12 && now.empty(); ++press) {
        p->cutButton = 1;
        changed(p, HDX_VORTELLE_CUT);
        p->cutButton = 0;
        now = waitForName(first);
    }
    EXPECT_FALSE(now.empty()) << "no cut changed the name from " << first;

    // Only one object drives the engine at a time, and load runs once per object.
    CVortellePlugin* second = make();
    EXPECT_EQ(slot(second, HDX_SLOT_LOAD), HDX_E_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(slot(p, HDX_SLOT_LOAD), HDX_E_UNEXPECTED);
    // Destroy without release still ends the thread first.
    EXPECT_EQ(p->vtbl->plugin8.destroy(p, 1), HDX_OK);
    EXPECT_TRUE(renderThreadGone()) << "state " << renderThreadState();
    EXPECT_EQ(enginePlugin().renderedFrameCount, 0);
    EXPECT_EQ(slot(second, HDX_SLOT_RELEASE), HDX_OK);
}

TEST_F(PluginSlots, DeviceInitialisationGivesUpWhenTheRenderThreadCannotStart) {
    GlHost gl;
    char why[128] = "";
    ASSERT_TRUE(glHostOpen(&gl, 8, 8, 0, why, sizeof why)) << why;
    host.gl = &gl;
    CVortellePlugin* p = make();
    ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);  // the folder holds no engine files
    // Straight after load the surface may open before the engine gives up;
    // either way nothing is drawn once it has.
    slot(p, HDX_SLOT_DEVICE_INIT);
    for (int i = 0; i < 1000 && !p->startupOver; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(p->startupOver);
    EXPECT_FALSE(p->startupWorked);
    EXPECT_EQ(p->sharedHandle, 0u);
    EXPECT_EQ(p->renderLiveObjectsAtRelease, 0);
    EXPECT_EQ(slot(p, HDX_SLOT_DRAW), 1);
    EXPECT_EQ(slot(p, HDX_SLOT_DEVICE_INIT), 1);
    EXPECT_EQ(slot(p, HDX_SLOT_DRAW), 1);
    EXPECT_EQ(slot(p, HDX_SLOT_RELEASE), HDX_OK);
    glHostClose(&gl);
}

// The host may look at the surface at any moment, also while the engine is in
// the middle of a frame (or asleep in its frame limiter): it must always find
// a whole frame. A preset that paints grey everywhere shows that, frame after
// frame. Before the first frame (while the engine starts) draw has nothing and
// leaves the host's frame alone.
TEST_F(PluginSlots, EveryHostFrameShowsAWholeEngineFrameAndNoGlObjectOutlivesThePlugin) {
    testing::PluginHostFolder folder;
    const std::string presets = folder.path() + "/Plugins64/Vortelle2/presets/";
    for (const auto& e : std::filesystem::directory_iterator(presets))
        std::filesystem::remove(e.path());
    std::ofstream(presets + "grey.vort")
        << "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
           "[preset00]\ncomp_1=`shader_body\ncomp_2=`{\ncomp_3=`    ret = 0.5;\ncomp_4=`}\n";
    const std::string path = folder.path();
    host.folder = path.c_str();
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    GlHost gl;
    char why[128] = "";
    ASSERT_TRUE(glHostOpen(&gl, 16, 16, 0, why, sizeof why)) << why;
    host.gl = &gl;
    const HdxHostVertex corners[4] = {
        {-1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0}, {1, -1, 0, 0, 1, 1}, {-1, -1, 0, 0, 0, 1}};
    host.vertices = corners;
    CVortellePlugin* p = make();
    ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);
    ASSERT_EQ(slot(p, HDX_SLOT_DEVICE_INIT), HDX_OK);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    auto isMagenta = [&](size_t i) {
        return pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255;
    };
    int grey = 0, otherAfterGrey = 0, nothing = 0, nothingAfterPicture = 0, pictures = 0;
    for (int frame = 0; frame < 600 && grey < 60; ++frame) {
        glHostClear(&gl, 1, 0, 1, 1);
        const HdxResult drawn = slot(p, HDX_SLOT_DRAW);
        glHostRead(&gl, pixels.data());
        if (drawn != HDX_OK) {
            ASSERT_EQ(drawn, 1);
            ASSERT_TRUE(isMagenta(0) && isMagenta(4 * 136)) << "frame " << frame;
            ++(pictures > 0 ? nothingAfterPicture : nothing);
        } else {
            ++pictures;
        }
        const bool isGrey = std::abs(pixels[0] - 128) <= 2 && std::abs(pixels[4 * 136] - 128) <= 2;
        if (isGrey)
            ++grey;
        else if (grey > 0)
            ++otherAfterGrey;
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    EXPECT_EQ(grey, 60);
    EXPECT_EQ(otherAfterGrey, 0);
    EXPECT_EQ(nothingAfterPicture, 0);
    // The engine's start takes a good part of a second: the first draws find nothing.
    EXPECT_GT(nothing, 0);

    // Nothing is left on either side: the host's context after device closing,
    // the render thread's device after it stops (a cleared run flag is seen at
    // the next request).
    EXPECT_EQ(slot(p, HDX_SLOT_DEVICE_CLOSE), HDX_OK);
    EXPECT_EQ(p->outputDrawer.liveObjectsAtClose(), 0);
    p->running = false;
    p->cutButton = 1;
    changed(p, HDX_VORTELLE_CUT);
    for (int i = 0; i < 1000 && p->renderLiveObjectsAtRelease < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(p->renderLiveObjectsAtRelease, 0);
    EXPECT_EQ(slot(p, HDX_SLOT_RELEASE), HDX_OK);
    EXPECT_EQ(glHostError(), 0u);
    glHostClose(&gl);
}

// The surface reaches the host one of two ways. A host that has its device at load gets
// the render thread's context on its own display, whichever display that is, and draws
// the engine's surface itself; one whose device comes only with device initialisation,
// on another display than the plug-in's own, draws a copy of each frame. Either way its
// frames show the engine's picture, upright.
TEST_F(PluginSlots, AHostsDeviceAtLoadPutsTheRenderThreadOnItsDisplayWithoutACopy) {
    testing::PluginHostFolder folder(false);
    // Red across, green down: a copy turned over or mirrored shows.
    folder.writePreset(
        "gradient",
        "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\n"
        "PSVERSION_COMP=2\n[preset00]\n"
        "comp_1=`shader_body\ncomp_2=`{\ncomp_3=`    ret = float3(uv.x, uv.y, 0.5);\n"
        "comp_4=`}\n");
    const std::string path = folder.path();
    host.folder = path.c_str();
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    const HdxHostVertex corners[4] = {
        {-1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0}, {1, -1, 0, 0, 1, 1}, {-1, -1, 0, 0, 0, 1}};
    host.vertices = corners;
    const struct {
        const char* what;
        int otherDisplay;  // for glHostOpen
        bool deviceAtLoad;
        bool copies;
    } cases[] = {
        {"the plug-in's own display, device at load", 0, true, false},
        {"another display, device at load", 1, true, false},
        {"another display, device only at device initialisation", 1, false, true},
    };
    constexpr int kSize = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlHost gl;
        char why[128] = "";
        if (!glHostOpen(&gl, kSize, kSize, c.otherDisplay, why, sizeof why)) {
            ADD_FAILURE() << why;
            continue;
        }
        host.gl = c.deviceAtLoad ? &gl : nullptr;
        CVortellePlugin* p = make();
        ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);
        host.gl = &gl;
        ASSERT_EQ(slot(p, HDX_SLOT_DEVICE_INIT), HDX_OK);
        for (int i = 0; i < 2000 && !p->startupOver; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(p->startupWorked);
        EXPECT_EQ(p->rendersOnHostDisplay, c.deviceAtLoad);
        EXPECT_EQ(p->outputDrawer.copiesEachFrame(), c.copies);

        // Texel centres of a 720 x 576 picture drawn over 16 x 16: the corners are
        // within a pixel's worth of 0 and 1.
        std::vector<uint8_t> pixels(kSize * kSize * 4);
        auto at = [&](int x, int y) { return &pixels[size_t(y * kSize + x) * 4]; };
        bool upright = false;
        for (int frame = 0; frame < 1000 && !upright; ++frame) {
            glHostClear(&gl, 1, 0, 1, 1);
            if (slot(p, HDX_SLOT_DRAW) == HDX_OK) {
                glHostRead(&gl, pixels.data());
                const uint8_t *topLeft = at(0, 0), *topRight = at(kSize - 1, 0),
                              *bottomLeft = at(0, kSize - 1);
                upright = topLeft[0] < 16 && topLeft[1] < 16 && topRight[0] > 239 &&
                          topRight[1] < 16 && bottomLeft[0] < 16 && bottomLeft[1] > 239 &&
                          std::abs(topLeft[2] - 128) <= 2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(upright) << "top-left " << int(at(0, 0)[0]) << "," << int(at(0, 0)[1]) << ","
                             << int(at(0, 0)[2]) << "; top-right " << int(at(kSize - 1, 0)[0])
                             << "; bottom-left " << int(at(0, kSize - 1)[1]);
        EXPECT_EQ(slot(p, HDX_SLOT_RELEASE), HDX_OK);
        EXPECT_EQ(glHostError(), 0u);
        glHostClose(&gl);
        host.gl = nullptr;
    }
}

// The GL objects of each kind alive in the context current on this thread,
// counted by name (the few a plug-in or a test makes have small names).
int liveGlNames() {
    using IsName = GLboolean (*)(GLuint);
    const IsName kinds[] = {
        [](GLuint n) { return glIsTexture(n); },     [](GLuint n) { return glIsBuffer(n); },
        [](GLuint n) { return glIsSampler(n); },     [](GLuint n) { return glIsVertexArray(n); },
        [](GLuint n) { return glIsProgram(n); },     [](GLuint n) { return glIsShader(n); },
        [](GLuint n) { return glIsFramebuffer(n); }, [](GLuint n) { return glIsRenderbuffer(n); },
    };
    int live = 0;
    for (IsName isName : kinds) {
        for (GLuint n = 1; n <= 256; ++n) live += isName(n) ? 1 : 0;
    }
    return live;
}

// Destroy without device closing does the closing's work: with the host's context
// current it releases what the plug-in made there; on a thread where another
// context is current it touches nothing of that one.
TEST_F(PluginSlots, DestroyWithTheDeviceOpenReleasesTheDrawerOnlyInTheHostsContext) {
    testing::PluginHostFolder folder;
    const std::string path = folder.path();
    host.folder = path.c_str();
    host.resolution = HDX_VORTELLE_RESOLUTION_SD;
    GlHost gl;
    char why[128] = "";
    ASSERT_TRUE(glHostOpen(&gl, 8, 8, 0, why, sizeof why)) << why;
    host.gl = &gl;
    const int hostsOwn = liveGlNames();

    CVortellePlugin* p = make();
    ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);
    ASSERT_EQ(slot(p, HDX_SLOT_DEVICE_INIT), HDX_OK);
    EXPECT_GT(liveGlNames(), hostsOwn);
    EXPECT_EQ(p->vtbl->plugin8.destroy(p, 1), HDX_OK);
    EXPECT_EQ(liveGlNames(), hostsOwn);
    EXPECT_EQ(glHostError(), 0u);

    // Another thread with a context of its own current, whose objects carry the
    // same small names as the drawer's.
    p = make();
    ASSERT_EQ(slot(p, HDX_SLOT_LOAD), HDX_OK);
    ASSERT_EQ(slot(p, HDX_SLOT_DEVICE_INIT), HDX_OK);
    int before = -1, after = -1;
    std::string otherWhy;
    std::thread other([&] {
        GlHost own;
        char reason[128] = "";
        if (!glHostOpen(&own, 8, 8, 0, reason, sizeof reason)) {
            otherWhy = reason;
            return;
        }
        GLuint names[16];
        glGenTextures(16, names);
        for (GLuint n : names) glBindTexture(GL_TEXTURE_2D, n);
        glGenBuffers(16, names);
        for (GLuint n : names) glBindBuffer(GL_ARRAY_BUFFER, n);
        glGenSamplers(16, names);
        glGenVertexArrays(16, names);
        for (GLuint n : names) glBindVertexArray(n);
        glBindVertexArray(0);
        for (int i = 0; i < 8; ++i) {
            glCreateProgram();
            glCreateShader(GL_FRAGMENT_SHADER);
        }
        before = liveGlNames();
        p->vtbl->plugin8.destroy(p, 1);
        after = liveGlNames();
        glHostClose(&own);
    });
    other.join();
    ASSERT_TRUE(otherWhy.empty()) << otherWhy;
    EXPECT_GT(before, 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(glHostError(), 0u);
    glHostClose(&gl);
}

}  // namespace
}  // namespace vortelle
