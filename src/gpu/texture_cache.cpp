// The texture cache: lookup, loading image files from the two folders a preset
// may keep textures in, the budget, eviction and the random pick.
#include "gpu/texture_cache.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "gpu/shader_params.h"
#include "platform/image/image_loader.h"
#include "support/data_folder.h"
#include "support/engine_random.h"

namespace vortelle {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower needs a value in the unsigned char range; a plain char above 0x7f may be
        // negative.
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    }
    return true;
}

// The error_code overload makes a missing file or an unreadable folder a plain false instead of an
// exception.
bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Names are cut the same way when stored and when acquire looks them up, so a name over 254 bytes
// still finds its entry. Two long names that share their first 254 bytes count as one.
std::string truncatedName(std::string_view name) {
    return std::string(name.substr(0, std::min(name.size(), kMaxTextureNameBytes)));
}

}  // namespace

bool isSafeTextureName(std::string_view name) {
    // Refuses ".." anywhere, so "a..b" fails too, while a single dot as in "wood.v2" passes.
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (char ch : name) {
        uint8_t c = uint8_t(ch);
        // Separators, and what no file on the presets' original platform can be
        // called (the failed random pick's "[randNN] *" relies on that).
        if (c < 0x20 || c == 0x7f) return false;
        if (std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos) return false;
    }
    return true;
}

// Computed in 64 bits and capped at INT32_MAX, so a huge texture cannot wrap to a negative size. A
// 256 x 256 2-D texture at 32 bits gives 262144 + 16384 = 278528.
int32_t textureSizeEstimate(int32_t width, int32_t height, int32_t depth, int bitsPerTexel) {
    int64_t bytes = int64_t(width) * height * std::max(depth, 1) * bitsPerTexel / 8 + 16384;
    return int32_t(std::min<int64_t>(bytes, INT32_MAX));
}

int chooseEvictionCandidate(const std::vector<TexInfo>& entries, int32_t presetSwitchCount) {
    auto isCandidate = [&](const TexInfo& e) {
        // Spares what the current and the previous preset bound: at presetSwitchCount 10, ages 10
        // and 9 are kept and 8 qualifies. Borrowed entries drop out through evictable, which
        // addBorrowed leaves false.
        return e.evictable && e.texture != nullptr && e.sizeInBytes > 0 &&
               int64_t(e.age) < int64_t(presetSwitchCount) - 1;
    };
    bool any = false;
    int32_t minAge = 0, maxAge = 0;
    for (const TexInfo& e : entries) {
        if (!isCandidate(e)) continue;
        minAge = any ? std::min(minAge, e.age) : e.age;
        maxAge = any ? std::max(maxAge, e.age) : e.age;
        any = true;
    }
    if (!any) return -1;
    int best = -1;
    int64_t bestScore = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TexInfo& e = entries[i];
        if (!isCandidate(e)) continue;
        int64_t score;
        if (maxAge == minAge) {
            // The age term is 0 / 0 here; size alone still frees the most.
            score = e.sizeInBytes;
        } else {
            float frac = float(e.age - minAge) / float(maxAge - minAge);
            score = int64_t((frac + 1.0f) * float(e.sizeInBytes));
        }
        // Candidates have a size above 0 and so a score above 0, which means the first one
        // replaces the initial -1. The strict comparison keeps the earlier entry on ties.
        if (score > bestScore) {
            bestScore = score;
            best = int(i);
        }
    }
    return best;
}

TextureCache::~TextureCache() { clear(); }

void TextureCache::setFolders(std::string baseFolder, std::string presetFolder) {
    baseFolder_ = std::move(baseFolder);
    presetFolder_ = std::move(presetFolder);
    texturesFolder_ = dataFolderPath(baseFolder_, DataFolderPart::textures);
    // In the source tree the shipped textures lie beside the engine files in
    // data/, as the shipped presets do.
    std::error_code error;
    if (!std::filesystem::is_directory(texturesFolder_, error)) {
        const std::string beside = dataFolderPath(
            dataFolderPath(baseFolder_, DataFolderPart::engineFiles), DataFolderPart::textures);
        if (std::filesystem::is_directory(beside, error)) texturesFolder_ = beside;
    }
    // The list was made from the previous textures folder, so the next random pick has to read the
    // new one.
    fileListBuilt_ = false;
}

TexInfo* TextureCache::find(std::string_view name) {
    for (TexInfo& e : entries_) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// The texture sits in its own heap object, so the returned pointer survives growth and erasure in
// entries_. A TexInfo pointer from find does not. Nothing checks for a name already present; find
// would return the earlier entry.
const gfx::Texture* TextureCache::addOwned(std::string_view name, gfx::Texture texture,
                                           int32_t depth, bool evictable, int32_t age,
                                           int32_t sizeInBytes) {
    TexInfo e;
    e.name = truncatedName(name);
    e.owned = std::make_unique<gfx::Texture>(std::move(texture));
    e.texture = e.owned.get();
    e.width = e.owned->width();
    e.height = e.owned->height();
    e.depth = depth;
    e.evictable = evictable;
    e.age = age;
    e.sizeInBytes = sizeInBytes;
    entries_.push_back(std::move(e));
    return entries_.back().texture;
}

void TextureCache::addBorrowed(std::string_view name, const gfx::Texture* texture, int32_t age) {
    TexInfo e;
    e.name = truncatedName(name);
    e.texture = texture;
    if (texture != nullptr) {
        e.width = texture->width();
        e.height = texture->height();
    }
    e.age = age;
    entries_.push_back(std::move(e));
}

int32_t TextureCache::evictableCount() const {
    int32_t n = 0;
    for (const TexInfo& e : entries_) n += e.evictable && e.texture != nullptr;
    return n;
}

int64_t TextureCache::evictableBytes() const {
    int64_t bytes = 0;
    for (const TexInfo& e : entries_) {
        if (e.evictable && e.texture != nullptr) bytes += e.sizeInBytes;
    }
    return bytes;
}

int64_t TextureCache::totalBytes() const {
    int64_t bytes = 0;
    for (const TexInfo& e : entries_) bytes += e.sizeInBytes;
    return bytes;
}

// The texture pointer is cleared from the registered shader params before the erase, because
// erasing destroys an owned texture and would leave them dangling. Later entries move down by one,
// so indices taken before the call are stale.
void TextureCache::removeAt(size_t index) {
    const gfx::Texture* texture = entries_[index].texture;
    if (texture != nullptr) {
        forEachShaderParams([texture](CShaderParams& p) { p.forgetTexture(texture); });
    }
    entries_.erase(entries_.begin() + std::ptrdiff_t(index));
}

// Frees one texture per call; callers loop on the result until there is room or no candidate is
// left.
bool TextureCache::evictTexture(int32_t presetSwitchCount) {
    int index = chooseEvictionCandidate(entries_, presetSwitchCount);
    if (index < 0) return false;
    removeAt(size_t(index));
    return true;
}

void TextureCache::clear() {
    while (!entries_.empty()) removeAt(entries_.size() - 1);
}

bool TextureCache::releaseFileTexture(std::string_view name) {
    // Only image files make evictable entries that the cache owns.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const TexInfo& e = entries_[i];
        if (e.evictable && e.owned && sameIgnoringCase(e.name, name)) {
            removeAt(i);
            return true;
        }
    }
    return false;
}

void TextureCache::forgetFileList() {
    fileListBuilt_ = false;
    fileList_.clear();
}

bool TextureCache::pickRandomTexture(std::string_view prefix, std::string& outName) {
    if (!fileListBuilt_) {
        fileListBuilt_ = true;
        fileList_.clear();
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(texturesFolder_, error)) {
            std::error_code fileError;
            if (!item.is_regular_file(fileError)) continue;
            std::string file = item.path().filename().string();
            size_t dot = file.rfind('.');
            if (dot == std::string::npos) continue;
            std::string_view ext = std::string_view(file).substr(dot + 1);
            for (const char* known : kImageExtensions) {
                if (sameIgnoringCase(ext, known)) {
                    fileList_.push_back(file);
                    break;
                }
            }
        }
        // Directory order is arbitrary here; sorted, a given rand() sequence picks
        // the same file on every machine.
        std::sort(fileList_.begin(), fileList_.end());
    }
    if (fileList_.empty()) return false;
    if (prefix.empty()) {
        outName = fileList_[size_t(engineRandom()) % fileList_.size()];
        return true;
    }
    std::vector<const std::string*> matches;
    for (const std::string& file : fileList_) {
        if (file.size() >= prefix.size() &&
            sameIgnoringCase(std::string_view(file).substr(0, prefix.size()), prefix))
            matches.push_back(&file);
    }
    if (matches.empty()) return false;
    outName = *matches[size_t(engineRandom()) % matches.size()];
    return true;
}

// A file of that name in folder, or of the same name in another case: presets
// come from a platform whose file names ignore case, and their texture names
// need not match the case of the files shipped beside them. The listing is made
// once per search, only when an exact name is missing.
namespace {

struct FolderSearch {
    explicit FolderSearch(std::string path) : folder(std::move(path)) {}
    std::string folder;
    bool listed = false;
    std::vector<std::string> files;

    // Joins folder and file directly, so folder must end in '/'. An empty result means no match.
    std::string find(const std::string& file) {
        std::string exact = folder + file;
        if (isRegularFile(exact)) return exact;
        if (!listed) {
            listed = true;
            std::error_code error;
            for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
                std::error_code fileError;
                if (item.is_regular_file(fileError))
                    files.push_back(item.path().filename().string());
            }
            // Sorted so that, when two files differ only in case, the same one is chosen whatever
            // the directory order.
            std::sort(files.begin(), files.end());
        }
        for (const std::string& f : files) {
            if (sameIgnoringCase(f, file)) return folder + f;
        }
        return {};
    }
};

}  // namespace

std::vector<std::string> TextureCache::candidateFiles(std::string_view name) const {
    std::vector<std::string> paths;
    if (!isSafeTextureName(name)) return paths;
    const std::string file(name);
    FolderSearch textures{texturesFolder_};
    FolderSearch presets{presetFolder_};
    for (const char* ext : kImageExtensions) {
        std::string path = textures.find(file + "." + ext);
        if (path.empty()) path = presets.find(file + "." + ext);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

bool TextureCache::loadFile(std::string_view name, int32_t presetSwitchCount) {
    if (device_ == nullptr) return false;
    for (const std::string& path : candidateFiles(name)) {
        image::LoadedImage loaded;
        image::ImageResult result = image::loadImage(*device_, path, loaded);
        while (result == image::ImageResult::outOfMemory && evictTexture(presetSwitchCount))
            result = image::loadImage(*device_, path, loaded);
        if (result != image::ImageResult::ok) continue;
        int32_t depth = int32_t(loaded.depth);
        int32_t size = textureSizeEstimate(int32_t(loaded.width), int32_t(loaded.height), depth,
                                           loaded.bitsPerTexel);
        addOwned(name, std::move(loaded.texture), depth, true, presetSwitchCount, size);
        return true;
    }
    return false;
}

// An entry already cached is returned before the name check, so that check guards file access
// alone. Refreshing the age is what protects a texture from eviction during this preset and the
// next. A failed load leaves no entry, so the next call searches the folders again.
const gfx::Texture* TextureCache::acquire(std::string_view name, int32_t presetSwitchCount) {
    if (TexInfo* e = find(truncatedName(name))) {
        e->age = presetSwitchCount;
        return e->texture;
    }
    if (!isSafeTextureName(name)) return nullptr;
    // Compares with >= so there is a place for the new entry: at the default limit of 32, eviction
    // goes on until 31 evictable textures are left. The new file's size is not known yet, so the
    // byte total may pass its limit after the load.
    while (evictableCount() >= settings.maxTextureCount ||
           evictableBytes() >= settings.maxTextureBytes) {
        // The budget is soft: when nothing may be evicted, the texture is loaded anyway.
        if (!evictTexture(presetSwitchCount)) break;
    }
    if (!loadFile(name, presetSwitchCount)) return nullptr;
    // loadFile appends through addOwned, so the new entry is the last one.
    return entries_.back().texture;
}

}  // namespace vortelle
