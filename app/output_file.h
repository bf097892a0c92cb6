// A file that appears under its name whole or not at all: the frames, sheets
// and videos the program writes. Until commit() the bytes go to a file with
// no name in the target's folder (O_TMPFILE), so that a failed write, a kill
// or a crash leaves nothing behind; commit() links it into place. Where the
// file system has no unnamed files, a hidden file of our own naming stands in,
// locked for as long as its writer lives, and removeStaleTemporaries() lets
// the next run in that folder remove what a killed one left.
//
// Outputs never follow a symlink: committing over one replaces the link, not
// the file it points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vortelle::app {

struct OutputFileOptions {
    // Use a named temporary even where unnamed files work (for tests of the
    // fallback).
    bool named = false;
};

class OutputFile {
  public:
    OutputFile() = default;
    // Drops an uncommitted file.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    // Starts the file that will be `path`. False with the system's reason in
    // `error` (the caller names the file).
    bool create(const std::string& path, std::string& error, OutputFileOptions options = {});
    // All of `bytes` at the end of what is written so far.
    bool write(std::span<const std::uint8_t> bytes, std::string& error);
    // A name under which another library can open the file for writing.
    std::string writablePath() const;
    // Gives the file its name. Without `replace` an existing file (or link)
    // there is kept and this fails with EEXIST's text; `errnoOfFailure()`
    // tells the cases apart.
    bool commit(bool replace, std::string& error);
    // Commits under another name, never replacing anything (for a finished
    // file whose own name was taken meanwhile).
    bool commitAs(const std::string& path, std::string& error);
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    int errnoOfFailure() const { return failedErrno_; }
    const std::string& path() const { return path_; }

  private:
    bool linkTo(const std::string& path, bool replace);
    bool fail(int code, std::string& error);

    int fd_ = -1;
    std::string path_;
    // The hidden name of a named temporary; empty for an unnamed file.
    std::string temporaryPath_;
    int failedErrno_ = 0;
};

// Removes the hidden files of our naming in `folder` that no living writer
// holds (left by a run that was killed). Returns how many went.
int removeStaleTemporaries(const std::string& folder);

// Whether `name` is one of our hidden temporaries.
bool isTemporaryName(const std::string& name);

}  // namespace vortelle::app
