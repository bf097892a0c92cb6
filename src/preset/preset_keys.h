// The key index of the preset file being read, and the reader of numbered
// program lines. A preset file is a list of "key=value" lines; the index
// remembers where every key's value starts so that the reader can look keys up
// in any order. Lookups remember the entry after the last one found, so a file
// in the conventional key order is read front to back, and of two equal keys
// the one right after the previous hit wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "preset/preset_state.h"

namespace vortelle {

// Buffer sizes the reader looks values up with; a value keeps at most
// bufferLength - 3 characters.
inline constexpr int kParamBufferLength = 255;
inline constexpr int kCodeLineBufferLength = 32767;
// Longer keys are cut to this many characters.
inline constexpr int kMaxKeyLength = 124;
// Files are read up to this size; the rest is treated as missing. Presets are a
// few kilobytes; the cap keeps a device file or a giant download from eating
// memory without end.
inline constexpr size_t kMaxPresetFileBytes = 64u << 20;
// A program line of exactly this value ends the program.
inline constexpr std::string_view kCodeEndMarker = "~!@#$";

class PresetKeyIndex {
  public:
    // Reads a file and indexes it. False when it cannot be opened or read, or
    // is no regular file, with the reason in `why` when given.
    bool open(const std::string& path, std::string* why = nullptr);
    // Indexes bytes already in memory (the same rules as a file).
    void build(std::string bytes);
    // The value of key (at most bufferLength - 3 characters, cut at a NUL
    // byte), or nothing when the file has no such key.
    std::optional<std::string_view> lookup(std::string_view key, int bufferLength);
    // Byte position in the file where the value of the last hit starts.
    size_t lastValuePosition() const { return lastValuePosition_; }
    // Whether the last hit's line went on past the buffer's length.
    bool lastValueWasCut() const { return lastValueWasCut_; }
    // 1-based line of the file that holds byte position.
    int lineNumberAt(size_t position);
    size_t entryCount() const { return entries_.size(); }
    // Where the byte 0xFF that ended the text stood, or npos when none did:
    // everything from there on is ignored.
    size_t endMarkPosition() const { return endMarkPosition_; }

  private:
    struct Entry {
        uint32_t keyStart;
        uint32_t keyLength;
        uint32_t valueStart;
    };
    std::string_view keyOf(const Entry& entry) const {
        return std::string_view(bytes_).substr(entry.keyStart, entry.keyLength);
    }

    std::string bytes_;  // the file up to its first 0xFF byte
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, int> firstEntry_;
    std::vector<size_t> lineStarts_;  // built when a tool asks for line numbers
    int cursor_ = 0;
    size_t lastValuePosition_ = 0;
    bool lastValueWasCut_ = false;
    size_t endMarkPosition_ = std::string::npos;
};

// The index every preset load uses, one for the process. A load compiles and
// runs the preset's init programs, and programs share the expression
// language's unlocked process-wide state (expr_context.h), so loads run only on
// the one thread that runs programs; the index follows the same rule.
PresetKeyIndex& presetKeyIndex();

// Fills text from the lines prefix1, prefix2, ... up to the first missing one
// (or the end marker), each followed by 0x01; a leading backtick of a line is
// dropped. Stops before a line that would make the text longer than fits.
// When lines is given, the file line and key of every kept line is added.
// When cuts is given, every place where the file holds more than the text
// keeps is added.
void readCodeLines(PresetKeyIndex& index, std::string& text, std::string_view prefix,
                   std::vector<PresetSourceMap::Line>* lines = nullptr,
                   std::vector<PresetSourceMap::Cut>* cuts = nullptr);

}  // namespace vortelle
