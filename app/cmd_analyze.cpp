// `vortelle analyze`: not built yet.
#include <cstdio>

#include "commands.h"

namespace vortelle::app {

int runAnalyzeCommand(int, char**) {
    std::fprintf(stderr, "vortelle analyze: not available in this build\n");
    return 1;
}

}  // namespace vortelle::app
