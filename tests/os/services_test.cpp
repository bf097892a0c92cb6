// Aligned memory, thread names and priorities, and C-locale numbers through
// platform/os.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "common/platform_fixtures.h"
#include "common/temp_folder.h"
#include "platform/os/c_locale.h"
#include "platform/os/memory.h"
#include "platform/os/threads.h"

namespace vortelle {
namespace {

TEST(OsMemory, AlignedBlocksOfAnySize) {
    for (std::size_t alignment : {16u, 32u, 64u, 4096u}) {
        for (std::size_t bytes : {0u, 1u, 33u, 100000u}) {
            void* block = os::alignedAlloc(alignment, bytes);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
            std::memset(block, 0xAB, bytes);
            os::alignedFree(block);
        }
    }
}

// Best effort, and never a failure: unprivileged priority raises are refused
// on Linux, and a long name is cut there.
TEST(OsThreads, NamesAndPrioritiesCanBeSetOnAnyThread) {
    std::thread worker([] {
        os::setCurrentThreadName("vortelle-a-rather-long-thread-name");
        os::setCurrentThreadPriority(os::ThreadPriority::highest);
        os::setCurrentThreadPriority(os::ThreadPriority::aboveNormal);
        os::setCurrentThreadPriority(os::ThreadPriority::normal);
    });
    worker.join();
}

std::string formatted(const char* format, ...) {
    char buffer[64];
    std::va_list args;
    va_start(args, format);
    os::formatC(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Under a process locale with a decimal comma, numbers read and print with a
// point, and the process keeps its locale.
TEST(OsCLocale, NumbersUseAPointUnderACommaLocale) {
    testing::TempFolder scratch("os-locale");
    const testing::CommaLocale comma(scratch.file("locales"));
    if (!comma.active()) {
        GTEST_SKIP() << comma.why();
    }
    char* end = nullptr;
    const char* text = "  -1.25e2xyz";
    EXPECT_EQ(os::parseFloatC(text, &end), -125.0f);
    EXPECT_STREQ(end, "xyz");
    EXPECT_EQ(os::parseFloatC("x", &end), 0.0f);
    EXPECT_EQ(os::parseIntegerC(" 42,5", &end), 42);
    EXPECT_STREQ(end, ",5");
    EXPECT_EQ(formatted("%.3f|%g|%d", 0.5, 1.5e10, 7), "0.500|1.5e+10|7");

    char native[16];
    std::snprintf(native, sizeof native, "%.1f", 0.5);
    EXPECT_STREQ(native, "0,5");  // the process locale is left as it was
}

}  // namespace
}  // namespace vortelle
