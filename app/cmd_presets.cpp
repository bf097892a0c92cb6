// `vortelle presets`: not built yet.
#include <cstdio>

#include "commands.h"

namespace vortelle::app {

int runPresetsCommand(int, char**) {
    std::fprintf(stderr, "vortelle presets: not available in this build\n");
    return 1;
}

}  // namespace vortelle::app
