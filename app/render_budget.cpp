// The default thread budget of an offline render.
#include "render_budget.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace vortelle::app {

ThreadBudget defaultThreadBudget(unsigned cores) {
    const int n = static_cast<int>(std::max(cores, 1u));
    return {.draw = n, .encode = 0};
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
