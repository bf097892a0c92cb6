// Files and folders, for the preset library. Part of the engine's few
// operating-system services (platform/os): each has one form for POSIX
// systems (posix/) and one for Windows (win32/), chosen when the build is
// configured, so nothing above this folder names either system.
//
// Text is UTF-8 throughout the engine; the Windows forms turn it into UTF-16
// at each call into the system. Paths use '/', which Windows also accepts;
// names are split at kPathSeparators, which on Windows holds '\' too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vortelle::os {

extern const char* const kPathSeparators;

// True when something (a file, a folder, a device) exists at the path.
bool pathExists(const std::string& path);

// std::fopen with a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);

// A file opened for reading. Opening never blocks: a FIFO or a device named
// like a preset opens (or fails) at once, and isRegular() tells it apart.
class InputFile {
  public:
    InputFile() = default;
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return handle_ != kClosed; }
    // A plain file on disk: not a folder, FIFO, socket or device.
    bool isRegular() const;
    // Empty for an open regular file; otherwise why it cannot be read as one:
    // the system's reason it did not open ("No such file or directory"), or
    // what it is ("Is a directory", "is not a regular file (a FIFO)").
    std::string whyNotRegular() const;
    // Up to `size` bytes; fewer only at the end of the file or on an error.
    std::size_t read(char* buffer, std::size_t size);

  private:
    friend class FolderListing;
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
    // The system's error code when opening failed (errno or GetLastError).
    unsigned long openError_ = 0;
};

enum class EntryKind { folder, file, other };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
    // The listing itself said "regular file", so no further check is needed
    // (links and entries of unknown type are files, but not listed as such).
    bool listedAsRegular = false;
};

// The entries of one folder, "." and ".." included, in the system's order.
// Links to folders are folders; a broken link or a link loop is a file.
class FolderListing {
  public:
    explicit FolderListing(const std::string& folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool isOpen() const;
    // The next entry; false at the end.
    bool next(FolderEntry& entry);
    // Opens an entry of this folder by name, as InputFile does.
    InputFile open(const std::string& name) const;

  private:
    struct State;
    State* state_ = nullptr;
};

}  // namespace vortelle::os
