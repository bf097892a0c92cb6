// Test fixtures that each system makes its own way: a FIFO (POSIX only) and a
// process locale whose decimal mark is a comma. The one place in the tests
// that names a system; the cases a system cannot run are listed by name in
// tests/windows_tests.cmake.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace vortelle::testing {

// A FIFO at `path`; false where the system has none.
inline bool makeFifo(const std::string& path) {
#if defined(_WIN32)
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// Switches the whole process to a German locale (decimal comma) for the
// object's life, then back to "C". On Linux the locale is built into
// `scratchFolder` from the system's locale sources with localedef; on
// Windows the system has it.
class CommaLocale {
  public:
    explicit CommaLocale(const std::string& scratchFolder) {
#if defined(_WIN32)
        (void)scratchFolder;
        for (const char* name : {"German_Germany.1252", "de-DE", "German"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = true;
                break;
            }
        }
        if (!active_) {
            why_ = "no German locale";
        }
#else
        const std::string build =
            "localedef -i de_DE -f UTF-8 '" + scratchFolder + "/de_DE.UTF-8' >/dev/null 2>&1";
        std::filesystem::create_directories(scratchFolder);
        if (std::system(build.c_str()) != 0) {
            why_ = "localedef cannot build de_DE here";
            return;
        }
        setenv("LOCPATH", scratchFolder.c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            unsetenv("LOCPATH");
            why_ = "de_DE locale not usable";
            return;
        }
        active_ = true;
#endif
    }
    ~CommaLocale() {
        if (active_) {
            std::setlocale(LC_ALL, "C");
#if !defined(_WIN32)
            unsetenv("LOCPATH");
#endif
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }
    // Why it is not active.
    const std::string& why() const { return why_; }

  private:
    bool active_ = false;
    std::string why_;
};

}  // namespace vortelle::testing
