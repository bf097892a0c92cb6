// Working in a host's GL context: borrowing it as a device, and keeping the host's GL
// state as the host left it around the layer's work there (Context::beginHost/endHost).
// Only what the layer changes is saved: the fixed bindings at beginHost(), texture units
// and uniform-buffer binding points when a draw first touches them.
#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx {

namespace detail {

// Keeps a record of the host's GL bindings in core.host and writes them back later. beginHost()
// reads the fixed bindings and turns hostMode on; until endHost(), the two save functions take a
// snapshot of a texture unit or uniform-buffer binding on the first call for it, and a bit in
// savedUnits or savedBlocks marks it as taken. endHost() walks those bits and rebinds the marked
// entries. A save has to come before the layer's own bind, since it reads whatever GL holds at
// that moment.
void saveHostUnit(Core& core, int unit) {
    HostState& h = core.host;
    if (!core.hostMode || unit < 0 || unit >= kTextureUnits || (h.savedUnits >> unit) & 1u) return;
    // The queries below answer for the active unit, so it is switched here and stays switched
    // afterwards.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &h.unit2d[unit]);
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &h.unit3d[unit]);
    glGetIntegerv(GL_SAMPLER_BINDING, &h.unitSampler[unit]);
    h.savedUnits |= 1u << unit;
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
    // The bit makes later calls return early, so the layer's own buffers cannot replace the host's
    // in the record. Binding 3 sets bit value 8.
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
    // Has to be read before saveHostUnit() below, which changes the active unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &h.activeTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &h.unpackAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &h.unpackRowLength);
    glGetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &h.unpackImageHeight);
    // saveHostUnit() does nothing while hostMode is off, so the flag goes up first.
    c.hostMode = true;
    // Creating and uploading textures binds unit 0.
    detail::saveHostUnit(c, 0);
    // Nothing the cache remembers holds in the host's context.
    resetStateCache();
}

void Context::endHost() {
    detail::Core& c = *core_;
    if (!c.hostMode) return;
    // Cleared before makeCurrent() is tried, so the mode ends even if the context cannot be had.
    c.hostMode = false;
    resetStateCache();
    if (!c.makeCurrent()) return;
    const detail::HostState& h = c.host;
    for (int unit = 0; unit < detail::kTextureUnits; ++unit) {
        if (!((h.savedUnits >> unit) & 1u)) continue;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, GLuint(h.unit2d[unit]));
        glBindTexture(GL_TEXTURE_3D, GLuint(h.unit3d[unit]));
        glBindSampler(GLuint(unit), GLuint(h.unitSampler[unit]));
    }
    for (int b = 0; b < 2 * kConstantSlots; ++b) {
        if (!((h.savedBlocks >> b) & 1u)) continue;
        // GL reports size 0 for a buffer bound whole, and glBindBufferRange rejects that size.
        // Start 256 with size 64 therefore goes back as a range, size 0 through glBindBufferBase.
        if (h.block[b] != 0 && h.blockSize[b] > 0) {
            glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(b), GLuint(h.block[b]),
                              GLintptr(h.blockStart[b]), GLsizeiptr(h.blockSize[b]));
        } else {
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(b), GLuint(h.block[b]));
        }
    }
    // The indexed binds above also change the general uniform-buffer binding, so it is restored
    // after them; the active unit likewise follows the unit loop.
    glBindBuffer(GL_UNIFORM_BUFFER, GLuint(h.uniformBuffer));
    glActiveTexture(GLenum(h.activeTexture));
    glUseProgram(GLuint(h.program));
    glBindVertexArray(GLuint(h.vao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(h.arrayBuffer));
    glBindBuffer(GL_COPY_WRITE_BUFFER, GLuint(h.copyWriteBuffer));
    glPixelStorei(GL_UNPACK_ALIGNMENT, h.unpackAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, h.unpackRowLength);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, h.unpackImageHeight);
}

}  // namespace vortelle::gfx
