// The C test host's whole life with the host's audio and interface calls
// coming from two more threads while frames render and the preset name
// changes: run under ThreadSanitizer, no data race between the host's threads
// and the plug-in's.
#include <gtest/gtest.h>

#include <string>

#include "c_host.h"
#include "common/slow_preset.h"
#include "plugin_folder.h"

// The GL driver is not built for ThreadSanitizer: its objects shared between
// the two contexts (the output surface and its fences) are handed over by
// reference counts and futexes the sanitizer cannot see, so it reports the
// driver's own frees and locks as races. Those reports, inside the driver
// only, are left out; everything of ours stays checked.
extern "C" const char* __tsan_default_suppressions() { return "race:_dri.so\nrace:libgallium\n"; }

namespace vortelle {
namespace {

TEST(PluginThreads, AudioAndParametersFromOtherThreadsWhileFramesRender) {
    testing::PluginHostFolder folder;
    char failure[512];
    EXPECT_TRUE(
        cHostLife(VORTELLE_PLUGIN_LIBRARY, folder.path().c_str(), 1, failure, sizeof failure))
        << failure;
}

// A preset whose frames take far longer than the watchdog's bound (long programs run for
// thousands of shape instances, wave points and mesh vertices) is left by the plug-in
// itself, and the host's frames keep coming all along.
TEST(PluginThreads, ASlowPresetIsLeftWhileTheHostsFramesKeepComing) {
    testing::PluginHostFolder folder(false);
    folder.writePreset("slow", "[preset00]\nfRating=5\n" + testing::slowProgramLines());
    folder.writePreset("calm", "[preset00]\nfRating=0.5\nzoom=1.02\nwave_r=1\n");
    char failure[512];
    EXPECT_TRUE(cHostLeavesSlowPreset(VORTELLE_PLUGIN_LIBRARY, folder.path().c_str(), "slow",
                                      failure, sizeof failure))
        << failure;
}

}  // namespace
}  // namespace vortelle
