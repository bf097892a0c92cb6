// The default thread budget of an offline render.
#include "render_budget.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace vortelle::app {

// Measured on 15 cores shared with other work (load 22 to 27). The encoder's
// own choice of threads (about 22 here) did no better than 2 or 4 at 720p
// (BM_Budget, two runs each), so it gets a quarter of the cores, at most 4.
// The rasteriser keeps every core: against 8 threads, 15 were faster in four
// of six alternated pairs of `vortelle render --frames 240` (by 1 to 11 %, and
// at 1080p in all four), 8 in two (at 720p with the shader preset, by 1 and
// 9 %), and at 1080p the drawing is what falls short.
ThreadBudget defaultThreadBudget(unsigned cores) {
    const int n = static_cast<int>(std::max(cores, 1u));
    return {.draw = n, .encode = std::clamp((n + 2) / 4, 1, 4)};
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
