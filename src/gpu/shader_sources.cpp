// Reading the engine shader files byte by byte, with the limits and line-break
// handling the shader assembly relies on.
#include "gpu/shader_sources.h"

#include <cstdio>
#include <memory>

#include "support/data_folder.h"

namespace vortelle {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Binary mode keeps the bytes untranslated, so readShaderText sees carriage returns itself.
File openForReading(const std::string& path) { return File(std::fopen(path.c_str(), "rb")); }

}  // namespace

void stripComments(std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (text[i] == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
        } else if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') {
            // Searching from i + 2 keeps the star of the opening mark from also closing the
            // comment. An unterminated comment swallows the rest of the text.
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else {
            out.push_back(text[i++]);
        }
    }
    text.swap(out);
}

bool readIncludeText(const std::string& path, std::string& text) {
    text.clear();
    File f = openForReading(path);
    if (!f) return false;
    int c;
    // The size is tested before reading, so the limit counts raw bytes, comments included; the
    // space comes on top of it.
    while (text.size() < kIncludeTextLimit && (c = std::fgetc(f.get())) != EOF)
        text.push_back(char(c));
    text.push_back(' ');
    stripComments(text);
    return true;
}

bool readShaderText(const std::string& path, std::string& text) {
    text.clear();
    File f = openForReading(path);
    if (!f) return false;
    int c;
    while (text.size() < kShaderTextLimit && (c = std::fgetc(f.get())) != EOF) {
        if (c == '\r') {
            // A pair of carriage return and line feed becomes one separator. Any other byte after
            // a carriage return is pushed back and read again, so two carriage returns give two
            // separators.
            int next = std::fgetc(f.get());
            if (next != '\n' && next != EOF) std::ungetc(next, f.get());
            text.push_back(kLineSeparator);
        } else if (c == '\n') {
            text.push_back(kLineSeparator);
        } else {
            text.push_back(char(c));
        }
    }
    text.push_back(' ');
    return true;
}

// Only the include file decides the result. A shader file that can't be opened leaves its text
// empty, whereas an existing empty file yields a single space. File names are appended directly,
// so the folder path must end in a separator.
bool readEngineShaderTexts(std::string_view dataFolder, EngineShaderTexts& texts) {
    const std::string folder = dataFolderPath(dataFolder, DataFolderPart::engineFiles);
    texts = EngineShaderTexts{};
    if (!readIncludeText(folder + "include.fx", texts.include)) return false;
    readShaderText(folder + "warp_vs.fx", texts.warpVs);
    readShaderText(folder + "warp_ps.fx", texts.warpPs);
    readShaderText(folder + "comp_vs.fx", texts.compVs);
    readShaderText(folder + "comp_ps.fx", texts.compPs);
    readShaderText(folder + "blur_vs.fx", texts.blurVs);
    readShaderText(folder + "blur1_ps.fx", texts.blur1Ps);
    readShaderText(folder + "blur2_ps.fx", texts.blur2Ps);
    return true;
}

}  // namespace vortelle
