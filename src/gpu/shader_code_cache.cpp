/*
 * Answers repeated compiles from a mutex-guarded index over a list kept in order of use.
 * compileThroughCache builds the key, asks find, and on a miss compiles with no lock held before
 * keep stores the result. Two threads may therefore compile the same source at once, and the later
 * keep does nothing.
 */
#include "gpu/shader_code_cache.h"

#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/thread_safety.h"

namespace vortelle {

namespace {

// Least recently used first in order; the map points into it.
class ShaderCodeCache {
  public:
    bool find(const std::string& key, shader_compiler::CompiledShader& out)
        VORTELLE_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return false;
        // Moves the entry to the recently used end; splice leaves iterators and the string's
        // address valid.
        order_.splice(order_.end(), order_, found->second);
        out = found->second->second;
        ++hits_;
        return true;
    }

    void keep(std::string key, const shader_compiler::CompiledShader& result)
        VORTELLE_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        if (index_.count(key)) return;  // another thread compiled the same source
        order_.emplace_back(std::move(key), result);
        // The index key is a view into the list's own string, so the entry must be in the list
        // first.
        index_.emplace(order_.back().first, std::prev(order_.end()));
        if (order_.size() > kShaderCodeCacheEntries) {
            // The index entry goes first, because its key views the string that pop_front
            // destroys.
            index_.erase(order_.front().first);
            order_.pop_front();
        }
    }

    ShaderCodeCacheCounts counts() VORTELLE_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return {hits_, order_.size()};
    }

  private:
    using Entry = std::pair<std::string, shader_compiler::CompiledShader>;
    Mutex mutex_;
    std::list<Entry> order_ VORTELLE_GUARDED_BY(mutex_);
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_
        VORTELLE_GUARDED_BY(mutex_);
    size_t hits_ VORTELLE_GUARDED_BY(mutex_) = 0;
};

ShaderCodeCache& cache() {
    static ShaderCodeCache instance;
    return instance;
}

}  // namespace

shader_compiler::CompiledShader compileThroughCache(std::string_view source, std::string_view entry,
                                                    std::string_view profile) {
    std::string key;
    key.reserve(profile.size() + entry.size() + source.size() + 2);
    // The zero bytes keep profile, entry and source from running into each other.
    key.append(profile).append(1, '\0').append(entry).append(1, '\0').append(source);
    shader_compiler::CompiledShader result;
    if (cache().find(key, result)) return result;
    result = shader_compiler::compile({.source = source, .entry = entry, .profile = profile});
    cache().keep(std::move(key), result);
    return result;
}

ShaderCodeCacheCounts shaderCodeCacheCounts() { return cache().counts(); }

}  // namespace vortelle
