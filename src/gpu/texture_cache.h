// The texture cache: every texture a shader can sample by name (noise, blur
// targets, image files), with the size budget that decides when a texture that
// neither the current nor the previous preset uses is released. The engine
// owns one cache; CShaderParams::cacheParams looks names up in it and loads
// image files into it, and eviction clears the slots of every registered
// CShaderParams that still point at the released texture.
//
// A texture name comes from a preset's shader text, so it is only ever used as
// a plain file name inside the textures folder or the preset folder: a name
// holding a path separator, "..", a NUL or a control character opens nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx.h"

namespace vortelle {

// One texture of the cache. texture points either at owned (image files and
// noise, released with the entry) or at a texture the engine owns elsewhere
// (the blur targets), which must then outlive the entry.
struct TexInfo {
    std::string name;  // file name without folder or extension, at most 254 bytes
    const gfx::Texture* texture = nullptr;
    std::unique_ptr<gfx::Texture> owned;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;  // 1 for a 2-D texture
    bool evictable = false;
    int32_t age = 0;          // presetSwitchCount when the texture was last bound
    int32_t sizeInBytes = 0;  // the budget's estimate
};

inline constexpr size_t kMaxTextureNameBytes = 254;

// The image file extensions, in the order they are tried.
inline constexpr const char* kImageExtensions[] = {"jpg", "dds", "png", "tga", "bmp", "dib"};

struct TextureCacheSettings {
    int32_t maxTextureCount = 32;
    int32_t maxTextureBytes = 16000000;
};

// True when name can be used as a file name inside a data folder: not empty,
// no '/', '\\', NUL or control character, and not containing "..".
bool isSafeTextureName(std::string_view name);

// The eviction choice alone: the index of the entry evictTexture would release,
// or -1. Candidates are evictable, hold a size above 0 and are older than
// presetSwitchCount - 1. Older and larger entries score higher; when every
// candidate has the same age the largest goes (the first one on ties).
int chooseEvictionCandidate(const std::vector<TexInfo>& entries, int32_t presetSwitchCount);

// The budget estimate of a loaded texture: w * h * max(d, 1) * bits / 8 + 16384.
int32_t textureSizeEstimate(int32_t width, int32_t height, int32_t depth, int bitsPerTexel);

class TextureCache {
  public:
    TextureCache() = default;
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The device image files are loaded on (none: nothing is loaded).
    void setDevice(gfx::Device* device) { device_ = device; }
    // baseFolder holds "textures/" (in the source tree "data/textures/");
    // presetFolder is searched second. Both end in '/'.
    void setFolders(std::string baseFolder, std::string presetFolder);
    const std::string& baseFolder() const { return baseFolder_; }
    const std::string& texturesFolder() const { return texturesFolder_; }
    const std::string& presetFolder() const { return presetFolder_; }

    TextureCacheSettings settings;

    std::vector<TexInfo>& entries() { return entries_; }
    const std::vector<TexInfo>& entries() const { return entries_; }
    // Exact, case-sensitive lookup.
    TexInfo* find(std::string_view name);

    // Enters a texture the cache owns; returns the stable texture pointer.
    const gfx::Texture* addOwned(std::string_view name, gfx::Texture texture, int32_t depth,
                                 bool evictable, int32_t age, int32_t sizeInBytes);
    // Enters a texture owned elsewhere (never evicted by the cache's own choice).
    void addBorrowed(std::string_view name, const gfx::Texture* texture, int32_t age);

    // Evictable entries holding a texture, and the sum of their sizes.
    int32_t evictableCount() const;
    int64_t evictableBytes() const;
    // Bytes of every entry's estimate (what the cache holds in all).
    int64_t totalBytes() const;

    // Releases one texture chosen by chooseEvictionCandidate, after clearing it from
    // every CShaderParams. False when there is no candidate.
    bool evictTexture(int32_t presetSwitchCount);

    // A random image file of the textures folder whose name starts with prefix
    // (any case; empty: any file). outName is the file name with extension.
    bool pickRandomTexture(std::string_view prefix, std::string& outName);
    // Forgets the random-pick file list, so the next pick lists the folder again
    // (the engine calls it when it is initialised).
    void forgetFileList();

    // The texture of that name from the cache (its age becomes presetSwitchCount),
    // or loaded from the textures or preset folder after making room within the
    // budget (file names match in any case when no exact one exists). Null when
    // there is none or the name is not a safe file name.
    const gfx::Texture* acquire(std::string_view name, int32_t presetSwitchCount);

    // Releases every texture, first clearing it from every CShaderParams.
    void clear();
    // Releases the texture read from the image file `name` (its file name
    // without extension, in any case), first clearing it from every
    // CShaderParams, so that the next acquire reads the file again: how a
    // tool takes in an image that changed on disk. False when no texture was
    // read from such a file.
    bool releaseFileTexture(std::string_view name);

    // The files a load of that name tries, in order: for each extension the one in
    // the textures folder, else the one in the preset folder (an exact name first,
    // then one that differs in case). Empty for a name that is not a safe file name.
    std::vector<std::string> candidateFiles(std::string_view name) const;

  private:
    void removeAt(size_t index);
    bool loadFile(std::string_view name, int32_t presetSwitchCount);

    gfx::Device* device_ = nullptr;
    std::string baseFolder_;
    std::string presetFolder_;
    std::string texturesFolder_;
    std::vector<TexInfo> entries_;
    bool fileListBuilt_ = false;
    std::vector<std::string> fileList_;
};

}  // namespace vortelle
