// A small tmpfs mounted for one test, to show what a full or read-only file
// system does to a command. Only root may mount; elsewhere (or where the
// container forbids it) `why()` says so and the test skips.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/run_vortelle.h"

namespace vortelle::testing {

class ScratchMount {
  public:
    // `options` as mount -o takes them, e.g. "size=256k" or "ro".
    ScratchMount(const std::filesystem::path& where, const std::string& options) : where_(where) {
        if (::geteuid() != 0) {
            why_ = "mounting a small file system needs root";
            return;
        }
        std::error_code ignored;
        std::filesystem::create_directories(where_, ignored);
        const std::string command = "mount -t tmpfs -o " + shellQuoted(options) +
                                    " vortelle-test " + shellQuoted(where_.string()) +
                                    " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            why_ = "this machine does not let the test mount a tmpfs";
            return;
        }
        mounted_ = true;
    }
    // Unmounts and removes the mount point.
    ~ScratchMount() {
        if (mounted_) std::system(("umount " + shellQuoted(where_.string())).c_str());
        ::rmdir(where_.c_str());
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string file(const std::string& name) const { return (where_ / name).string(); }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace vortelle::testing
