// The device: creation of textures, samplers, buffers, input layouts and shaders on the
// GL context, the RAII owners that delete them, and the object count. The table of
// shareable textures is shared_textures.cpp, the GL names of every value
// gl_translate.cpp, the GL error helpers gl_errors.cpp.
#include <algorithm>
#include <cstring>

#include "platform/gfx/gfx_internal.h"
#include "support/format.h"

namespace vortelle::gfx {

namespace detail {

// Gives each supported semantic and index pair a vertex attribute location of its own: TEXCOORD0
// to TEXCOORD7 take 2 to 9, so TEXCOORD3 lands on 5, and COLOR1 goes past them to 10. The match is
// exact and case-sensitive. -1 means unsupported, and makeInputLayout turns it into an error.
int attributeLocation(const std::string& semantic, int index) {
    if (semantic == "POSITION" && index == 0) return 0;
    if (semantic == "COLOR" && index == 0) return 1;
    if (semantic == "TEXCOORD" && index >= 0 && index < 8) return 2 + index;
    if (semantic == "COLOR" && index == 1) return 10;
    if (semantic == "NORMAL" && index == 0) return 11;
    if (semantic == "TANGENT" && index == 0) return 12;
    if (semantic == "BINORMAL" && index == 0) return 13;
    if (semantic == "PSIZE" && index == 0) return 14;
    return -1;
}

// Runs when the last shared_ptr to the core goes, which may be long after the Device itself. GL
// deletes act on the current context, hence makeCurrent first. Framebuffers and vertex arrays are
// not shared between GL contexts, so they have to be deleted from this one.
Core::~Core() {
    if (context != EGL_NO_CONTEXT && makeCurrent()) {
        for (auto& [key, program] : programs) glDeleteProgram(program.name);
        programs.clear();
        if (drawFbo) glDeleteFramebuffers(1, &drawFbo);
        if (readFbo) glDeleteFramebuffers(1, &readFbo);
        if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
        for (auto& [key, vao] : vertexArrays) glDeleteVertexArrays(1, &vao);
        vertexArrays.clear();
    }
    // Comes last because the deletes above still need the context, and runs even when no context
    // was ever made.
    closeCore(this);
}

// Clears every place in the bound state and the cache that refers to a texture about to be
// deleted. GL may hand the same name out again; a cached entry left behind would then make the new
// texture look already bound.
void Core::forgetTexture(const Texture* texture, GLuint name) {
    for (auto& t : bound.textures) {
        if (t.name == name) t = {};
    }
    // Render targets are tracked by the address of the Texture owner, not by GL name, which is why
    // both are passed in. The comma keeps both assignments under the if.
    if (bound.color == texture) bound.color = nullptr, cache.targetsDirty = true;
    if (bound.depthTarget == texture) bound.depthTarget = nullptr, cache.targetsDirty = true;
    for (int i = 0; i < kTextureUnits; ++i) {
        if (cache.unit2d[i] == name) cache.unit2d[i] = 0;
        if (cache.unit3d[i] == name) cache.unit3d[i] = 0;
    }
    // The FBO may still have it attached; attach again on the next draw.
    cache.targetsDirty = true;
}

// Called before the buffer's name is deleted. Constant slots, cached uniform bindings and the
// vertex and index bindings all hold plain GL names, so a reused name would be mistaken for this
// buffer.
void Core::forgetBuffer(GLuint name) {
    for (auto& stage : bound.constants) {
        for (GLuint& b : stage) {
            if (b == name) b = 0;
        }
    }
    for (GLuint& b : cache.ubo) {
        if (b == name) b = 0;
    }
    if (bound.vertexBuffer == name) bound.vertexBuffer = 0;
    if (bound.indexBuffer == name) bound.indexBuffer = 0;
    // Cached vertex arrays are keyed partly by buffer name. The predicate is true for keys that
    // name another buffer, so those are the ones unaffected here.
    dropVertexArrays([name](const VertexArrayKey& key) { return key.buffer != name; });
    cache.vaoDirty = true;
}

void Core::forgetSampler(GLuint name) {
    for (GLuint& s : bound.samplers) {
        if (s == name) s = 0;
    }
    for (GLuint& s : cache.unitSampler) {
        if (s == name) s = 0;
    }
}

// Programs are keyed by a pair of ShaderObject pointers. Each program linked from this shader must
// go before the object's address can be reused, or a new shader at that address would find the old
// program. Both ~ShaderObject and Device::adopt rely on this.
void Core::forgetShader(ShaderObject* shader) {
    if (bound.vs == shader) bound.vs = nullptr;
    if (bound.ps == shader) bound.ps = nullptr;
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->first.first == shader || it->first.second == shader) {
            // The name may be reissued once deleted, so the cached current program is cleared to
            // force a fresh bind on the next draw.
            if (cache.program == it->second.name) cache.program = 0;
            glDeleteProgram(it->second.name);
            --liveObjects;
            // erase returns the next valid iterator, so the loop advances by hand only in the
            // other branch.
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

// The layout's own VAO name doubles as its identity in the vertex array keys, so entries built
// from it are sorted out by that name before it is deleted and possibly reissued.
void Core::forgetLayout(const InputLayout* layout, GLuint vao) {
    if (bound.layout == layout) bound.layout = nullptr;
    dropVertexArrays([vao](const VertexArrayKey& key) { return key.layout != vao; });
    if (cache.vao == vao) cache.vao = 0;
    cache.vaoDirty = true;
}

// The object holds a shared_ptr to its core, so the context outlives it. Programs using the shader
// are dropped first, then the shader itself; each shader counts as one live object, apart from its
// programs.
ShaderObject::~ShaderObject() {
    if (!core || !core->makeCurrent()) return;
    core->forgetShader(this);
    if (name) {
        glDeleteShader(name);
        --core->liveObjects;
    }
}

}  // namespace detail

using detail::Core;
using detail::GlFormat;
using detail::glFormat;
using detail::takeGlError;

// ---------------------------------------------------------------------------------------
// RAII owners.

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this == &other) return *this;
    reset();
    moveCommonFrom(other);
    eglImage_ = std::exchange(other.eglImage_, nullptr);
    importedCopy_ = std::exchange(other.importedCopy_, false);
    copiedFlush_ = std::exchange(other.copiedFlush_, 0);
    if (core_ && shared_ && !importedCopy_) detail::retargetShared(&other, this);
    return *this;
}

void Texture::reset() {
    if (core_ && name_ && core_->makeCurrent()) {
        bool producer = shared_ && !importedCopy_ &&
                        std::find(core_->sharedTextures.begin(), core_->sharedTextures.end(),
                                  this) != core_->sharedTextures.end();
        if (producer) detail::unregisterShared(this);
        if (importedCopy_) detail::releaseCopyOpener(shared_.value);
        core_->forgetTexture(this, name_);
        glDeleteTextures(1, &name_);
        --core_->liveObjects;
    }
    name_ = 0;
    eglImage_ = nullptr;
    shared_ = {};
    shareKind_ = ShareKind::none;
    copiedFlush_ = 0;
    staging_.clear();
    core_.reset();
}

void Sampler::reset() {
    if (core_ && name_ && core_->makeCurrent()) {
        core_->forgetSampler(name_);
        glDeleteSamplers(1, &name_);
        --core_->liveObjects;
    }
    name_ = 0;
    core_.reset();
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this == &other) return *this;
    reset();
    core_ = std::move(other.core_);
    name_ = std::exchange(other.name_, 0);
    type_ = other.type_;
    usage_ = other.usage_;
    size_ = other.size_;
    shadow_ = std::move(other.shadow_);
    mapped_ = std::exchange(other.mapped_, false);
    generation_ = other.generation_;
    if (core_ && type_ == BufferType::constant) core_->constantBuffers[name_] = this;
    return *this;
}
void Buffer::reset() {
    if (core_ && name_ && core_->makeCurrent()) {
        core_->forgetBuffer(name_);
        core_->constantBuffers.erase(name_);
        glDeleteBuffers(1, &name_);
        --core_->liveObjects;
    }
    name_ = 0;
    shadow_.clear();
    core_.reset();
}

void InputLayout::reset() {
    if (core_ && vao_ && core_->makeCurrent()) {
        core_->forgetLayout(this, vao_);
        glDeleteVertexArrays(1, &vao_);
        --core_->liveObjects;
    }
    vao_ = 0;
    core_.reset();
}

// ---------------------------------------------------------------------------------------
// Device.

Device::Device(const DeviceDesc& desc) : core_(std::make_shared<Core>()), context_(core_.get()) {
    const Core* share = desc.shareWith ? desc.shareWith->core_.get() : nullptr;
    if (!detail::openCore(core_.get(), desc, share)) {
        detail::closeCore(core_.get());
        return;
    }
    if (desc.traits) {
        core_->description.traits = *desc.traits;
    } else if (share) {
        core_->description.traits = share->description.traits;
    }
    glGenVertexArrays(1, &core_->emptyVao);
    glGenFramebuffers(1, &core_->drawFbo);
    glGenFramebuffers(1, &core_->readFbo);
    takeGlError();
}

Device::~Device() {
    // Objects still alive keep the core (and with it the GL context) until they go.
}

bool Device::valid() const { return core_->context != EGL_NO_CONTEXT; }
const std::string& Device::error() const { return core_->error; }
bool Device::outOfMemory() const { return core_->outOfMemory; }
const DeviceDescription& Device::description() const { return core_->description; }
bool Device::makeCurrent() { return core_->makeCurrent(); }
void Device::releaseCurrent() {
    if (valid() && eglGetCurrentContext() == core_->context) {
        eglMakeCurrent(core_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}
int Device::liveObjectCount() const { return core_->liveObjects; }

namespace {

// Halves per level, rounding down but never below 1: a size of 5 gives 5, 2, 1, and a size of 3
// gives 3, 1, 1.
int mipSize(int size, int mip) { return std::max(1, size >> mip); }

// Counts levels until the largest dimension reaches 1. For 256 x 64 x 1 that is 9, the smaller
// side staying at 1 for the last levels.
int fullMipCount(int w, int h, int d) {
    int levels = 1;
    for (int m = std::max({w, h, d}); m > 1; m >>= 1) ++levels;
    return levels;
}

// Uploads one mip level; data may be null to only allocate.
void uploadLevel(const TextureDesc& desc, const GlFormat& gl, int mip,
                 const SubresourceData* source) {
    int w = mipSize(desc.width, mip), h = mipSize(desc.height, mip);
    int d = desc.type == TextureType::texture3d ? mipSize(desc.depth, mip) : 1;
    GLenum target = desc.type == TextureType::texture3d ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    const void* data = source ? source->data : nullptr;
    // Unpack state belongs to the context and affects every upload, so it is set to tightly packed
    // here and put back to that at the end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    if (isCompressed(desc.format)) {
        // Compressed rows are rows of 4 x 4 blocks, rounded up: a level 6 high has (6 + 3) / 4 = 2
        // of them, and one 1 high still has 1. Source pitches count bytes per block row.
        int blocksY = (h + 3) / 4;
        size_t row = size_t(levelBytes(desc.format, uint32_t(w), 1, 1));
        size_t slice = size_t(levelBytes(desc.format, uint32_t(w), uint32_t(h), 1));
        std::vector<uint8_t> packed;
        if (data) {
            size_t rowPitch = source->rowPitch ? source->rowPitch : row;
            size_t slicePitch = source->slicePitch ? source->slicePitch : rowPitch * blocksY;
            // The compressed upload takes a single tightly packed block of bytes, so a source with
            // padding between rows or slices is first copied row by row into packed. That vector
            // must live until the GL call below has read it.
            if (rowPitch != row || slicePitch != slice) {
                packed.resize(slice * d);
                for (int z = 0; z < d; ++z) {
                    for (int y = 0; y < blocksY; ++y) {
                        std::memcpy(
                            packed.data() + z * slice + y * row,
                            static_cast<const uint8_t*>(data) + z * slicePitch + y * rowPitch, row);
                    }
                }
                data = packed.data();
            }
        } else {
            packed.assign(slice * d, 0);  // compressed storage cannot be left unspecified
            data = packed.data();
        }
        if (target == GL_TEXTURE_3D) {
            glCompressedTexImage3D(target, mip, gl.internalFormat, w, h, d, 0, GLsizei(slice * d),
                                   data);
        } else {
            glCompressedTexImage2D(target, mip, gl.internalFormat, w, h, 0, GLsizei(slice), data);
        }
        return;
    }
    if (data && source->rowPitch) {
        // GL counts row length in texels and image height in rows, while the pitches are in bytes.
        // A rowPitch of 1024 at 4 bytes per texel becomes 256, and a slicePitch of 65536 over it
        // becomes 64 rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(source->rowPitch / gl.bytesPerTexel));
        if (source->slicePitch) {
            glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(source->slicePitch / source->rowPitch));
        }
    }
    if (target == GL_TEXTURE_3D) {
        glTexImage3D(target, mip, gl.internalFormat, w, h, d, 0, gl.format, gl.type, data);
    } else {
        glTexImage2D(target, mip, gl.internalFormat, w, h, 0, gl.format, gl.type, data);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

}  // namespace

Texture Device::makeTexture(const TextureDesc& desc) {
    Texture t;
    if (!valid() || !core_->makeCurrent()) return t;
    bool volume = desc.type == TextureType::texture3d;
    int depth = volume ? std::max(1, desc.depth) : 1;
    GLint maxSize = 0;
    glGetIntegerv(volume ? GL_MAX_3D_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &maxSize);
    if (desc.width < 1 || desc.height < 1 || desc.width > maxSize || desc.height > maxSize ||
        depth > maxSize) {
        core_->fail(formatString("texture size %d x %d x %d is outside 1..%d", desc.width,
                                 desc.height, depth, int(maxSize)));
        return t;
    }
    if (volume && desc.format == Format::depth24Stencil8) {
        core_->fail("a depth-stencil texture cannot be 3-D");
        return t;
    }
    if (volume && isCompressed(desc.format)) {
        core_->fail("GL offers BC1 to BC3 for 2-D textures only; decode a compressed volume first");
        return t;
    }
    if (desc.renderTarget && (isCompressed(desc.format) || volume)) {
        core_->fail("a render target must be a 2-D uncompressed texture");
        return t;
    }
    int levels = desc.mipLevels == 0
                     ? fullMipCount(desc.width, desc.height, depth)
                     : std::min(desc.mipLevels, fullMipCount(desc.width, desc.height, depth));
    GLenum target = volume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    GlFormat gl = glFormat(desc.format);
    takeGlError();
    GLuint name = 0;
    glGenTextures(1, &name);
    // Unit 0 is rebound on the next draw anyway; keep the cache honest.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, name);
    (volume ? core_->cache.unit3d : core_->cache.unit2d)[0] = name;
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // What a slot without a sampler samples with, as the platform's default sampler does.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER,
                    levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    for (int mip = 0; mip < levels; ++mip) {
        const SubresourceData* source =
            mip < int(desc.initialData.size()) && desc.initialData[mip].data
                ? &desc.initialData[mip]
                : nullptr;
        uploadLevel(TextureDesc{desc.type, desc.width, desc.height, depth, levels, desc.format}, gl,
                    mip, source);
    }
    GLenum error = takeGlError();
    if (error != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        (volume ? core_->cache.unit3d : core_->cache.unit2d)[0] = 0;
        bool memory = error == GL_OUT_OF_MEMORY;
        core_->fail(std::string(memory ? "out of memory" : "texture creation failed") + " (" +
                        detail::glErrorName(error) + ")",
                    memory);
        return t;
    }
    ++core_->liveObjects;
    t.core_ = core_;
    t.name_ = name;
    t.type_ = desc.type;
    t.width_ = desc.width;
    t.height_ = desc.height;
    t.depth_ = depth;
    t.mipLevels_ = levels;
    t.format_ = desc.format;
    t.renderTarget_ = desc.renderTarget;
    t.dynamic_ = desc.dynamic;
    if (desc.shareable && !volume) {
        t.shared_.value = detail::registerShared(&t, core_.get(), &t.eglImage_);
        t.shareKind_ = t.eglImage_ ? ShareKind::platform : ShareKind::copy;
    }
    return t;
}

Sampler Device::makeSampler(const SamplerDesc& desc) {
    Sampler s;
    if (!valid() || !core_->makeCurrent()) return s;
    const bool anisotropic = detail::isAnisotropic(desc.filter);
    takeGlError();
    GLuint name = 0;
    glGenSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(detail::glMinFilter(desc.filter)));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GLint(detail::glMagFilter(desc.filter)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(detail::glAddress(desc.addressU)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(detail::glAddress(desc.addressV)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GLint(detail::glAddress(desc.addressW)));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.mipLodBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.maxLod);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc.borderColor);
    if (core_->anisotropy) {
        // An anisotropic filter with no positive maximum asks for 16, and the result is capped by
        // what the driver offers: 16 against a limit of 8 gives 8. Other filters are held at 1.
        float level = anisotropic ? float(desc.maxAnisotropy > 0 ? desc.maxAnisotropy : 16) : 1.0f;
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            std::min(level, core_->maxAnisotropy));
    }
    if (GLenum error = takeGlError(); error != GL_NO_ERROR) {
        glDeleteSamplers(1, &name);
        core_->fail(std::string("sampler creation failed (") + detail::glErrorName(error) + ")");
        return s;
    }
    ++core_->liveObjects;
    s.core_ = core_;
    s.name_ = name;
    s.desc_ = desc;
    return s;
}

Buffer Device::makeBuffer(const BufferDesc& desc) {
    Buffer b;
    if (!valid() || !core_->makeCurrent()) return b;
    size_t size = desc.size;
    // Constant buffers are rounded up to a multiple of 16 bytes: 20 becomes (20 + 15) & ~15 = 32.
    // A size of 0 stays 0 and is refused below.
    if (desc.type == BufferType::constant) size = (size + 15) & ~size_t(15);
    if (size == 0 || (desc.usage == Usage::immutable && !desc.data)) {
        core_->fail("a buffer needs a size, and an immutable one its data");
        return b;
    }
    takeGlError();
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The copy target leaves the VAO's element binding and the UBO bindings alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    std::vector<uint8_t> padded;
    const void* data = desc.data;
    if (data && size != desc.size) {
        // The rounded size is larger than the caller's data, so GL must not read from that
        // pointer. A zero-filled copy supplies the extra bytes.
        padded.assign(size, 0);
        std::memcpy(padded.data(), desc.data, desc.size);
        data = padded.data();
    }
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size), data,
                 desc.usage == Usage::immutable ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (GLenum error = takeGlError(); error != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        bool memory = error == GL_OUT_OF_MEMORY;
        core_->fail(std::string(memory ? "out of memory" : "buffer creation failed") + " (" +
                        detail::glErrorName(error) + ")",
                    memory);
        return b;
    }
    ++core_->liveObjects;
    b.core_ = core_;
    b.name_ = name;
    b.type_ = desc.type;
    b.usage_ = desc.usage;
    b.size_ = size;
    if (desc.type == BufferType::constant) {
        // Flattened blocks are set from this copy rather than from the GL buffer.
        b.shadow_.assign(size, 0);
        if (desc.data) std::memcpy(b.shadow_.data(), desc.data, desc.size);
        // Stores the address of the local b; a move on return overwrites the entry with the new
        // owner's address.
        core_->constantBuffers[name] = &b;
    }
    return b;
}

// Resolves offsets and copies the semantic names, so the layout does not depend on the caller's
// strings afterwards. No attributes are set on the VAO here.
InputLayout Device::makeInputLayout(const InputLayoutDesc& desc) {
    InputLayout layout;
    if (!valid() || !core_->makeCurrent()) return layout;
    int offset = 0;
    for (const VertexElement& e : desc.elements) {
        if (e.components < 1 || e.components > 4 ||
            detail::attributeLocation(e.semantic ? e.semantic : "", e.semanticIndex) < 0) {
            core_->fail(formatString("input layout element %s%d is not supported",
                                     e.semantic ? e.semantic : "", e.semanticIndex));
            return layout;
        }
        layout.semantics_.push_back(e.semantic);
        VertexElement resolved = e;
        // A negative offset means right after the previous element, at 4 bytes per component.
        // Three components then four, both negative, land at 0 and 12, and the next would start at
        // 28. An explicit offset also moves the point where the following one continues.
        resolved.offset = e.offset >= 0 ? e.offset : offset;
        offset = resolved.offset + 4 * e.components;
        layout.elements_.push_back(resolved);
    }
    // Done in a second pass because growing semantics_ can move its strings, which would leave
    // pointers taken in the first loop dangling.
    for (size_t i = 0; i < layout.elements_.size(); ++i) {
        layout.elements_[i].semantic = layout.semantics_[i].c_str();
    }
    glGenVertexArrays(1, &layout.vao_);
    ++core_->liveObjects;
    layout.core_ = core_;
    return layout;
}

namespace {

// Kept per thread, so it needs no locking and shows a caller just the work of its own thread.
thread_local int shaderCompiles = 0;

std::shared_ptr<detail::ShaderObject> makeShaderObject(const std::shared_ptr<Core>& core,
                                                       const ShaderCode& code, ShaderStage stage) {
    // Counted before the checks, so a request refused for a wrong stage or empty code is included.
    ++shaderCompiles;
    if (code.stage != stage) {
        core->fail("the shader code is for the other stage");
        return nullptr;
    }
    if (code.glsl.empty()) {
        core->fail("the shader code is empty");
        return nullptr;
    }
    GLuint name =
        glCreateShader(stage == ShaderStage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = code.glsl.c_str();
    glShaderSource(name, 1, &text, nullptr);
    glCompileShader(name);
    GLint ok = 0;
    glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
        // Holds at least one byte, so the buffer is valid even when GL reports no log. Going
        // through c_str() below cuts the text at its terminator.
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(name, length, nullptr, log.data());
        glDeleteShader(name);
        core->fail("GLSL compile failed: " + std::string(log.c_str()));
        return nullptr;
    }
    auto object = std::make_shared<detail::ShaderObject>();
    object->core = core;
    object->name = name;
    object->code = code;
    // Only the copy in the object is cleared; the caller's code is untouched, and the other fields
    // remain for stage() and later use.
    object->code.glsl.clear();  // the GL shader object holds it now
    ++core->liveObjects;
    return object;
}

}  // namespace

int shaderCompilesOnThisThread() { return shaderCompiles; }

// Hands a shader over to this device without recompiling. Shader names are valid across a share
// group, so the GL object stays as it is and just the owning core changes. Adopting a shader
// already owned here succeeds without doing anything.
bool Device::adopt(ShaderBase& shader) {
    if (!shader.object_) return false;
    // A reference to the object's own core field, so the assignment further down is what transfers
    // ownership. The old core's programs and count must be dealt with before that.
    std::shared_ptr<Core>& from = shader.object_->core;
    if (from == core_) return true;
    if (!from || from->shareRoot != core_->shareRoot) {
        core_->fail("a shader moves only between devices that share objects");
        return false;
    }
    if (from->makeCurrent()) from->forgetShader(shader.object_.get());
    --from->liveObjects;
    ++core_->liveObjects;
    from = core_;
    return true;
}

VertexShader Device::makeVertexShader(const ShaderCode& code) {
    VertexShader s;
    if (valid() && core_->makeCurrent())
        s.object_ = makeShaderObject(core_, code, ShaderStage::vertex);
    return s;
}

PixelShader Device::makePixelShader(const ShaderCode& code) {
    PixelShader s;
    if (valid() && core_->makeCurrent())
        s.object_ = makeShaderObject(core_, code, ShaderStage::pixel);
    return s;
}

Texture Device::openSharedTexture(SharedHandle handle) {
    Texture t;
    if (!valid() || !core_->makeCurrent()) return t;
    detail::SharedOpening opening;
    if (!detail::openShared(handle.value, *core_, opening)) {
        core_->fail("no shared texture has this handle");
        return t;
    }
    const EGLImageKHR image = opening.image;
    const int width = opening.width, height = opening.height;
    const Format format = opening.format;
    if (image == EGL_NO_IMAGE_KHR) {
        // Read-back gives RGBA order, so the copy is kept as RGBA whatever the source.
        Format copyFormat = format == Format::bgra8 ? Format::rgba8 : format;
        t = makeTexture({.width = width, .height = height, .format = copyFormat});
        if (t) {
            t.shared_ = handle;
            t.shareKind_ = ShareKind::copy;
            t.importedCopy_ = true;
        }
        return t;
    }
    takeGlError();
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    core_->cache.unit2d[0] = name;
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (GLenum error = takeGlError(); error != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        core_->cache.unit2d[0] = 0;
        core_->fail(std::string("cannot open the shared texture (") + detail::glErrorName(error) +
                    ")");
        return t;
    }
    ++core_->liveObjects;
    t.core_ = core_;
    t.name_ = name;
    t.width_ = width;
    t.height_ = height;
    t.format_ = format;
    t.shared_ = handle;
    t.shareKind_ = ShareKind::platform;
    return t;
}

void Device::refreshShared(Texture& opened) {
    if (!opened.importedCopy_ || !core_->makeCurrent()) return;
    std::vector<uint8_t> pixels;
    if (!detail::copySharedPixels(opened.shared_.value, opened.copiedFlush_, pixels)) return;
    context_.updateTexture(opened, 0, pixels.data());
}

}  // namespace vortelle::gfx
