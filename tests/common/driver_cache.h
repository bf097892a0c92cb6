// Mesa's on-disk shader cache as a witness: a test points the driver at a folder of
// its own and counts the files there, since every shader variant the driver has to
// generate (rather than find) adds one.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vortelle::testing {

// Devices made after this call keep their cache in folder. The driver reads the
// setting when a device is made, so tests set it before their first device.
inline void keepDriverCacheIn(const std::filesystem::path& folder) {
    setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
    setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
}

inline int filesIn(const std::filesystem::path& folder) {
    int n = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file()) ++n;
    }
    return n;
}

// The driver writes its cache on a thread of its own: the count once it has stopped
// changing for a while.
inline int settledFiles(const std::filesystem::path& folder) {
    using namespace std::chrono_literals;
    int last = filesIn(folder);
    auto stableSince = std::chrono::steady_clock::now();
    const auto giveUp = stableSince + 10s;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(50ms);
        const int now = filesIn(folder);
        if (now != last) {
            last = now;
            stableSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stableSince > 400ms) {
            break;
        }
    }
    return last;
}

}  // namespace vortelle::testing
