// Opening a file that must be a regular one, such as a preset, without ever
// blocking. Presets come from anywhere, and a FIFO or a device that carries
// the extension would stall its reader for good: open waits for a writer,
// read for data. The file is opened non-blocking (platform/os), and the open
// file (not the name, which may change in between) is asked what it is. Every
// reader of preset files by path comes through here.
#pragma once

#include <cstddef>
#include <string>

#include "platform/os/files.h"

namespace vortelle {

// The file at `path` open for reading when it is a regular file; otherwise a
// closed one, with `why` saying what is wrong ("No such file or directory",
// "Is a directory", "is not a regular file (a FIFO)").
os::InputFile openRegularFile(const std::string& path, std::string& why);

// The first maxBytes bytes of a regular file (all of a shorter one); false
// with `why` set when it cannot be opened or is no regular file.
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& why);

}  // namespace vortelle
