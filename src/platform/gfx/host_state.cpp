// Working in a host's GL context: borrowing it as a device, and keeping the host's GL
// state as the host left it around the layer's work there (Context::beginHost/endHost).
// Only what the layer changes is saved: the fixed bindings at beginHost(), texture units
// and uniform-buffer binding points when a draw first touches them. The state cache
// starts from what was saved, so a draw binds only what differs from the host's own
// bindings and endHost() puts back only what differs from what the layer left: a host
// draws every frame, and each binding changed back and forth makes the driver check
// its state again at the next draw, the host's and the layer's.
#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx {

namespace detail {

void saveHostUnit(Core& core, int unit) {
    HostState& h = core.host;
    if (!core.hostMode || unit < 0 || unit >= kTextureUnits || (h.savedUnits >> unit) & 1u) return;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &h.unit2d[unit]);
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &h.unit3d[unit]);
    glGetIntegerv(GL_SAMPLER_BINDING, &h.unitSampler[unit]);
    h.savedUnits |= 1u << unit;
    core.cache.unit2d[unit] = GLuint(h.unit2d[unit]);
    core.cache.unit3d[unit] = GLuint(h.unit3d[unit]);
    core.cache.unitSampler[unit] = GLuint(h.unitSampler[unit]);
}

void saveHostBlock(Core& core, int binding) {
    HostState& h = core.host;
    if (!core.hostMode || binding < 0 || binding >= 2 * Context::kConstantSlots ||
        (h.savedBlocks >> binding) & 1u) {
        return;
    }
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, GLuint(binding), &h.block[binding]);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, GLuint(binding), &h.blockStart[binding]);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, GLuint(binding), &h.blockSize[binding]);
    h.savedBlocks |= 1u << binding;
}

}  // namespace detail

Device::Device(const NativeContext& borrowed)
    : core_(std::make_shared<detail::Core>()), context_(core_.get()) {
    if (!detail::borrowCore(core_.get(), borrowed)) {
        detail::closeCore(core_.get());
        return;
    }
    glGenVertexArrays(1, &core_->emptyVao);
    glGenFramebuffers(1, &core_->drawFbo);
    glGenFramebuffers(1, &core_->readFbo);
    detail::takeGlError();
}

NativeContext Device::native() const { return {core_->display, core_->context}; }

void Context::beginHost() {
    detail::Core& c = *core_;
    if (c.hostMode || !c.makeCurrent()) return;
    detail::HostState& h = c.host;
    h = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &h.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &h.vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &h.arrayBuffer);
    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &h.copyWriteBuffer);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &h.uniformBuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &h.activeTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &h.unpackAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &h.unpackRowLength);
    glGetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &h.unpackImageHeight);
    c.hostMode = true;
    // Nothing else the cache remembers holds in the host's context.
    resetStateCache();
    c.cache.known = true;
    c.cache.program = GLuint(h.program);
    c.cache.vao = GLuint(h.vao);
    // A host's buffer may be bound as a range, which the cache cannot tell apart from
    // the whole buffer: each binding point a draw reads is bound again.
    for (GLuint& block : c.cache.ubo) block = ~0u;
    // Creating and uploading textures binds unit 0.
    detail::saveHostUnit(c, 0);
}

void Context::endHost() {
    detail::Core& c = *core_;
    if (!c.hostMode) return;
    c.hostMode = false;
    // What the layer left bound, unless some step lost track of it (then everything
    // saved is put back).
    const detail::Cache left = c.cache;
    const bool known = left.known;
    resetStateCache();
    if (!c.makeCurrent()) return;
    const detail::HostState& h = c.host;
    auto changed = [known](GLuint now, GLint host) { return !known || now != GLuint(host); };
    for (int unit = 0; unit < detail::kTextureUnits; ++unit) {
        if (!((h.savedUnits >> unit) & 1u)) continue;
        const bool texture2d = changed(left.unit2d[unit], h.unit2d[unit]);
        const bool texture3d = changed(left.unit3d[unit], h.unit3d[unit]);
        if (texture2d || texture3d) glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        if (texture2d) glBindTexture(GL_TEXTURE_2D, GLuint(h.unit2d[unit]));
        if (texture3d) glBindTexture(GL_TEXTURE_3D, GLuint(h.unit3d[unit]));
        if (changed(left.unitSampler[unit], h.unitSampler[unit])) {
            glBindSampler(GLuint(unit), GLuint(h.unitSampler[unit]));
        }
    }
    for (int b = 0; b < 2 * kConstantSlots; ++b) {
        if (!((h.savedBlocks >> b) & 1u)) continue;
        if (h.block[b] != 0 && h.blockSize[b] > 0) {
            glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(b), GLuint(h.block[b]),
                              GLintptr(h.blockStart[b]), GLsizeiptr(h.blockSize[b]));
        } else {
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(b), GLuint(h.block[b]));
        }
    }
    // Binding a block point binds the generic point too.
    if (!known || h.savedBlocks) glBindBuffer(GL_UNIFORM_BUFFER, GLuint(h.uniformBuffer));
    glActiveTexture(GLenum(h.activeTexture));
    if (changed(left.program, h.program)) glUseProgram(GLuint(h.program));
    if (changed(left.vao, h.vao)) glBindVertexArray(GLuint(h.vao));
    // The layer binds these two only for a moment and always leaves them at 0.
    if (changed(0, h.arrayBuffer)) glBindBuffer(GL_ARRAY_BUFFER, GLuint(h.arrayBuffer));
    if (changed(0, h.copyWriteBuffer)) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, GLuint(h.copyWriteBuffer));
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, h.unpackAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, h.unpackRowLength);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, h.unpackImageHeight);
}

}  // namespace vortelle::gfx
