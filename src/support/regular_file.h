// Opening a file that must be a regular one, such as a preset, without ever
// blocking. Presets come from anywhere, and a FIFO or a device that carries
// the extension would stall its reader for good: open waits for a writer,
// read for data. The file is opened non-blocking, and the open descriptor
// (not the name, which may change in between) is asked what it is. Every
// reader of preset files comes through here, so that a port gives this one
// place its own form (on Windows: CreateFileW, then GetFileType).
#pragma once

#include <cstddef>
#include <string>

namespace vortelle {

// A descriptor open for reading, or -1 with `why` saying what is wrong ("No
// such file or directory", "Is a directory", "is not a regular file (a FIFO)").
// `name` is taken relative to the open folder `folderFd`, or as it stands
// when folderFd is -1.
int openRegularFile(int folderFd, const char* name, std::string& why);

// The first maxBytes bytes of a regular file (all of a shorter one); false
// with `why` set when it cannot be opened, is no regular file or fails to read.
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& why);

}  // namespace vortelle
