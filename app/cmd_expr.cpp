// `vortelle expr`: not built yet.
#include <cstdio>

#include "commands.h"

namespace vortelle::app {

int runExprCommand(int, char**) {
    std::fprintf(stderr, "vortelle expr: not available in this build\n");
    return 1;
}

}  // namespace vortelle::app
