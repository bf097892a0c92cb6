// `vortelle check`: not built yet.
#include <cstdio>

#include "commands.h"

namespace vortelle::app {

int runCheckCommand(int, char**) {
    std::fprintf(stderr, "vortelle check: not available in this build\n");
    return 1;
}

}  // namespace vortelle::app
