#include "platform/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vortelle::os {
namespace {

// Non-blocking, so that opening a FIFO does not wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

const char* const kPathSeparators = "/";

bool pathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

InputFile::InputFile(const std::string& path) : handle_(::open(path.c_str(), kReadFlags)) {
    if (handle_ < 0) {
        handle_ = kClosed;
        openError_ = static_cast<unsigned long>(errno);
    }
}

InputFile::~InputFile() {
    if (isOpen()) {
        ::close(fdOf(handle_));
    }
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kClosed;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (isOpen()) {
            ::close(fdOf(handle_));
        }
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

bool InputFile::isRegular() const {
    struct stat info {};
    return isOpen() && ::fstat(fdOf(handle_), &info) == 0 && S_ISREG(info.st_mode);
}

std::string InputFile::whyNotRegular() const {
    if (!isOpen()) return std::strerror(openError_ ? int(openError_) : ENOENT);
    struct stat info {};
    if (::fstat(fdOf(handle_), &info) != 0) return std::strerror(errno);
    if (S_ISREG(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    const char* kind = S_ISFIFO(info.st_mode)   ? "a FIFO"
                       : S_ISCHR(info.st_mode)  ? "a character device"
                       : S_ISBLK(info.st_mode)  ? "a block device"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "of an unknown kind";
    return std::string("is not a regular file (") + kind + ")";
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
    std::size_t have = 0;
    while (isOpen() && have < size) {
        const ssize_t got = ::read(fdOf(handle_), buffer + have, size - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
        // A regular file reads short only at its end: this saves a second
        // call per file on folders of thousands.
        if (static_cast<std::size_t>(got) < size - (have - static_cast<std::size_t>(got))) {
            break;
        }
    }
    return have;
}

struct FolderListing::State {
    DIR* dir = nullptr;
};

FolderListing::FolderListing(const std::string& folder) {
    if (DIR* dir = ::opendir(folder.c_str())) {
        state_ = new State{dir};
    }
}

FolderListing::~FolderListing() {
    if (state_) {
        ::closedir(state_->dir);
        delete state_;
    }
}

bool FolderListing::isOpen() const { return state_ != nullptr; }

bool FolderListing::next(FolderEntry& entry) {
    if (!state_) {
        return false;
    }
    errno = 0;
    const dirent* found = ::readdir(state_->dir);
    if (!found) {
        return false;
    }
    entry.name = found->d_name;
    entry.listedAsRegular = found->d_type == DT_REG;
    if (found->d_type == DT_DIR) {
        entry.kind = EntryKind::folder;
    } else if (found->d_type == DT_REG) {
        entry.kind = EntryKind::file;
    } else if (found->d_type != DT_LNK && found->d_type != DT_UNKNOWN) {
        entry.kind = EntryKind::other;
    } else {
        struct stat info {};
        const bool folder =
            ::fstatat(::dirfd(state_->dir), found->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        entry.kind = folder ? EntryKind::folder : EntryKind::file;
    }
    return true;
}

InputFile FolderListing::open(const std::string& name) const {
    InputFile file;
    if (state_) {
        const int fd = ::openat(::dirfd(state_->dir), name.c_str(), kReadFlags);
        if (fd >= 0) {
            file.handle_ = fd;
        } else {
            file.openError_ = static_cast<unsigned long>(errno);
        }
    }
    return file;
}

}  // namespace vortelle::os
