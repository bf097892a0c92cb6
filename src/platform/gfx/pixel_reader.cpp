// Asynchronous read-back through two pixel-buffer objects, each copy followed by a fence:
// glReadPixels into a bound pack buffer only queues the copy, and the fence tells when the
// GPU has done it, so the caller waits (if at all) one frame later.
#include <cstring>
#include <utility>

#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx {

using detail::Core;

namespace {

// Copies a texture's texels to CPU memory in two steps. Device::makePixelReader() allocates the
// buffers, Context::beginRead() queues a copy into the next free one and fences it, and
// Context::finishRead() waits for the oldest copy and takes its bytes out. The buffers form a ring
// described by oldest_ and pending_, so reads finish in the order they began, and a begin with
// every buffer in flight returns false until a finish frees one. A float texture wanted as bytes
// is first blitted into a staging texture owned by the reader.
bool readableFormat(Format format) { return format == Format::rgba8 || format == Format::rgba32f; }

void deleteFence(void*& fence) {
    if (fence) glDeleteSync(static_cast<GLsync>(fence));
    fence = nullptr;
}

}  // namespace

// Blits a float texture into the reader's RGBA8 texture (made on first use), which clamps
// and rounds each channel. Returns the RGBA8 texture's name, 0 when it cannot be made.
uint32_t PixelReader::convertToBytes(Core& c, PixelReader& reader, uint32_t floatTexture) {
    // The staging texture is kept for later reads. It has the reader's size, and beginRead() has
    // already checked that the source has the same, so the blit below is one to one.
    if (reader.staging_ == 0) {
        detail::takeGlError();
        glGenTextures(1, &reader.staging_);
        glBindTexture(GL_TEXTURE_2D, reader.staging_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, reader.width_, reader.height_, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The cache's idea of the bound textures no longer holds.
        c.cache.known = false;
        if (GLenum error = detail::takeGlError(); error != GL_NO_ERROR) {
            glDeleteTextures(1, &reader.staging_);
            reader.staging_ = 0;
            c.fail(std::string("cannot make the read-back texture: ") + detail::glErrorName(error),
                   error == GL_OUT_OF_MEMORY);
            return 0;
        }
        ++c.liveObjects;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, floatTexture,
                           0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.drawFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           reader.staging_, 0);
    // Detaches any depth buffer left from earlier drawing, so the blit's target is the staging
    // texture alone.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The scissor test applies to blits too; left on, it would cut the copy down to the current
    // scissor rectangle. The cache is told of the change below.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, reader.width_, reader.height_, 0, 0, reader.width_, reader.height_,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The draw framebuffer's attachments are the state cache's to set again.
    glBindFramebuffer(GL_FRAMEBUFFER, c.drawFbo);
    c.cache.fbo = c.drawFbo;
    c.cache.targetsDirty = true;
    c.cache.rasterizer.scissorEnable = false;
    return reader.staging_;
}

// core_ is null at this point, so the reset() inside the assignment makes no GL call.
PixelReader::PixelReader(PixelReader&& other) noexcept { *this = std::move(other); }

PixelReader& PixelReader::operator=(PixelReader&& other) noexcept {
    if (this == &other) return *this;
    reset();
    core_ = std::move(other.core_);
    // Zeroing the source's names and fences leaves a single owner, so the source's destructor has
    // nothing to delete.
    for (int i = 0; i < kBuffers; ++i) {
        buffers_[i] = std::exchange(other.buffers_[i], 0);
        fences_[i] = std::exchange(other.fences_[i], nullptr);
    }
    staging_ = std::exchange(other.staging_, 0);
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    frameBytes_ = other.frameBytes_;
    oldest_ = std::exchange(other.oldest_, 0);
    pending_ = std::exchange(other.pending_, 0);
    return *this;
}

PixelReader::~PixelReader() { reset(); }

void PixelReader::reset() {
    // GL names can be deleted only with their context current; when that fails, they are just
    // forgotten below. The liveObjects changes mirror those in makePixelReader() and
    // convertToBytes().
    if (core_ && buffers_[0] && core_->makeCurrent()) {
        for (void*& fence : fences_) deleteFence(fence);
        glDeleteBuffers(kBuffers, buffers_);
        core_->liveObjects -= kBuffers;
        if (staging_) {
            glDeleteTextures(1, &staging_);
            --core_->liveObjects;
        }
    }
    staging_ = 0;
    for (int i = 0; i < kBuffers; ++i) {
        buffers_[i] = 0;
        fences_[i] = nullptr;
    }
    pending_ = 0;
    oldest_ = 0;
    core_.reset();
}

// On failure the returned reader still has a null core_, because core_ and the size are filled in
// only once both buffers have their storage.
PixelReader Device::makePixelReader(const PixelReaderDesc& desc) {
    PixelReader r;
    if (!valid() || !core_->makeCurrent()) return r;
    if (desc.width <= 0 || desc.height <= 0 || !readableFormat(desc.format)) {
        core_->fail("a pixel reader needs a size and the format rgba8 or rgba32f");
        return r;
    }
    const size_t texel = desc.format == Format::rgba8 ? 4 : 16;
    // The product is formed in size_t, so large sizes do not overflow int. A 640 by 480 reader
    // takes 1228800 bytes per buffer as rgba8 and 4915200 as rgba32f.
    const size_t bytes = size_t(desc.width) * size_t(desc.height) * texel;
    detail::takeGlError();
    glGenBuffers(PixelReader::kBuffers, r.buffers_);
    for (GLuint name : r.buffers_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (GLenum error = detail::takeGlError(); error != GL_NO_ERROR) {
        glDeleteBuffers(PixelReader::kBuffers, r.buffers_);
        for (GLuint& name : r.buffers_) name = 0;
        core_->fail(std::string("cannot make the pixel buffers: ") + detail::glErrorName(error),
                    error == GL_OUT_OF_MEMORY);
        return r;
    }
    core_->liveObjects += PixelReader::kBuffers;
    r.core_ = core_;
    r.width_ = desc.width;
    r.height_ = desc.height;
    r.format_ = desc.format;
    r.frameBytes_ = bytes;
    return r;
}

// Queues one copy and returns without waiting for it. The texture must be an uncompressed 2D
// colour texture of exactly the reader's size, and the reader must belong to this context's core;
// otherwise nothing is queued.
bool Context::beginRead(PixelReader& reader, const Texture& texture) {
    Core& c = *core_;
    if (!reader.valid() || reader.core_.get() != core_ ||
        reader.pending_ == PixelReader::kBuffers || !texture.valid() ||
        texture.type() != TextureType::texture2d || isCompressed(texture.format()) ||
        texture.format() == Format::depth24Stencil8 || texture.width() != reader.width_ ||
        texture.height() != reader.height_ || !c.makeCurrent()) {
        return false;
    }
    // The first slot after the pending ones. With two buffers, oldest_ 1 and pending_ 1 give (1 +
    // 1) % 2 = 0.
    const int slot = (reader.oldest_ + reader.pending_) % PixelReader::kBuffers;
    GLuint source = texture.glName();
    // The other direction needs no blit: glReadPixels itself turns rgba8 texels into floats from 0
    // to 1.
    if (reader.format_ == Format::rgba8 && texture.format() == Format::rgba32f) {
        source = PixelReader::convertToBytes(c, reader, source);
        if (source == 0) return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are packed without padding, so the copy fills exactly frameBytes_ bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // While a pack buffer is bound, the last argument of glReadPixels is an offset into it, so
    // nullptr there means its first byte.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, reader.buffers_[slot]);
    // Memory row 0 is the top of the picture, so GL's first row is already the top one.
    glReadPixels(0, 0, reader.width_, reader.height_, GL_RGBA,
                 reader.format_ == Format::rgba8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
    // Left bound, the buffer would make a later glReadPixels into client memory take its pointer
    // as an offset.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.cache.fbo == c.drawFbo ? c.drawFbo : 0);
    deleteFence(reader.fences_[slot]);
    reader.fences_[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without a flush the fence might never be reached while the caller waits on it.
    glFlush();
    // pending_ grows only on success, so after a failure the same slot is used by the next call.
    if (detail::takeGlError() != GL_NO_ERROR || !reader.fences_[slot]) {
        deleteFence(reader.fences_[slot]);
        return false;
    }
    ++reader.pending_;
    return true;
}

// Blocks until the oldest copy is done, then resizes pixels to one frame and fills it. With
// nothing pending it returns false at once.
bool Context::finishRead(PixelReader& reader, std::vector<uint8_t>& pixels) {
    if (!reader.valid() || reader.core_.get() != core_ || reader.pending_ == 0 ||
        !core_->makeCurrent()) {
        return false;
    }
    const int slot = reader.oldest_;
    // The slot is given back before the wait, so a read that fails below is used up as well and
    // the next call moves on to the following one.
    reader.oldest_ = (reader.oldest_ + 1) % PixelReader::kBuffers;
    --reader.pending_;
    auto fence = static_cast<GLsync>(reader.fences_[slot]);
    GLenum waited = GL_WAIT_FAILED;
    // One second at a time, so a wait that the driver cuts short is simply repeated.
    do {
        waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
    } while (waited == GL_TIMEOUT_EXPIRED);
    deleteFence(reader.fences_[slot]);
    if (waited == GL_WAIT_FAILED) return false;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, reader.buffers_[slot]);
    const void* mapped =
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(reader.frameBytes_), GL_MAP_READ_BIT);
    bool ok = mapped != nullptr;
    if (ok) {
        pixels.resize(reader.frameBytes_);
        std::memcpy(pixels.data(), mapped, reader.frameBytes_);
        // GL_FALSE here means the buffer's contents were lost while it was mapped, so the bytes
        // just copied do not count.
        ok = glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return ok && detail::takeGlError() == GL_NO_ERROR;
}

}  // namespace vortelle::gfx
