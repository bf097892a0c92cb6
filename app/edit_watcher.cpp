// inotify on the folders of the edited preset.
#include "edit_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vortelle::app {

namespace {

// A close after writing, or a file renamed or moved into the folder.
constexpr std::uint32_t kSaveEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

}  // namespace

FileWatcher::FileWatcher() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) initError_ = errno;
}

FileWatcher::~FileWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileWatcher::valid(std::string& error) const {
    if (fd_ >= 0) return true;
    error = std::string("cannot watch files (inotify): ") + std::strerror(initError_);
    return false;
}

bool FileWatcher::watchFolder(const std::string& folder, std::string& error) {
    if (!valid(error)) return false;
    const int descriptor = ::inotify_add_watch(fd_, folder.c_str(), kSaveEvents | IN_ONLYDIR);
    if (descriptor < 0) {
        error = "cannot watch the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    for (const Watch& watch : watches_) {
        if (watch.descriptor == descriptor) return true;
    }
    watches_.push_back({descriptor, folder});
    return true;
}

std::set<std::string> FileWatcher::savedFiles() {
    std::set<std::string> saved;
    if (fd_ < 0) return saved;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) break;  // EAGAIN: nothing more now
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            at += ssize_t(sizeof(inotify_event) + event.len);
            if (event.len == 0 || (event.mask & kSaveEvents) == 0) continue;
            for (const Watch& watch : watches_) {
                if (watch.descriptor != event.wd) continue;
                const bool slash = !watch.folder.empty() && watch.folder.back() == '/';
                saved.insert(watch.folder + (slash ? "" : "/") + std::string(name));
            }
        }
    }
    return saved;
}

}  // namespace vortelle::app
