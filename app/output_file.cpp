// Output files on Linux: O_TMPFILE and linkat where the file system has them,
// hidden files locked with flock where it does not.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

namespace vortelle::app {

namespace {

constexpr const char* kTemporaryMark = ".vortelle-part-";
constexpr std::size_t kSuffixLength = 6;
constexpr const char kSuffixLetters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// ".NAME.vortelle-part-XXXXXX" beside `path`, with a fresh random suffix.
std::string temporaryNameFor(const std::string& path) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kSuffixLetters - 2);
    std::string name = "." + std::filesystem::path(path).filename().string() + kTemporaryMark;
    for (std::size_t i = 0; i < kSuffixLength; ++i) name += kSuffixLetters[pick(random)];
    return (std::filesystem::path(folderOf(path)) / name).string();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool isTemporaryName(const std::string& name) {
    const std::size_t mark = name.rfind(kTemporaryMark);
    if (name.empty() || name[0] != '.' || mark == std::string::npos || mark == 0) return false;
    const std::size_t suffix = mark + std::strlen(kTemporaryMark);
    if (name.size() - suffix != kSuffixLength) return false;
    for (std::size_t i = suffix; i < name.size(); ++i) {
        if (std::strchr(kSuffixLetters, name[i]) == nullptr) return false;
    }
    return true;
}

OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        temporaryPath_ = std::move(other.temporaryPath_);
        failedErrno_ = other.failedErrno_;
    }
    return *this;
}

bool OutputFile::fail(int code, std::string& error) {
    failedErrno_ = code;
    error = std::strerror(code);
    return false;
}

bool OutputFile::create(const std::string& path, std::string& error, OutputFileOptions options) {
    discard();
    path_ = path;
    failedErrno_ = 0;
    const std::string folder = folderOf(path);
    // An unnamed file is linked, and reopened by other libraries, through
    // /proc; without it the named form serves.
    static const bool haveProc = ::access("/proc/self/fd", F_OK) == 0;
    if (!options.named && haveProc) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // Held while the file briefly has a hidden name in commit().
            ::flock(fd_, LOCK_EX | LOCK_NB);
            return true;
        }
        // Only these say that the file system (or kernel) has no unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno, error);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryNameFor(path);
        const int fd =
            ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errno, error);
        }
        // Another run's clean-up may have taken the file between open and
        // lock; then it is gone and another name is tried.
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(name.c_str(), &named) == 0 && sameFile(opened, named)) {
            fd_ = fd;
            temporaryPath_ = std::move(name);
            return true;
        }
        ::close(fd);
    }
    return fail(EEXIST, error);
}

bool OutputFile::write(std::span<const std::uint8_t> bytes, std::string& error) {
    if (fd_ < 0) return fail(EBADF, error);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(errno, error);
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string OutputFile::writablePath() const {
    if (!temporaryPath_.empty()) return temporaryPath_;
    return "/proc/self/fd/" + std::to_string(fd_);
}

// Links the unnamed file at `path`; EEXIST when something is there.
bool OutputFile::linkTo(const std::string& path, bool replace) {
    if (replace) {
        // A hidden name first, then a rename over the target: the rename
        // replaces whatever is there (a link included) in one step.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string hidden = temporaryNameFor(path);
            if (!linkTo(hidden, false)) {
                if (errno == EEXIST) continue;
                return false;
            }
            if (::rename(hidden.c_str(), path.c_str()) == 0) return true;
            const int why = errno;
            ::unlink(hidden.c_str());
            errno = why;
            return false;
        }
        errno = EEXIST;
        return false;
    }
    // Linking by descriptor (AT_EMPTY_PATH) would need a capability; the
    // descriptor's name under /proc needs none.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool OutputFile::commit(bool replace, std::string& error) {
    if (fd_ < 0) return fail(EBADF, error);
    bool linked = false;
    if (temporaryPath_.empty()) {
        linked = linkTo(path_, replace);
    } else if (replace) {
        linked = ::rename(temporaryPath_.c_str(), path_.c_str()) == 0;
    } else {
        linked = ::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, path_.c_str(),
                             RENAME_NOREPLACE) == 0;
        if (!linked && errno == EINVAL) {
            // A file system without the flag: a hard link never replaces.
            linked = ::link(temporaryPath_.c_str(), path_.c_str()) == 0;
            if (linked) ::unlink(temporaryPath_.c_str());
        }
    }
    if (!linked) return fail(errno, error);
    temporaryPath_.clear();
    ::close(std::exchange(fd_, -1));
    return true;
}

bool OutputFile::commitAs(const std::string& path, std::string& error) {
    path_ = path;
    return commit(false, error);
}

void OutputFile::discard() {
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int removeStaleTemporaries(const std::string& folder) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return 0;
    const int at = ::dirfd(listing);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name)) continue;
        const int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A living writer holds its lock; the lock of a killed one is gone.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named) && ::unlinkat(at, entry->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

}  // namespace vortelle::app
