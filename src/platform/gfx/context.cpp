// The context: records what the caller binds in Direct3D terms and, at each draw, brings
// the GL state in line through a cache so that only changed state is set. Programs that
// pair a vertex and a pixel shader are linked here on first use.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx {

using detail::Bound;
using detail::Core;
using detail::glBlend;
using detail::glBlendOp;
using detail::glCompare;
using detail::glTopology;
using detail::Program;
using detail::ShaderObject;

namespace {

// The fields are compared one by one, so padding bytes in the struct cannot make equal
// descriptions differ. The blend factor is compared by its bits: 0.0 and -0.0 count as different,
// which costs one repeated applyBlend and nothing more.
bool sameBlend(const BlendDesc& a, const BlendDesc& b) {
    return a.enable == b.enable && a.srcColor == b.srcColor && a.dstColor == b.dstColor &&
           a.colorOp == b.colorOp && a.srcAlpha == b.srcAlpha && a.dstAlpha == b.dstAlpha &&
           a.alphaOp == b.alphaOp && a.writeMask == b.writeMask &&
           std::memcmp(a.blendFactor, b.blendFactor, sizeof a.blendFactor) == 0;
}

// The floats are compared exactly, before applyTargetAndStates rounds them. Widths of 640.0 and
// 640.2 count as a change although both give glViewport 640.
bool sameViewport(const Viewport& a, const Viewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.minDepth == b.minDepth && a.maxDepth == b.maxDepth;
}

// Factors, operations and mask are set even when blending is off, because the caller then records
// the whole description as GL's state. Skipping them here would leave the cache claiming values GL
// does not hold.
void applyBlend(const BlendDesc& b) {
    if (b.enable) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
    glBlendFuncSeparate(glBlend(b.srcColor), glBlend(b.dstColor), glBlend(b.srcAlpha),
                        glBlend(b.dstAlpha));
    glBlendEquationSeparate(glBlendOp(b.colorOp), glBlendOp(b.alphaOp));
    // The mask holds one bit per channel: 1 red, 2 green, 4 blue, 8 alpha. A mask of 7 writes the
    // colour and leaves the target's alpha as it is.
    glColorMask((b.writeMask & 1) != 0, (b.writeMask & 2) != 0, (b.writeMask & 4) != 0,
                (b.writeMask & 8) != 0);
    glBlendColor(b.blendFactor[0], b.blendFactor[1], b.blendFactor[2], b.blendFactor[3]);
}

// GL writes no depth while the depth test is disabled, so depthWrite has an effect only together
// with depthEnable.
void applyDepth(const DepthStencilDesc& d) {
    if (d.depthEnable) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(glCompare(d.depthFunc));
}

void applyRasterizer(const RasterizerDesc& r) {
    // With culling off the face is not set. That leaves no gap, since a later change from none to
    // front or back differs from the cached description and comes through here again.
    if (r.cull == Cull::none) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(r.cull == Cull::front ? GL_FRONT : GL_BACK);
    }
    // With y flipped into memory order, the platform's clockwise front faces come out
    // counter-clockwise in GL's window coordinates.
    glFrontFace(r.frontCounterClockwise ? GL_CW : GL_CCW);
    glPolygonMode(GL_FRONT_AND_BACK, r.fill == Fill::wireframe ? GL_LINE : GL_FILL);
    if (r.scissorEnable) {
        glEnable(GL_SCISSOR_TEST);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

// Links one shader pair and works out, once, everything prepareDraw needs for it: the flattened
// uniform arrays, the block bindings and the texture units. The GL context must be current. The
// program object counts as live even when the link fails, because its name is returned either way.
Program linkProgram(Core* core, ShaderObject* vs, ShaderObject* ps) {
    Program p;
    p.name = glCreateProgram();
    ++core->liveObjects;
    glAttachShader(p.name, vs->name);
    glAttachShader(p.name, ps->name);
    // Attribute locations take effect at link time, so they are bound before glLinkProgram. They
    // come from the semantic through the same attributeLocation that vertexArrayFor uses; that is
    // how a vertex array fits programs it was not made for.
    for (const auto& a : vs->code.attributes) {
        int location = detail::attributeLocation(a.semantic, a.semanticIndex);
        if (location >= 0) glBindAttribLocation(p.name, GLuint(location), a.glslName.c_str());
    }
    glLinkProgram(p.name);
    glDetachShader(p.name, vs->name);
    glDetachShader(p.name, ps->name);
    GLint ok = 0;
    glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(p.name, GL_INFO_LOG_LENGTH, &length);
        // The buffer has at least one character, so a driver that reports a log length of 0 still
        // gives a valid string. Going through c_str() below cuts the text at its first terminator.
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(p.name, length, nullptr, log.data());
        core->fail("GLSL link failed: " + std::string(log.c_str()));
        return p;
    }
    p.linked = true;
    // glUniform1i below writes to the program in use, so this one has to be current first. The
    // cache is told at once, or a later draw could take the previous program for the current one
    // and skip its glUseProgram.
    glUseProgram(p.name);
    core->cache.program = p.name;
    // Vertex blocks get the bindings from 0 and pixel blocks those from kConstantSlots, so the
    // same slot number in both stages does not collide: slot 2 is binding 2 for the vertex shader
    // and kConstantSlots + 2 for the pixel shader.
    auto bindBlocks = [&](ShaderObject* s, int base) {
        for (const auto& b : s->code.blocks) {
            // A flattened block is a plain array of vec4 uniforms instead of a uniform block. Its
            // size is kept in vec4s, so 64 bytes give 4, and prepareDraw uploads the values
            // itself. A location of -1 means the linker dropped the array, and nothing is
            // recorded.
            if (b.flattened) {
                GLint location = glGetUniformLocation(p.name, b.glslName.c_str());
                if (location >= 0) {
                    p.flats.push_back({location, base ? 1 : 0, b.slot, GLsizei(b.size / 16)});
                }
                continue;
            }
            GLuint index = glGetUniformBlockIndex(p.name, b.glslName.c_str());
            if (index != GL_INVALID_INDEX) {
                glUniformBlockBinding(p.name, index, GLuint(base + b.slot));
                p.blockBindings.push_back(GLuint(base + b.slot));
            }
        }
    };
    bindBlocks(vs, 0);
    bindBlocks(ps, Context::kConstantSlots);
    GLint unit = 0;
    // Both stages share one run of texture units, the pixel shader's samplers first. A sampler the
    // linker dropped has no location and uses up no unit. Each recorded unit remembers its texture
    // slot and sampler slot separately, since the two are bound independently.
    for (ShaderObject* s : {ps, vs}) {
        for (const auto& smp : s->code.samplers) {
            GLint location = glGetUniformLocation(p.name, smp.glslName.c_str());
            if (location < 0 || unit >= detail::kTextureUnits) continue;
            glUniform1i(location, unit);
            p.units.push_back({unit, smp.textureSlot, smp.samplerSlot});
            ++unit;
        }
    }
    return p;
}

}  // namespace

// Only pointers are kept here; applyTargets reads the textures at the next draw or clear. An
// invalid texture counts as none, and the mip level is clamped to those the colour texture has.
void Context::setRenderTarget(const Texture* color, const Texture* depth, int mip) {
    Core& c = *core_;
    c.bound.color = color && color->valid() ? color : nullptr;
    c.bound.depthTarget = depth && depth->valid() ? depth : nullptr;
    c.bound.colorMip = c.bound.color ? std::clamp(mip, 0, c.bound.color->mipLevels() - 1) : 0;
    c.cache.targetsDirty = true;
    // A new target resets the viewport to the whole of the chosen level, so a caller's own
    // viewport must be set after this call. A 1280 x 720 texture at mip 2 gives 320 x 180. Without
    // a colour target the depth texture's full size counts, and with neither the old viewport
    // stays.
    const Texture* sized = c.bound.color ? c.bound.color : c.bound.depthTarget;
    if (sized) {
        int m = c.bound.color ? c.bound.colorMip : 0;
        c.bound.viewport = {
            0, 0, float(std::max(1, sized->width() >> m)), float(std::max(1, sized->height() >> m)),
            0, 1};
    }
}

const Texture* Context::renderTarget() const { return core_->bound.color; }
const Texture* Context::depthTarget() const { return core_->bound.depthTarget; }
void Context::setViewport(const Viewport& viewport) { core_->bound.viewport = viewport; }
Viewport Context::viewport() const { return core_->bound.viewport; }

namespace {
// Binds the draw framebuffer with the current targets; false when nothing is attached.
bool applyTargets(Core& c, bool force) {
    // The framebuffer's completeness is remembered with the attachments, so draws into an
    // unchanged target skip the costly status check and get the same answer again.
    if (!force && !c.cache.targetsDirty && c.cache.fbo == c.drawFbo) {
        return c.cache.targetsComplete;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, c.drawFbo);
    c.cache.fbo = c.drawFbo;
    GLuint color = c.bound.color ? c.bound.color->glName() : 0;
    GLuint depth = c.bound.depthTarget ? c.bound.depthTarget->glName() : 0;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color,
                           color ? c.bound.colorMip : 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    // With depth alone there is no colour attachment to name, so both buffers are set to none;
    // some GL versions otherwise call such a framebuffer incomplete.
    glDrawBuffer(color ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    glReadBuffer(color ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    c.cache.targetsDirty = false;
    // A target GL cannot render into (compressed, 3-D) draws nothing, as a failed view
    // would on the platform, instead of raising errors on every draw.
    c.cache.targetsComplete =
        (color || depth) && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    return c.cache.targetsComplete;
}
}  // namespace

void Context::clearRenderTarget(const float rgba[4]) {
    Core& c = *core_;
    if (!c.makeCurrent() || !c.bound.color) return;
    applyTargets(c, !c.cache.known);
    // A clear ignores the blend write mask and the scissor, as the platform's does.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearBufferfv(GL_COLOR, 0, rgba);
    // The mask and the scissor were changed without telling the cache. Marking it unknown makes
    // the next draw set its state in full instead of trusting the cached blend and rasterizer.
    c.cache.known = false;
}

void Context::clearDepth(float depth) {
    Core& c = *core_;
    if (!c.makeCurrent() || !c.bound.depthTarget) return;
    applyTargets(c, !c.cache.known);
    // The depth mask applies to clears too, so it is opened first; a caller's depthWrite of false
    // would otherwise block the clear. The stencil part is cleared to 0 along with the depth.
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, 0);
    c.cache.known = false;
}

// The GL name and target are copied, not the pointer, and GL itself is not touched until
// prepareDraw. A slot out of range is ignored, and a null or invalid texture empties the slot.
void Context::setTexture(int slot, const Texture* texture) {
    if (slot < 0 || slot >= kTextureSlots) return;
    auto& t = core_->bound.textures[slot];
    if (texture && texture->valid()) {
        t.name = texture->glName();
        t.target = texture->type() == TextureType::texture3d ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    } else {
        t = {};
    }
}

void Context::setSampler(int slot, const Sampler* sampler) {
    if (slot < 0 || slot >= kSamplerSlots) return;
    // Name 0 means no sampler object, in which case GL samples with the texture's own parameters.
    core_->bound.samplers[slot] = sampler && sampler->valid() ? sampler->name_ : 0;
}

void Context::setConstantBuffer(ShaderStage stage, int slot, const Buffer* buffer) {
    if (slot < 0 || slot >= kConstantSlots) return;
    core_->bound.constants[int(stage)][slot] = buffer && buffer->valid() ? buffer->name_ : 0;
}

void Context::setVertexBuffer(const Buffer* buffer, uint32_t stride, uint32_t offset) {
    Bound& b = core_->bound;
    b.vertexBuffer = buffer && buffer->valid() ? buffer->name_ : 0;
    b.stride = stride;
    b.vertexOffset = offset;
    core_->cache.vaoDirty = true;
}

// The vertex array object holds the index buffer binding, and its key does not include the index
// buffer. Two index buffers used with the same vertices share one object, so each change must mark
// it dirty to be bound again.
void Context::setIndexBuffer(const Buffer* buffer, IndexType type, uint32_t offset) {
    Bound& b = core_->bound;
    b.indexBuffer = buffer && buffer->valid() ? buffer->name_ : 0;
    b.indexType = type;
    b.indexOffset = offset;
    core_->cache.vaoDirty = true;
}

void Context::setInputLayout(const InputLayout* layout) {
    core_->bound.layout = layout && layout->valid() ? layout : nullptr;
    core_->cache.vaoDirty = true;
}

// The shader object's address is also half of the key under which prepareDraw looks up the linked
// program.
void Context::setVertexShader(const VertexShader* shader) {
    core_->bound.vs = shader && shader->valid() ? shader->object_.get() : nullptr;
}

void Context::setPixelShader(const PixelShader* shader) {
    core_->bound.ps = shader && shader->valid() ? shader->object_.get() : nullptr;
}

void Context::setBlend(const BlendDesc& blend) { core_->bound.blend = blend; }
void Context::setDepthStencil(const DepthStencilDesc& depth) { core_->bound.depth = depth; }
void Context::setRasterizer(const RasterizerDesc& r) { core_->bound.rasterizer = r; }

// The caller writes into a copy in main memory, and nothing reaches GL before unmap. The copy
// keeps its earlier contents between maps, and prepareDraw reads flattened constants from it.
// Buffers that are not dynamic give null.
void* Context::map(Buffer& buffer) {
    if (!buffer.valid() || buffer.usage_ != Usage::dynamic) return nullptr;
    buffer.shadow_.resize(buffer.size_);
    buffer.mapped_ = true;
    return buffer.shadow_.data();
}

void Context::unmap(Buffer& buffer) { unmap(buffer, buffer.size_); }

void Context::unmap(Buffer& buffer, size_t bytesWritten) {
    if (!buffer.mapped_ || !core_->makeCurrent()) return;
    buffer.mapped_ = false;
    // The new generation tells prepareDraw that the contents changed although the buffer's name
    // did not, so flattened constants are uploaded again.
    ++buffer.generation_;
    size_t n = std::min(bytesWritten, buffer.size_);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.name_);
    // A fresh store, as a discard gives, so no draw in flight waits on it. Only the
    // bytes written (and a margin, since a layout wider than the records drawn reads
    // a little past the last one) are stored: the rest is undefined after a discard
    // anyway, and a software driver would otherwise allocate and clear the whole
    // buffer for every small draw.
    constexpr size_t kReadMargin = 256;
    // For a 65536-byte buffer with 96 bytes written, 352 bytes are stored and 96 uploaded. The
    // margin cannot push the store beyond the buffer's own size.
    const size_t stored = std::min(buffer.size_, n + kReadMargin);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(stored), nullptr, GL_DYNAMIC_DRAW);
    if (n) glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(n), buffer.shadow_.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

MappedTexture Context::mapTexture(Texture& texture) {
    if (!texture.valid() || !texture.dynamic_ || isCompressed(texture.format_) ||
        texture.format_ == Format::depth24Stencil8) {
        return {};
    }
    // Rows are packed without padding: 256 texels of 4 bytes give a row pitch of 1024, and 128
    // such rows a depth pitch of 131072. The staging memory covers mip 0, the level unmapTexture
    // uploads.
    uint32_t texel = uint32_t(detail::glFormat(texture.format_).bytesPerTexel);
    uint32_t rowPitch = uint32_t(texture.width_) * texel;
    uint32_t depthPitch = rowPitch * uint32_t(texture.height_);
    texture.staging_.resize(size_t(depthPitch) * texture.depth_);
    return {texture.staging_.data(), rowPitch, depthPitch};
}

void Context::unmapTexture(Texture& texture) {
    if (texture.staging_.empty()) return;
    updateTexture(texture, 0, texture.staging_.data());
}

// Replaces one whole mip level. rowPitch is in bytes, with 0 for tightly packed rows; compressed
// data ignores it and takes its size from levelBytes. Returns false for bad arguments, without a
// current context or when GL reports an error.
bool Context::updateTexture(Texture& texture, int mip, const void* data, uint32_t rowPitch) {
    Core& c = *core_;
    if (!texture.valid() || !data || mip < 0 || mip >= texture.mipLevels_ || !c.makeCurrent()) {
        return false;
    }
    detail::GlFormat gl = detail::glFormat(texture.format_);
    bool volume = texture.type_ == TextureType::texture3d;
    GLenum target = volume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    // Each side stops at 1 as the levels shrink: a 100 x 50 texture at mip 6 is 1 x 1, where the
    // shift alone would give a height of 0.
    int w = std::max(1, texture.width_ >> mip), h = std::max(1, texture.height_ >> mip);
    int d = volume ? std::max(1, texture.depth_ >> mip) : 1;
    // Errors left by earlier calls are taken first, so they are not blamed on this upload in the
    // check at the end.
    detail::takeGlError();
    glActiveTexture(GL_TEXTURE0);
    // The upload borrows texture unit 0. Its cache entry follows, so the next draw that wants
    // another texture there binds it again.
    glBindTexture(target, texture.name_);
    (volume ? c.cache.unit3d : c.cache.unit2d)[0] = texture.name_;
    // Rows may have any byte length, such as 3 one-byte texels; GL's default alignment of 4 would
    // skip a byte after each.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    if (isCompressed(texture.format_)) {
        GLsizei size = GLsizei(levelBytes(texture.format_, uint32_t(w), uint32_t(h), uint32_t(d)));
        if (volume) {
            glCompressedTexSubImage3D(target, mip, 0, 0, 0, w, h, d, gl.internalFormat, size, data);
        } else {
            glCompressedTexSubImage2D(target, mip, 0, 0, w, h, gl.internalFormat, size, data);
        }
    } else {
        // GL counts the row length in texels, so a pitch of 1024 bytes at 4 bytes per texel
        // becomes 256. It is set back to 0 after the upload so that it does not carry over to
        // other uploads.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch ? GLint(rowPitch / gl.bytesPerTexel) : 0);
        if (volume) {
            glTexSubImage3D(target, mip, 0, 0, 0, w, h, d, gl.format, gl.type, data);
        } else {
            glTexSubImage2D(target, mip, 0, 0, w, h, gl.format, gl.type, data);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    return detail::takeGlError() == GL_NO_ERROR;
}

namespace {
// The layer's own target, viewport and fixed-function state, set where they changed;
// false when the target cannot be drawn into.
bool applyTargetAndStates(Core& c, bool force) {
    const Bound& b = c.bound;
    if (force) {
        // State the platform never changes, set again in case a host changed it.
        glDisable(GL_DITHER);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_PRIMITIVE_RESTART);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        glPointSize(1.0f);
        glLineWidth(1.0f);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        c.cache.known = true;
    }
    if (!applyTargets(c, force)) return false;
    if (force || !sameViewport(c.cache.viewport, b.viewport)) {
        const Viewport& v = b.viewport;
        // Position and size are rounded to whole pixels, halves away from zero: a width of 852.5
        // becomes 853.
        glViewport(GLint(std::lround(v.x)), GLint(std::lround(v.y)), GLsizei(std::lround(v.width)),
                   GLsizei(std::lround(v.height)));
        glDepthRange(v.minDepth, v.maxDepth);
        c.cache.viewport = v;
    }
    if (force || !sameBlend(c.cache.blend, b.blend)) {
        applyBlend(b.blend);
        c.cache.blend = b.blend;
    }
    const DepthStencilDesc& d = b.depth;
    const DepthStencilDesc& cd = c.cache.depth;
    if (force || cd.depthEnable != d.depthEnable || cd.depthWrite != d.depthWrite ||
        cd.depthFunc != d.depthFunc) {
        applyDepth(d);
        c.cache.depth = d;
    }
    const RasterizerDesc& r = b.rasterizer;
    const RasterizerDesc& cr = c.cache.rasterizer;
    if (force || cr.fill != r.fill || cr.cull != r.cull ||
        cr.frontCounterClockwise != r.frontCounterClockwise ||
        cr.scissorEnable != r.scissorEnable) {
        applyRasterizer(r);
        c.cache.rasterizer = r;
    }
    return true;
}

// Points the bound vertex array's attributes at the bound vertex buffer (or disables
// them when there is none).
void specifyAttributes(const Bound& b, std::span<const VertexElement> elements) {
    glBindBuffer(GL_ARRAY_BUFFER, b.vertexBuffer);
    for (const VertexElement& e : elements) {
        const auto location = GLuint(detail::attributeLocation(e.semantic, e.semanticIndex));
        if (!b.vertexBuffer) {
            glDisableVertexAttribArray(location);
            continue;
        }
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, e.components, GL_FLOAT, GL_FALSE, GLsizei(b.stride),
                              reinterpret_cast<const void*>(uintptr_t(b.vertexOffset + e.offset)));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The vertex array object of the bound layout and vertex buffer (see VertexArrayKey),
// made on first use. Without a vertex buffer, or on a driver without
// remapsRespecifiedVertexArrays, the layout's own object serves (prepareDraw specifies
// it).
GLuint vertexArrayFor(Core& c, GLuint layoutVao, std::span<const VertexElement> elements) {
    const Bound& b = c.bound;
    if (!b.vertexBuffer || !c.description.traits.remapsRespecifiedVertexArrays) return layoutVao;
    const detail::VertexArrayKey key{layoutVao, b.vertexBuffer, b.stride, b.vertexOffset};
    auto found = c.vertexArrays.find(key);
    if (found != c.vertexArrays.end()) return found->second;
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    ++c.liveObjects;
    c.vertexArrays.emplace(key, vao);
    glBindVertexArray(vao);
    specifyAttributes(b, elements);
    c.cache.vao = vao;
    c.cache.vaoDirty = true;
    return vao;
}
}  // namespace

bool Context::prepareDraw() {
    Core& c = *core_;
    if (!c.makeCurrent()) return false;
    Bound& b = c.bound;
    if (!b.vs || !b.ps) return false;
    bool force = !c.cache.known;
    // In a host's context its target and fixed-function state are the host's own.
    if (c.hostMode) {
        c.cache.known = true;
    } else if (!applyTargetAndStates(c, force)) {
        return false;
    }

    auto key = std::make_pair(b.vs, b.ps);
    auto it = c.programs.find(key);
    if (it == c.programs.end()) it = c.programs.emplace(key, linkProgram(&c, b.vs, b.ps)).first;
    Program& program = it->second;
    if (!program.linked) return false;
    if (force || c.cache.program != program.name) {
        glUseProgram(program.name);
        c.cache.program = program.name;
    }

    const GLuint vao =
        b.layout ? vertexArrayFor(c, b.layout->vao_, b.layout->elements_) : c.emptyVao;
    if (force || c.cache.vao != vao) {
        glBindVertexArray(vao);
        c.cache.vao = vao;
        c.cache.vaoDirty = true;
    }
    // The index buffer binding belongs to the vertex array object.
    if (c.cache.vaoDirty) {
        const bool keyed = c.description.traits.remapsRespecifiedVertexArrays;
        if (b.layout && !keyed) specifyAttributes(b, b.layout->elements_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indexBuffer);
        c.cache.vaoDirty = false;
    }

    auto bindBlock = [&](int binding) {
        GLuint name = b.constants[binding / kConstantSlots][binding % kConstantSlots];
        if (force || c.cache.ubo[binding] != name) {
            detail::saveHostBlock(c, binding);
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), name);
            c.cache.ubo[binding] = name;
        }
    };
    // A host's bindings are changed only where the program reads.
    if (c.hostMode) {
        for (GLuint binding : program.blockBindings) bindBlock(int(binding));
    } else {
        for (int binding = 0; binding < 2 * kConstantSlots; ++binding) bindBlock(binding);
    }

    for (Program::Flat& f : program.flats) {
        GLuint name = b.constants[f.stage][f.slot];
        auto found = c.constantBuffers.find(name);
        if (name == 0 || found == c.constantBuffers.end()) continue;
        const Buffer* buffer = found->second;
        if (f.lastBuffer == name && f.lastGeneration == buffer->generation_ && !force) continue;
        GLsizei count = std::min(f.vec4s, GLsizei(buffer->shadow_.size() / 16));
        if (count > 0) {
            glUniform4fv(f.location, count, reinterpret_cast<const float*>(buffer->shadow_.data()));
        }
        f.lastBuffer = name;
        f.lastGeneration = buffer->generation_;
    }

    for (const Program::Unit& u : program.units) {
        detail::saveHostUnit(c, u.unit);
        const auto& t = b.textures[u.textureSlot];
        GLuint want2d = t.target == GL_TEXTURE_2D ? t.name : 0;
        GLuint want3d = t.target == GL_TEXTURE_3D ? t.name : 0;
        if (force || c.cache.unit2d[u.unit] != want2d) {
            glActiveTexture(GLenum(GL_TEXTURE0 + u.unit));
            glBindTexture(GL_TEXTURE_2D, want2d);
            c.cache.unit2d[u.unit] = want2d;
        }
        if (force || c.cache.unit3d[u.unit] != want3d) {
            glActiveTexture(GLenum(GL_TEXTURE0 + u.unit));
            glBindTexture(GL_TEXTURE_3D, want3d);
            c.cache.unit3d[u.unit] = want3d;
        }
        // A unit without a texture reads (0, 0, 0, 1) whatever its sampler, but the driver
        // generates code per sampler state: the sampler an earlier draw left in the
        // slot would make that code depend on the order of draws, which no warm-up
        // can foresee (Device::warmUp).
        GLuint sampler = t.name != 0 ? b.samplers[u.samplerSlot] : 0;
        if (force || c.cache.unitSampler[u.unit] != sampler) {
            glBindSampler(GLuint(u.unit), sampler);
            c.cache.unitSampler[u.unit] = sampler;
        }
    }
    return true;
}

void Context::draw(Primitive primitive, uint32_t vertexCount, uint32_t firstVertex) {
    if (vertexCount == 0 || !prepareDraw()) return;
    glDrawArrays(glTopology(primitive), GLint(firstVertex), GLsizei(vertexCount));
}

void Context::drawIndexed(Primitive primitive, uint32_t indexCount, uint32_t firstIndex,
                          int32_t baseVertex) {
    // Without an index buffer GL would take the offset below for a memory address, so the draw is
    // dropped first.
    if (indexCount == 0 || !core_->bound.indexBuffer || !prepareDraw()) return;
    const Bound& b = core_->bound;
    bool wide = b.indexType == IndexType::uint32;
    // firstIndex counts indices and the offset counts bytes: a buffer offset of 64 and a first
    // index of 6 give 76 with 16-bit indices and 88 with 32-bit ones.
    uintptr_t offset = b.indexOffset + uintptr_t(firstIndex) * (wide ? 4 : 2);
    glDrawElementsBaseVertex(glTopology(primitive), GLsizei(indexCount),
                             wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(offset), baseVertex);
}

// Copies the whole of mip 0 and scales it when the sizes differ. It borrows the draw framebuffer,
// so the attachments are marked dirty at the end and the next draw puts the caller's targets back.
void Context::blit(const Texture& src, const Texture& dst) {
    Core& c = *core_;
    if (!src.valid() || !dst.valid() || !c.makeCurrent()) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src.glName(),
                           0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.drawFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst.glName(),
                           0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The scissor would clip a blit as well. The cached rasterizer is corrected below to match, so
    // a draw that wants the scissor enables it again.
    glDisable(GL_SCISSOR_TEST);
    bool same = src.width() == dst.width() && src.height() == dst.height();
    // Equal sizes use nearest sampling for an exact copy; only a scaled copy is filtered.
    glBlitFramebuffer(0, 0, src.width(), src.height(), 0, 0, dst.width(), dst.height(),
                      GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, c.drawFbo);
    c.cache.fbo = c.drawFbo;
    c.cache.targetsDirty = true;
    c.cache.rasterizer.scissorEnable = false;
}

namespace {
template <typename T>
std::vector<T> readBack(Core& c, const Texture& texture, GLenum type) {
    std::vector<T> out;
    if (!texture.valid() || texture.type() != TextureType::texture2d ||
        isCompressed(texture.format()) || texture.format() == Format::depth24Stencil8 ||
        !c.makeCurrent()) {
        return out;
    }
    // Four channels per texel are returned whatever the texture's format, so a 2 x 2 texture gives
    // 16 values. An empty vector means that the texture cannot be read this way or that GL
    // reported an error.
    out.resize(size_t(texture.width()) * texture.height() * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           texture.glName(), 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // With a pixel pack buffer bound, glReadPixels would take the vector's address for an offset
    // into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Memory row 0 is the top of the picture, so GL's first row is already the top one.
    glReadPixels(0, 0, texture.width(), texture.height(), GL_RGBA, type, out.data());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // After a cache reset the bound framebuffer is unknown; the next draw binds it anyway.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.cache.fbo == c.drawFbo ? c.drawFbo : 0);
    if (detail::takeGlError() != GL_NO_ERROR) out.clear();
    return out;
}
}  // namespace

std::vector<uint8_t> Context::readRgba8(const Texture& texture) {
    return readBack<uint8_t>(*core_, texture, GL_UNSIGNED_BYTE);
}

std::vector<float> Context::readRgba32f(const Texture& texture) {
    return readBack<float>(*core_, texture, GL_FLOAT);
}

void Context::flush() {
    if (!core_->makeCurrent()) return;
    // With no shared texture, nobody outside waits for the finished picture, so handing the
    // commands to the driver is enough and the caller is not held up.
    if (core_->sharedTextures.empty()) {
        glFlush();
        return;
    }
    // Another context reads the shared surface with no fence between the two, so the
    // frame is finished here: the opener then never sees half a frame.
    detail::publishShared(core_);
    glFinish();
}

uint32_t Context::takeError() {
    // 0 is also GL_NO_ERROR, so a context that cannot be made current looks the same as one
    // without errors.
    if (!core_->makeCurrent()) return 0;
    return detail::takeGlError();
}

void Context::finish() {
    if (!core_->makeCurrent()) return;
    // Publishing comes before glFinish so that any GL commands it issues are waited for too.
    if (!core_->sharedTextures.empty()) detail::publishShared(core_);
    glFinish();
}

// For use after other code has changed GL state in this context. What the caller bound stays
// recorded, so the next draw can set it again without new calls from the caller.
void Context::resetStateCache() {
    core_->cache = detail::Cache{};
    core_->cache.fbo = ~0u;  // unknown: the host may have bound its own
}

// Drops the caller's bindings as well as the cache. No GL call is made here; shaders, targets and
// buffers have to be set again before drawing.
void Context::clearState() {
    core_->bound = detail::Bound{};
    resetStateCache();
}

}  // namespace vortelle::gfx
