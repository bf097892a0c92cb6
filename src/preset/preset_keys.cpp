// Building and querying the preset key index, and reading program lines.
#include "preset/preset_keys.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/regular_file.h"

namespace vortelle {
namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Position of the first CR or LF at or after from, or size when there is none.
size_t findLineEnd(const char* data, size_t from, size_t size) {
    // The search for CR stops at the LF already found, so a file with plain LF endings is not
    // scanned to its end for every line. In "a\r\nb" the result is 1, the position of the CR.
    const void* lf = std::memchr(data + from, '\n', size - from);
    const size_t stop =
        lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    const void* cr = std::memchr(data + from, '\r', stop - from);
    return cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : stop;
}

}  // namespace

bool PresetKeyIndex::open(const std::string& path, std::string* why) {
    std::string bytes, reason;
    if (!readRegularFile(path, kMaxPresetFileBytes, bytes, reason)) {
        if (why) *why = reason;
        return false;
    }
    build(std::move(bytes));
    return true;
}

void PresetKeyIndex::build(std::string bytes) {
    bytes_ = std::move(bytes);
    // Everything from a 0xFF byte on counts as past the end.
    endMarkPosition_ = bytes_.find('\xff');
    if (endMarkPosition_ != std::string::npos) {
        bytes_.resize(endMarkPosition_);
    }
    if (bytes_.size() > kMaxPresetFileBytes) {
        bytes_.resize(kMaxPresetFileBytes);
    }
    entries_.clear();
    firstEntry_.clear();
    lineStarts_.clear();
    cursor_ = 0;
    lastValuePosition_ = 0;

    const char* data = bytes_.data();
    const size_t size = bytes_.size();
    size_t i = 0;
    while (i < size) {
        const size_t keyStart = i;
        while (i < size && data[i] != '=' && data[i] != ' ' && !isLineEnd(data[i])) {
            ++i;
        }
        if (i >= size) {
            break;  // a last line without terminator defines nothing
        }
        if (data[i] == '=' || data[i] == ' ') {
            size_t keyLength = std::min<size_t>(i - keyStart, kMaxKeyLength);
            // Keys compare as C strings: a NUL byte ends them.
            const void* nul = std::memchr(data + keyStart, '\0', keyLength);
            if (nul != nullptr) {
                keyLength = static_cast<size_t>(static_cast<const char*>(nul) - (data + keyStart));
            }
            entries_.push_back({static_cast<uint32_t>(keyStart), static_cast<uint32_t>(keyLength),
                                static_cast<uint32_t>(i + 1)});
            i = findLineEnd(data, i + 1, size);
        }
        while (i < size && isLineEnd(data[i])) {
            ++i;
        }
    }
    firstEntry_.reserve(entries_.size());
    for (size_t e = 0; e < entries_.size(); ++e) {
        firstEntry_.emplace(keyOf(entries_[e]), static_cast<int>(e));
    }
}

std::optional<std::string_view> PresetKeyIndex::lookup(std::string_view key, int bufferLength) {
    int found = -1;
    if (cursor_ >= 0 && cursor_ < static_cast<int>(entries_.size()) &&
        keyOf(entries_[static_cast<size_t>(cursor_)]) == key) {
        found = cursor_;
    } else {
        const auto it = firstEntry_.find(key);
        if (it == firstEntry_.end()) {
            return std::nullopt;
        }
        found = it->second;
    }
    const size_t start = entries_[static_cast<size_t>(found)].valueStart;
    const size_t limit = bufferLength > 3 ? static_cast<size_t>(bufferLength - 3) : 0;
    size_t end = start;
    while (end < bytes_.size() && end - start < limit && !isLineEnd(bytes_[end]) &&
           bytes_[end] != '\0') {
        ++end;
    }
    cursor_ = found + 1;
    lastValuePosition_ = start;
    lastValueWasCut_ = end - start == limit && end < bytes_.size() && !isLineEnd(bytes_[end]) &&
                       bytes_[end] != '\0';
    return std::string_view(bytes_).substr(start, end - start);
}

int PresetKeyIndex::lineNumberAt(size_t position) {
    // The table of line starts is built on the first request, so loads without a source map do not
    // pay for it.
    if (lineStarts_.empty()) {
        lineStarts_.push_back(0);
        for (size_t i = 0; i < bytes_.size(); ++i) {
            // Stepping onto the LF makes a CRLF pair count as one line end.
            if (bytes_[i] == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n') {
                ++i;
            }
            if (isLineEnd(bytes_[i])) {
                lineStarts_.push_back(i + 1);
            }
        }
    }
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return static_cast<int>(after - lineStarts_.begin());
}

PresetKeyIndex& presetKeyIndex() {
    static PresetKeyIndex index;
    return index;
}

void readCodeLines(PresetKeyIndex& index, std::string& text, std::string_view prefix,
                   std::vector<PresetSourceMap::Line>* lines,
                   std::vector<PresetSourceMap::Cut>* cuts) {
    text.clear();
    // The key is the prefix followed by the line number; only the number
    // changes from line to line.
    char key[kMaxKeyLength + 16];
    const size_t prefixLength = std::min<size_t>(prefix.size(), kMaxKeyLength);
    std::memcpy(key, prefix.data(), prefixLength);
    for (int n = 1;; ++n) {
        char* const end = std::to_chars(key + prefixLength, key + sizeof key, n).ptr;
        const std::string_view keyText(key, static_cast<size_t>(end - key));
        const std::optional<std::string_view> value = index.lookup(keyText, kCodeLineBufferLength);
        if (!value || *value == kCodeEndMarker) {
            break;
        }
        // The text never grows beyond 32766 characters, so it always fits
        // its 32768-byte home with the terminator.
        if (value->size() + text.size() >= 32766) {
            if (cuts != nullptr) {
                cuts->push_back({std::string(prefix), index.lineNumberAt(index.lastValuePosition()),
                                 std::string(keyText), true});
            }
            break;
        }
        if (cuts != nullptr && index.lastValueWasCut()) {
            cuts->push_back({std::string(prefix), index.lineNumberAt(index.lastValuePosition()),
                             std::string(keyText), false});
        }
        std::string_view line = *value;
        if (!line.empty() && line.front() == '`') {
            line.remove_prefix(1);
        }
        text.append(line);
        text.push_back(kLineSeparator);
        if (lines != nullptr) {
            lines->push_back({index.lineNumberAt(index.lastValuePosition()), std::string(keyText)});
        }
    }
}

}  // namespace vortelle
