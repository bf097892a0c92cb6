// Internals of the device layer shared by its source files: the core that owns the EGL
// context, the bound-state record, the GL state cache and the program cache.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/gfx.h"

// In debug builds every GL call is checked: the context is a debug context and a
// KHR_debug message callback prints each GL error as the driver reports it,
// naming the failing call ("GL_INVALID_ENUM in glTexParameteri(...)"), at the
// call itself (synchronous output). Release builds install nothing, so the
// engine's "failures are silent" rule holds there. Creation calls still drain
// glGetError themselves to tell failure from success.
#ifndef NDEBUG
inline constexpr bool kCheckGlCalls = true;
#else
inline constexpr bool kCheckGlCalls = false;
#endif

namespace vortelle::gfx::detail {

const char* glErrorName(GLenum error);
// With kCheckGlCalls, on the current context: routes GL errors to the callback.
void installGlCallCheck();
// Drains the GL error queue; returns the first error (GL_NO_ERROR if none).
GLenum takeGlError();
const char* eglErrorName(EGLint error);

struct GlFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerTexel;  // 0 for compressed formats
    int blockBytes;     // compressed formats only
};
// The translations of gl_translate.cpp.
GlFormat glFormat(Format format);
GLenum glBlend(Blend blend);
GLenum glBlendOp(BlendOp op);
GLenum glCompare(Compare compare);
GLenum glTopology(Primitive primitive);
bool isAnisotropic(Filter filter);
GLenum glMinFilter(Filter filter);
GLenum glMagFilter(Filter filter);
GLenum glAddress(Address address);

// Attribute location of a semantic: the one input layout and every vertex shader agree on
// these, so a program never depends on the order of declarations.
int attributeLocation(const std::string& semantic, int index);

struct Program {
    GLuint name = 0;
    bool linked = false;
    struct Unit {
        GLint unit;
        int textureSlot;
        int samplerSlot;
    };
    std::vector<Unit> units;
    // Uniform-buffer binding points the program's std140 blocks read.
    std::vector<GLuint> blockBindings;
    // Flattened constant buffers: uniform vec4 arrays set from the bound buffer's copy.
    struct Flat {
        GLint location;
        int stage;
        int slot;
        GLsizei vec4s;
        GLuint lastBuffer = 0;
        uint64_t lastGeneration = ~0ull;
    };
    std::vector<Flat> flats;
};

// What the caller has bound, in Direct3D terms. Pointers are forgotten when the object
// they point to goes away.
struct Bound {
    struct TextureRef {
        GLuint name = 0;
        GLenum target = GL_TEXTURE_2D;
    };
    TextureRef textures[Context::kTextureSlots];
    GLuint samplers[Context::kSamplerSlots] = {};
    GLuint constants[2][Context::kConstantSlots] = {};
    GLuint vertexBuffer = 0;
    uint32_t stride = 0, vertexOffset = 0;
    GLuint indexBuffer = 0;
    IndexType indexType = IndexType::uint16;
    uint32_t indexOffset = 0;
    const InputLayout* layout = nullptr;
    ShaderObject* vs = nullptr;
    ShaderObject* ps = nullptr;
    BlendDesc blend;
    DepthStencilDesc depth;
    RasterizerDesc rasterizer;
    const Texture* color = nullptr;
    const Texture* depthTarget = nullptr;
    int colorMip = 0;
    Viewport viewport;
};

// GL texture units a program may use (one per texture and sampler pair it samples
// through), and that the state cache tracks; GL 3.3 guarantees 48 combined units.
inline constexpr int kTextureUnits = 32;

// The GL state as last set by us; "known" false means it must be set again.
struct Cache {
    bool known = false;
    GLuint program = 0;
    GLuint vao = 0;
    bool vaoDirty = true;  // the index buffer must be bound again
    GLuint fbo = 0;
    bool targetsDirty = true;
    bool targetsComplete = false;
    GLuint unit2d[kTextureUnits] = {};
    GLuint unit3d[kTextureUnits] = {};
    GLuint unitSampler[kTextureUnits] = {};
    GLuint ubo[2 * Context::kConstantSlots] = {};
    BlendDesc blend;
    DepthStencilDesc depth;
    RasterizerDesc rasterizer;
    Viewport viewport;
};

// A host's GL state that the layer changes while it works in the host's context
// (Context::beginHost() to endHost()), as the host left it. Texture units and
// uniform-buffer bindings are saved when first touched.
struct HostState {
    GLint program = 0, vao = 0, arrayBuffer = 0, copyWriteBuffer = 0, uniformBuffer = 0;
    GLint activeTexture = GL_TEXTURE0;
    GLint unpackAlignment = 4, unpackRowLength = 0, unpackImageHeight = 0;
    uint32_t savedUnits = 0;  // bit u: unit u below holds the host's bindings
    GLint unit2d[kTextureUnits] = {}, unit3d[kTextureUnits] = {}, unitSampler[kTextureUnits] = {};
    uint32_t savedBlocks = 0;  // bit b: binding point b below holds the host's buffer
    GLint block[2 * Context::kConstantSlots] = {};
    GLint64 blockStart[2 * Context::kConstantSlots] = {},
                           blockSize[2 * Context::kConstantSlots] = {};
};

struct SharedEntry;

// A vertex array object per input layout and vertex buffer binding, its attributes
// specified once when it is made, where the driver has the trait
// remapsRespecifiedVertexArrays. Mesa maps the attributes of a vertex array object
// that is specified again and again (more than four times) each to a vertex buffer of
// its own, and the vertex code it generates differs with that mapping: a layout
// rebound between buffers every frame would draw with code that no warm-up on a fresh
// object (Device::warmUp) has generated. Without the trait the layout's own object is
// specified again at each change of buffer, and this table stays empty; it can go
// with the last driver that has the trait.
struct VertexArrayKey {
    GLuint layout = 0;  // the layout's own vertex array object names it
    GLuint buffer = 0;
    uint32_t stride = 0, offset = 0;
    auto operator<=>(const VertexArrayKey&) const = default;
};

struct Core {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;
    bool outOfMemory = false;
    DeviceDescription description;
    // Atomic: a shader made on a sharing device moves its count to the device it is
    // handed to, from the thread that made it.
    std::atomic<int> liveObjects = 0;
    // The first device of the share group this one belongs to (itself when it shares
    // with none); objects move only within a group.
    const Core* shareRoot = this;
    bool anisotropy = false;
    float maxAnisotropy = 1.0f;
    bool eglImage = false;  // GL_OES_EGL_image and EGL_KHR_gl_texture_2D_image
    // A host's context (Device(NativeContext)): never made current, destroyed or
    // terminated here.
    bool borrowed = false;
    bool hostMode = false;  // between Context::beginHost() and endHost()
    HostState host;

    Bound bound;
    Cache cache;
    GLuint drawFbo = 0, readFbo = 0, emptyVao = 0;
    std::map<std::pair<ShaderObject*, ShaderObject*>, Program> programs;
    std::vector<Texture*> sharedTextures;             // shareable textures made here
    std::map<GLuint, const Buffer*> constantBuffers;  // for flattened blocks
    std::map<VertexArrayKey, GLuint> vertexArrays;

    ~Core();
    bool makeCurrent();
    void fail(std::string message, bool memory = false) {
        error = std::move(message);
        outOfMemory = memory;
    }
    // Called when a GL object goes, so no binding or cache entry keeps its name.
    void forgetTexture(const Texture* texture, GLuint name);
    void forgetBuffer(GLuint name);
    void forgetSampler(GLuint name);
    void forgetShader(ShaderObject* shader);
    void forgetLayout(const InputLayout* layout, GLuint vao);
    // Deletes the vertex arrays for which keep(key) is false.
    template <class Keep>
    void dropVertexArrays(Keep keep) {
        for (auto it = vertexArrays.begin(); it != vertexArrays.end();) {
            if (keep(it->first)) {
                ++it;
                continue;
            }
            if (cache.vao == it->second) cache.vao = 0;
            glDeleteVertexArrays(1, &it->second);
            --liveObjects;
            it = vertexArrays.erase(it);
        }
    }
};

struct ShaderObject {
    std::shared_ptr<Core> core;
    GLuint name = 0;
    ShaderCode code;
    ~ShaderObject();
};

// shareWith: the core whose objects the new context shares (same display), or null.
bool openCore(Core* core, const DeviceDesc& desc, const Core* shareWith);
// The traits this layer gives a GL driver (egl_context.cpp).
DriverTraits glDriverTraits();
// Takes a host's context, which must be current on this thread.
bool borrowCore(Core* core, const NativeContext& native);
void closeCore(Core* core);
// Records the host's bindings of a texture unit or a uniform-buffer binding
// point before a host-mode draw first changes them (host_state.cpp).
void saveHostUnit(Core& core, int unit);
void saveHostBlock(Core& core, int binding);

// Process-wide table of shareable textures, behind its own lock (shared_textures.cpp).
uint64_t registerShared(Texture* texture, Core* core, void** image);
// What an opener needs of a shared texture: the EGLImage when the opener can use it
// directly, otherwise no image, and the opener counts as a copy opener from now on.
struct SharedOpening {
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    int width = 0, height = 0;
    Format format = Format::rgba8;
};
bool openShared(uint64_t handle, const Core& opener, SharedOpening& out);
// The producer's texels after its last flush, when that flush is a later one than
// `flush` (which then becomes it); false when there is nothing new. A host draws more
// often than the producer flushes, and each copy is a whole surface.
bool copySharedPixels(uint64_t handle, uint64_t& flush, std::vector<uint8_t>& pixels);
void unregisterShared(Texture* texture);
// Copies the producer's shareable textures into the buffers of copy-mode shares.
void publishShared(Core* core);
void retargetShared(Texture* from, Texture* to);
void releaseCopyOpener(uint64_t handle);

}  // namespace vortelle::gfx::detail
