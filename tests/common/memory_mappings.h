// Where the process's memory is mapped and how, for the tests of executable
// code memory: read from /proc/self/maps, or asked of VirtualQuery on Windows.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#if defined(_WIN32)
// Keeps std::min and std::max usable beside it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace vortelle::testing {

#if defined(_WIN32)

// The allocation holding `address`: its start and its protection written as
// /proc/self/maps would ("r-xp"), or {0, ""} when none does. An allocation
// is what one VirtualAlloc made, as a mapping is what one mmap made.
inline std::pair<std::uintptr_t, std::string> mappingOf(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) {
        return {0, ""};
    }
    constexpr std::pair<DWORD, const char*> kProtections[] = {
        {PAGE_READONLY, "r--"},     {PAGE_READWRITE, "rw-"},         {PAGE_EXECUTE, "--x"},
        {PAGE_EXECUTE_READ, "r-x"}, {PAGE_EXECUTE_READWRITE, "rwx"},
    };
    std::string permissions = "---";
    for (const auto& [protect, text] : kProtections) {
        if ((info.Protect & 0xFF) == protect) permissions = text;
    }
    permissions += info.Type == MEM_MAPPED ? 's' : 'p';
    return {reinterpret_cast<std::uintptr_t>(info.AllocationBase), permissions};
}

#else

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

#endif

}  // namespace vortelle::testing
