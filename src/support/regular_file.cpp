#include "support/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vortelle {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return nullptr;
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of an unknown kind";
}

}  // namespace

int openRegularFile(int folderFd, const char* name, std::string& why) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = folderFd >= 0 ? ::openat(folderFd, name, flags) : ::open(name, flags);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (S_ISREG(info.st_mode)) {
        return fd;
    } else if (S_ISDIR(info.st_mode)) {
        why = std::strerror(EISDIR);
    } else {
        why = std::string("is not a regular file (") + kindOf(info.st_mode) + ")";
    }
    ::close(fd);
    return -1;
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& why) {
    bytes.clear();
    const int fd = openRegularFile(-1, path.c_str(), why);
    if (fd < 0) return false;
    char chunk[65536];
    bool failed = false;
    while (bytes.size() < maxBytes) {
        const std::size_t wanted = std::min(sizeof chunk, maxBytes - bytes.size());
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            failed = true;
            break;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return !failed;
}

}  // namespace vortelle
