// Where the process's memory is mapped and how, read from /proc/self/maps, for the
// tests of executable code memory.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

namespace vortelle::testing {

// The mapping holding `address`: its start and permissions ("r-xp"), or {0, ""} when
// none does.
inline std::pair<std::uintptr_t, std::string> mappingOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0, end = 0;
        char permissions[8] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %7s", &start, &end, permissions) ==
                3 &&
            target >= start && target < end) {
            return {start, permissions};
        }
    }
    return {0, ""};
}

}  // namespace vortelle::testing
