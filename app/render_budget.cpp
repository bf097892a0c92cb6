// The default thread budget of an offline render.
#include "render_budget.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace vortelle::app {

// Measured at 720p on 15 cores shared with other work (load 23 to 27), two
// runs each: 8 drawing threads gave 0.81 to 0.89 times real time, 12 gave
// 0.77 to 0.90 and 15 gave 0.63 to 0.86, with the least CPU time at 8; the
// encoder's own choice of threads (about 22 here) did no better than 2 or 4.
// So the encoder gets a few threads, the render thread and the writer's two
// one core each, and the rasteriser the rest, but never fewer than half.
ThreadBudget defaultThreadBudget(unsigned cores) {
    const int n = static_cast<int>(std::max(cores, 1u));
    const int encode = std::clamp((n + 2) / 4, 1, 4);
    const int others = 3;
    return {.draw = std::max(n / 2 + 1, n - encode - others), .encode = encode};
}

void setDrawThreads(int threads, bool asked) {
    // Read before this program first sets it.
    static const std::optional<std::string> fromStart = [] {
        const char* value = ::getenv("LP_NUM_THREADS");
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }();
    const std::string value = !asked && fromStart ? *fromStart : std::to_string(threads);
    ::setenv("LP_NUM_THREADS", value.c_str(), 1);
}

}  // namespace vortelle::app
