// The process-wide table of shareable textures. The handle names an entry here; the
// producer's texture is exported as an EGLImage, or, for an opener on another EGL
// display, copied through a buffer that the producer refreshes at each flush.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx::detail {

// Holds a list of textures offered for sharing, each found by a number. registerShared() adds an
// entry, with an image if the producer's core supports it, and openShared() either hands out that
// image or counts a copy opener. While an entry has copy openers, publishShared() reads the
// producer's texels into it and copySharedPixels() passes them on. Entries hold plain pointers to
// the texture and its core, so unregisterShared() has to run while both still exist.
struct SharedEntry {
    uint64_t handle = 0;
    Texture* texture = nullptr;
    Core* producer = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    int width = 0, height = 0;
    Format format = Format::rgba8;
    int copyOpeners = 0;
    std::vector<uint8_t> pixels;  // copy mode: the producer's texels after its last flush
    uint64_t generation = 0;
};

namespace {
// Guards the list and the entries in it. It is not recursive, so a function holding it must not
// call another that locks it.
std::mutex sharedMutex;
std::vector<SharedEntry> sharedEntries;
std::atomic<uint64_t> nextShareHandle{0x5600};

// The caller must hold sharedMutex and drop the pointer before unlocking, since adding or erasing
// entries can move them.
SharedEntry* findShared(uint64_t handle) {
    for (SharedEntry& e : sharedEntries) {
        if (e.handle == handle) return &e;
    }
    return nullptr;
}
}  // namespace

uint64_t registerShared(Texture* texture, Core* core, void** image) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    SharedEntry e;
    // fetch_add returns the old value, so the first handle is 0x5601. Numbers are not handed out
    // again, so the handle of a removed entry is simply not found.
    e.handle = nextShareHandle.fetch_add(1) + 1;
    e.texture = texture;
    e.producer = core;
    e.display = core->display;
    e.width = texture->width();
    e.height = texture->height();
    e.format = texture->format();
    if (core->eglImage) {
        const EGLint attribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
        e.image = eglCreateImageKHR(
            core->display, core->context, EGL_GL_TEXTURE_2D_KHR,
            reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture->glName())), attribs);
    }
    uint64_t handle = e.handle;
    *image = e.image;
    sharedEntries.push_back(std::move(e));
    core->sharedTextures.push_back(texture);
    return handle;
}

void unregisterShared(Texture* texture) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    for (auto it = sharedEntries.begin(); it != sharedEntries.end(); ++it) {
        if (it->texture == texture) {
            if (it->image != EGL_NO_IMAGE_KHR) eglDestroyImageKHR(it->display, it->image);
            auto& list = it->producer->sharedTextures;
            list.erase(std::remove(list.begin(), list.end(), texture), list.end());
            sharedEntries.erase(it);
            return;
        }
    }
}

bool openShared(uint64_t handle, const Core& opener, SharedOpening& out) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    SharedEntry* e = findShared(handle);
    if (!e) return false;
    out.width = e->width;
    out.height = e->height;
    out.format = e->format;
    out.image = EGL_NO_IMAGE_KHR;
    if (e->display == opener.display && e->image != EGL_NO_IMAGE_KHR && opener.eglImage) {
        out.image = e->image;
    } else {
        // Each opening counted here needs one releaseCopyOpener() in return, or the producer keeps
        // reading its texture back.
        ++e->copyOpeners;
    }
    return true;
}

bool copySharedPixels(uint64_t handle, uint64_t& flush, std::vector<uint8_t>& pixels) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    SharedEntry* e = findShared(handle);
    if (!e || e->pixels.empty() || e->generation == flush) return false;
    pixels = e->pixels;
    flush = e->generation;
    return true;
}

void releaseCopyOpener(uint64_t handle) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (SharedEntry* e = findShared(handle); e && e->copyOpeners > 0) {
        // Emptied with the last copy opener, so a later one waits for fresh texels instead of
        // getting old ones.
        if (--e->copyOpeners == 0) e->pixels.clear();
    }
}

// Points the entry and the producer's list at another Texture object. Handle and image stay as
// they are, so the new object has to stand for the same GL texture.
void retargetShared(Texture* from, Texture* to) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    for (SharedEntry& e : sharedEntries) {
        if (e.texture == from) {
            e.texture = to;
            std::replace(e.producer->sharedTextures.begin(), e.producer->sharedTextures.end(), from,
                         to);
        }
    }
}

// Expects the producer's context to be current already, since it makes GL calls without switching
// to it.
void publishShared(Core* core) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    for (SharedEntry& e : sharedEntries) {
        if (e.producer != core || e.copyOpeners == 0) continue;
        int texel = glFormat(e.format).bytesPerTexel;
        // The product starts in size_t, which keeps it out of int range limits: 256 by 256 rgba8
        // gives 262144 bytes.
        e.pixels.resize(size_t(e.width) * e.height * texel);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        if (!core->readFbo) glGenFramebuffers(1, &core->readFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, core->readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               e.texture->glName(), 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, e.width, e.height, GL_RGBA,
                     e.format == Format::rgba32f ? GL_FLOAT : GL_UNSIGNED_BYTE, e.pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, previous);
        ++e.generation;
    }
}

}  // namespace vortelle::gfx::detail
