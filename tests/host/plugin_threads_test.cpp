// The C test host's whole life with the host's audio and interface calls
// coming from two more threads while frames render and the preset name
// changes: run under ThreadSanitizer, no data race between the host's threads
// and the plug-in's.
#include <gtest/gtest.h>

#include "c_host.h"
#include "plugin_folder.h"

namespace vortelle {
namespace {

TEST(PluginThreads, AudioAndParametersFromOtherThreadsWhileFramesRender) {
    testing::PluginHostFolder folder;
    char failure[512];
    EXPECT_TRUE(cHostLife(VORTELLE_PLUGIN_LIBRARY, folder.path().c_str(), 1, failure,
                          sizeof failure))
        << failure;
}

}  // namespace
}  // namespace vortelle
