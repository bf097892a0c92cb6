// The device layer: a thin Direct3D-11-shaped device and context on OpenGL 3.3 core
// through EGL, so the engine can create textures, buffers, shaders and states and draw
// as it would on its original platform, headless on Mesa or on a GPU.
//
// Usage
// -----
//     gfx::Device device;                       // headless EGL, GL 3.3 core, current here
//     if (!device.valid()) fail(device.error()); // e.g. "no EGL display: ..."
//     gfx::Texture target = device.makeTexture({.width = 64, .height = 64,
//                                               .format = gfx::Format::rgba8,
//                                               .renderTarget = true});
//     gfx::Context& ctx = device.context();
//     ctx.setRenderTarget(&target);            // viewport follows the target's size
//     ...
//     std::vector<uint8_t> rgba = ctx.readRgba8(target);   // rows top-down
//
// Every object is created from one description struct in which zero (or the first enum
// value) means "the default", so designated initialisers name only what differs. Objects
// are move-only owners of their GL names (RAII); a creation that fails gives an object
// whose valid() is false and leaves the reason in Device::error(): a failed object is a
// state the caller can draw its fallback for, never an exception. Each object type is its
// own class, so passing a pixel shader where a vertex shader belongs does not compile.
//
// Conventions that keep the engine's numbers valid:
// - Texture coordinate (0, 0) is the first texel in memory, and the first row in memory
//   is the top of the picture. Vertex shaders made by the shader compiler flip y, so
//   clip-space y = +1 lands on memory row 0 (the top), exactly as on Direct3D, and
//   read-back rows come out top-down. Viewports are given in the same top-left frame.
// - Clip-space depth runs 0..1 as on Direct3D (the compiler remaps it).
// - Blend factors and operations, comparison functions, sampler filters and address
//   modes, cull and fill modes, and primitive topologies keep their Direct3D 11 numeric
//   values here and are translated inside the layer.
// - B8G8R8A8 image data uploads into an RGBA8 texture (the channels are swizzled on
//   upload), so every 8-bit texture reads back as R, G, B, A.
//
// Threads: the device's GL context is current on the thread that created it. Objects may
// be created, used and destroyed only on the thread where the device's context is current
// (makeCurrent() moves it). Objects keep the device's GL context alive, so destroying the
// Device before its objects is safe; their GL names are deleted when they go.
//
// The context keeps a cache of GL state and only issues calls that change something. When
// other code (a host) may have touched GL state, call Context::resetStateCache() first.
//
// Constant buffers are GL buffers behind std140 uniform blocks; for HLSL packings that
// std140 cannot express the compiler flattens the block into a vec4 array, which the
// context sets from the buffer's CPU copy. Either way the caller maps, writes the bytes at
// the reflected offsets and unmaps, and binds the buffer to its slot.
//
// The shareable texture: make it with .shareable, hand sharedHandle() to the other side,
// which calls openSharedTexture(). On the same EGL display (the usual case: one process,
// one driver) both see the same texels through an EGLImage; the producer's
// Context::flush() (or finish()) makes a frame visible. Otherwise the opened texture is a
// copy that the producer's flush() publishes and the opener's refreshShared() takes in.
// On Direct3D 11 the handle names the platform's shared texture where the platform
// shares; where it refuses (Wine), the same handle names a copy channel in this process:
// the producer's flush() copies each whole frame out, the opener's refreshShared() uploads
// the newest on its own device, and neither touches the other's context. Which form a
// share takes is chosen once, when the texture is made; Texture::shareKind() says which,
// on both sides. Call refreshShared() before each use of an opened texture whatever the
// kind: it costs nothing where the texels are shared.
//
// Headless use in tests and tools: a default-constructed Device is the headless one.
//
// Work away from the drawing thread. A device made with .shareWith = &renderDevice has its
// own GL context on the same display, sharing objects with the render device's, so a
// worker thread can own it (make it on the worker; it is current there):
//     gfx::Device worker({.shareWith = &renderDevice});     // on the worker thread
//     gfx::PixelShader ps = worker.makePixelShader(code);    // GL compile here, not there
//     worker.warmUp(vs, ps, desc);       // the driver generates the draw's code now
//     renderDevice.adopt(ps);            // still on the worker: ps now belongs to renderDevice
// Only shaders move between devices: GL shares shader objects between contexts, while
// the objects that pair them (programs, vertex arrays, framebuffers) stay per context.
// The render device therefore links its own program on the first draw of the pair;
// with the driver's shader cache on (Mesa's disk cache, which the warm-up fills) that
// link and the first draw cost about what an ordinary draw does, while without the
// warm-up the first draw makes the driver generate its code there (tens to hundreds of
// milliseconds on a software rasteriser). A warm-up helps only when it meets the same
// formats, blend, depth, rasterizer and sampler states and vertex layout as the real
// draw, since the driver generates code per combination: WarmUpDesc describes them.
// All of this is for drivers whose description().traits say generatesCodeAtFirstDraw;
// elsewhere the adopted shader draws at full speed at once and no warm-up is needed.
//
// Working in a host's context: a host that draws with GL itself hands over its EGL display
// and context (NativeContext); Device(NativeContext) borrows them. Every use of such a device
// sits between Context::beginHost() and endHost() (HostScope), on the thread where the host
// keeps its context current: draws then go to the framebuffer the host has bound, and the
// host finds its GL state as it left it. On Direct3D 11 the host hands over its device and
// immediate context, and the same holds: draws go to the host's target through its
// viewport and states, and endHost() puts back the shaders, input assembly, views,
// samplers and constant buffers the layer set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vortelle::gfx {

namespace detail {
struct Core;
struct ShaderObject;
}  // namespace detail

// How many GL shaders (makeVertexShader, makePixelShader) the calling thread has
// compiled in this process: how tests see which thread does the compiling.
int shaderCompilesOnThisThread();

// ---------------------------------------------------------------------------------------
// Enumerations. Where Direct3D 11 has a number for a value, the enum carries that number.

enum class Format : uint8_t {
    rgba8 = 0,        // R8G8B8A8_UNORM (the default)
    bgra8,            // B8G8R8A8_UNORM data, stored as an RGBA8 texture
    rgba32f,          // R32G32B32A32_FLOAT
    bc1,              // BC1 / DXT1 compressed (S3TC); compressed textures are 2-D only
    bc2,              // BC2 / DXT3
    bc3,              // BC3 / DXT5
    depth24Stencil8,  // D24_UNORM_S8_UINT, usable as depth target only
};

// Bits per texel as the platform's format tables give them (BC1 4, BC2/BC3 8).
int bitsPerTexel(Format format);
bool isCompressed(Format format);
// Bytes of one level of width x height x depth texels; the compressed formats
// store whole 4 x 4 blocks.
uint64_t levelBytes(Format format, uint32_t width, uint32_t height, uint32_t depth);

enum class TextureType : uint8_t { texture2d = 0, texture3d };

// Direct3D 11 primitive topologies; a triangle fan is not among them.
enum class Primitive : uint32_t {
    pointList = 1,
    lineList = 2,
    lineStrip = 3,
    triangleList = 4,
    triangleStrip = 5,
};

// Direct3D 11 blend factors (D3D11_BLEND).
enum class Blend : uint32_t {
    zero = 1,
    one = 2,
    srcColor = 3,
    invSrcColor = 4,
    srcAlpha = 5,
    invSrcAlpha = 6,
    destAlpha = 7,
    invDestAlpha = 8,
    destColor = 9,
    invDestColor = 10,
    srcAlphaSat = 11,
    blendFactor = 14,
    invBlendFactor = 15,
};

// Direct3D 11 blend operations (D3D11_BLEND_OP).
enum class BlendOp : uint32_t { add = 1, subtract = 2, revSubtract = 3, min = 4, max = 5 };

// Direct3D 11 comparison functions (D3D11_COMPARISON_FUNC).
enum class Compare : uint32_t {
    never = 1,
    less = 2,
    equal = 3,
    lessEqual = 4,
    greater = 5,
    notEqual = 6,
    greaterEqual = 7,
    always = 8,
};

// Direct3D 11 cull and fill modes.
enum class Cull : uint32_t { none = 1, front = 2, back = 3 };
enum class Fill : uint32_t { wireframe = 2, solid = 3 };

// Direct3D 11 filter values: bit 0x01 linear mip, 0x04 linear magnification, 0x10 linear
// minification, 0x40 anisotropic. The three the engine uses are named; other values of
// that bit pattern are accepted too.
enum class Filter : uint32_t { point = 0x00, linear = 0x15, anisotropic = 0x55 };

// Direct3D 11 texture address modes (D3D11_TEXTURE_ADDRESS_MODE).
enum class Address : uint32_t { wrap = 1, mirror = 2, clamp = 3, border = 4, mirrorOnce = 5 };

enum class BufferType : uint8_t { vertex = 0, index, constant };
enum class Usage : uint8_t { dynamic = 0, immutable };  // dynamic = CPU write, map-discard
enum class IndexType : uint8_t { uint16 = 0, uint32 };

enum class ShaderStage : uint8_t { vertex = 0, pixel };

// Which EGL platform the device opens. automatic tries surfaceless (Mesa), then the
// device platform, then the default display. deviceIndex selects an EGL device on the
// device platform (-1: the first that works); an index that does not exist fails with a
// clear error, which is also how tests exercise the "no display" path.
enum class EglPlatform : uint8_t { automatic = 0, surfaceless, device, defaultDisplay };

// ---------------------------------------------------------------------------------------
// Descriptions.

class Device;

// What the driver under a device needs of the layers above it. Each trait is a fact of a
// driver for which some work above (or inside) the device layer exists; where a trait is
// false that work is not done, and it can go once no driver in use has the trait. All
// four were measured on Mesa's software rasteriser (llvmpipe), which generates the
// machine code of a draw per GL context, at draw time. A device layer whose driver
// compiles a shader once for every context (Direct3D 11, at shader creation) has none.
struct DriverTraits {
    // A draw's code is generated the first time a context draws a program under a new
    // combination of target format, blend, sampler and texture kind (tens to hundreds
    // of milliseconds each on a software rasteriser), and kept in a disk cache that the
    // other contexts read. So the engine draws each of its own states once out of sight
    // when its targets are bound, and the shader worker draws a preset's shaders in their
    // states before handing them over (warmUp).
    bool generatesCodeAtFirstDraw = false;
    // Code a sharing context generated reaches this one only through that disk cache,
    // which the driver writes from a thread of its own a little later, and this context
    // still links a program of its own for each pair: the render context draws
    // handed-over preset shaders out of sight on the frames before their blend starts.
    bool loadsSharedCodeLate = false;
    // A triangle-setup routine is generated per context for each set of varyings a
    // pixel shader reads, and never cached: every preset pixel shader of a pass reads all
    // the varyings of that pass (shader_compiler::readEveryPassVarying), so the routine is
    // made once, by the warm-up of the fallback shaders.
    bool setupPerVaryingSet = false;
    // The attributes of a vertex array that is specified again and again are each
    // mapped to a vertex buffer of their own (Mesa, beyond four times), with vertex code
    // that no warm-up on a fresh vertex array generated: this layer keeps a vertex array
    // per layout and vertex buffer binding, each specified once.
    bool remapsRespecifiedVertexArrays = false;
    bool operator==(const DriverTraits&) const = default;
};

// What a device says of itself.
struct DeviceDescription {
    // The driver: GL renderer and version, e.g. "llvmpipe (LLVM 15.0.6, 256 bits), 4.5
    // (Core ...)".
    std::string renderer = {};
    DriverTraits traits = {};
};

struct DeviceDesc {
    EglPlatform platform = EglPlatform::automatic;
    int deviceIndex = -1;
    // Share objects with this device (its display is used; platform and deviceIndex are
    // then ignored). The new device is current on the thread that makes it, and has the
    // traits of the device it shares with.
    Device* shareWith = nullptr;
    // A display a host made and initialised (its EGLDisplay; platform and deviceIndex are
    // then ignored): the context is made there, so a texture it shares with the host's
    // context is an EGLImage instead of a copy. The host keeps the display initialised for
    // as long as the device lives; nothing here terminates it. Ignored by a layer without
    // EGL displays.
    void* display = nullptr;
    // The driver traits the device reports (and the layer itself follows) in place of the
    // ones this layer gives its driver: how tests run the engine as on a driver without
    // them.
    std::optional<DriverTraits> traits = {};
};

// Initial data of one mip level (2-D) or one mip level of a volume (3-D).
// rowPitch: bytes from one row to the next (for compressed formats, one row of 4x4
// blocks); 0 means tightly packed. slicePitch: bytes from one depth slice to the next
// (3-D only); 0 means rowPitch times the number of rows.
struct SubresourceData {
    const void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
};

struct TextureDesc {
    TextureType type = TextureType::texture2d;
    int width = 0;
    int height = 0;
    int depth = 1;      // 3-D only
    int mipLevels = 1;  // 0 means the full chain down to 1x1
    Format format = Format::rgba8;
    bool renderTarget = false;  // may be bound by Context::setRenderTarget
    bool dynamic = false;       // may be written by Context::mapTexture
    bool shareable = false;     // has a sharedHandle() that another device can open
    // Data for mip levels 0, 1, ... (fewer entries leave the rest undefined).
    std::span<const SubresourceData> initialData = {};
};

struct SamplerDesc {
    Filter filter = Filter::point;
    Address addressU = Address::wrap;
    Address addressV = Address::wrap;
    Address addressW = Address::wrap;
    float mipLodBias = 0.0f;
    int maxAnisotropy = 0;  // 0: 16 for anisotropic filtering, 1 otherwise
    float borderColor[4] = {0, 0, 0, 0};
    float minLod = 0.0f;
    float maxLod = 3.402823466e+38f;
};

struct BufferDesc {
    BufferType type = BufferType::vertex;
    Usage usage = Usage::dynamic;
    size_t size = 0;             // bytes; a constant buffer is rounded up to 16
    const void* data = nullptr;  // initial contents (required for immutable buffers)
};

// One element of the one vertex stream. offset -1 appends after the previous element.
struct VertexElement {
    const char* semantic = "";  // "POSITION", "COLOR", "TEXCOORD", ...
    int semanticIndex = 0;
    int components = 4;  // 32-bit floats, 1..4
    int offset = -1;
};

struct InputLayoutDesc {
    std::span<const VertexElement> elements = {};
};

struct BlendDesc {
    bool enable = false;
    Blend srcColor = Blend::one;
    Blend dstColor = Blend::zero;
    BlendOp colorOp = BlendOp::add;
    Blend srcAlpha = Blend::one;
    Blend dstAlpha = Blend::zero;
    BlendOp alphaOp = BlendOp::add;
    uint8_t writeMask = 0x0f;  // bit 0 red ... bit 3 alpha
    float blendFactor[4] = {1, 1, 1, 1};
};

struct DepthStencilDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    Compare depthFunc = Compare::lessEqual;
};

struct RasterizerDesc {
    Fill fill = Fill::solid;
    Cull cull = Cull::back;
    bool frontCounterClockwise = false;
    bool scissorEnable = false;
};

// In pixels, origin at the top-left of the target.
struct Viewport {
    float x = 0, y = 0, width = 0, height = 0;
    float minDepth = 0, maxDepth = 1;
};

// What the device needs to build a shader; the shader compiler fills it. The GL form
// reads glsl and the names of its attributes, blocks and samplers; the Direct3D 11 form
// reads bytecode and the attributes' semantics (its input signature).
struct ShaderCode {
    ShaderStage stage = ShaderStage::vertex;
    std::string glsl = {};               // "#version 330" source
    std::vector<uint8_t> bytecode = {};  // the platform compiler's code (DXBC)
    // Vertex inputs: GLSL attribute name (none on Direct3D 11) and the HLSL semantic
    // it was declared with.
    struct Attribute {
        std::string glslName = {};
        std::string semantic = {};  // upper case, without index: "POSITION", "TEXCOORD"
        int semanticIndex = 0;
    };
    std::vector<Attribute> attributes = {};
    // Uniform blocks (one per constant buffer), std140, with the constant-buffer slot
    // of this stage they read from. A flattened block is a plain `uniform vec4 name[]`
    // that the device fills from the bound buffer's contents (for layouts std140 cannot
    // express).
    struct Block {
        std::string glslName = {};
        int slot = 0;
        uint32_t size = 0;
        bool flattened = false;
    };
    std::vector<Block> blocks = {};
    // Combined GLSL samplers: the texture slot and the sampler slot they sample with.
    struct Sampler {
        std::string glslName = {};
        int textureSlot = 0;
        int samplerSlot = 0;
    };
    std::vector<Sampler> samplers = {};
};

// A texture as a warm-up draw stands it in: same type, format and mip count (one or
// more), and for each side whether it is a power of two, which the driver's code
// depends on; the stand-in itself is tiny.
struct WarmUpTexture {
    TextureType type = TextureType::texture2d;
    Format format = Format::rgba8;
    int width = 1, height = 1, depth = 1;
    int mipLevels = 1;
};

// The states a later draw of a shader pair will meet. Device::warmUp draws once per
// blend state into a tiny target of colorFormat (with a D24S8 depth target when
// depthTarget), with the vertex layout and the textures and samplers slot by slot.
struct WarmUpDesc {
    static constexpr int kSlots = 16;  // Context::kTextureSlots and kSamplerSlots
    Format colorFormat = Format::rgba8;
    bool depthTarget = false;
    std::vector<BlendDesc> blends = {BlendDesc{}};
    DepthStencilDesc depth = {};
    RasterizerDesc rasterizer = {};
    Primitive primitive = Primitive::triangleList;
    // The semantics must be string literals (or outlive the warm-up).
    std::vector<VertexElement> layout = {};
    uint32_t stride = 0;
    std::optional<WarmUpTexture> textures[kSlots] = {};
    std::optional<SamplerDesc> samplers[kSlots] = {};
};

// A GL context made elsewhere (a host's): its EGLDisplay and EGLContext. On Direct3D 11:
// the host's ID3D11Device and its immediate context (null: the device's own is taken).
struct NativeContext {
    void* display = nullptr;
    void* context = nullptr;
};

// The window of a host program, whose GL context a toolkit (SDL) made on EGL and keeps
// current on the calling thread. The host hands currentNativeContext() to a plug-in;
// each frame it starts with beginWindowFrame() and may take a picture of the back
// buffer with readWindowRgb8() before the swap. Nulls when no EGL context is current.
NativeContext currentNativeContext();
// Binds the window's own framebuffer, sets the viewport over its width x height pixels
// and clears it to opaque black.
void beginWindowFrame(int width, int height);
// The back buffer as 8-bit RGB, rows top-down (the window's top row first).
std::vector<uint8_t> readWindowRgb8(int width, int height);

// A handle of our own to a shareable texture; opened by Device::openSharedTexture.
struct SharedHandle {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
};

// How a shared texture reaches the side that opened it.
enum class ShareKind : uint8_t {
    none = 0,  // not shared
    // The same texels on both devices (an EGLImage; the platform's shared texture).
    platform,
    // Whole frames copied: each producer flush() publishes one, each refreshShared()
    // takes in the newest (a buffer between EGL displays; the copy channel on Direct3D 11).
    copy,
};

// ---------------------------------------------------------------------------------------
// Objects. Move-only owners; default-constructed or failed objects are !valid().

class Texture {
  public:
    Texture() = default;
    Texture(Texture&&) noexcept;
    Texture& operator=(Texture&&) noexcept;
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    bool valid() const { return name_ != 0; }
    explicit operator bool() const { return valid(); }
    TextureType type() const { return type_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    int mipLevels() const { return mipLevels_; }
    Format format() const { return format_; }
    bool isRenderTarget() const { return renderTarget_; }
    // Zero unless the texture was made shareable (or opened from a handle).
    SharedHandle sharedHandle() const { return shared_; }
    // How the share reaches the opener. The producer's texture says platform when the
    // texels themselves can be shared and copy when they cannot (GL: no EGLImage; Direct3D
    // 11: no share handle from the platform); an opened texture says what it got.
    ShareKind shareKind() const { return shareKind_; }
    uint32_t glName() const { return name_; }
    void reset();

  private:
    friend class Device;
    friend class Context;
    void moveCommonFrom(Texture& other);  // after reset(), in either form's move assignment
    std::shared_ptr<detail::Core> core_;
    uint32_t name_ = 0;
    TextureType type_ = TextureType::texture2d;
    int width_ = 0, height_ = 0, depth_ = 1, mipLevels_ = 1;
    Format format_ = Format::rgba8;
    bool renderTarget_ = false;
    bool dynamic_ = false;
    SharedHandle shared_;
    ShareKind shareKind_ = ShareKind::none;
    std::vector<uint8_t> staging_;  // CPU copy for mapTexture, made on first map
    void* eglImage_ = nullptr;      // when made shareable or opened through EGLImage
    bool importedCopy_ = false;     // opened side of a copy-through-buffer share
    uint64_t copiedFlush_ = 0;      // that copy: the producer's flush it holds (0: none)
};

class Sampler {
  public:
    Sampler() = default;
    Sampler(Sampler&&) noexcept;
    Sampler& operator=(Sampler&&) noexcept;
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    bool valid() const { return name_ != 0; }
    explicit operator bool() const { return valid(); }
    const SamplerDesc& desc() const { return desc_; }
    void reset();

  private:
    friend class Device;
    friend class Context;
    std::shared_ptr<detail::Core> core_;
    uint32_t name_ = 0;
    SamplerDesc desc_;
};

class Buffer {
  public:
    Buffer() = default;
    Buffer(Buffer&&) noexcept;
    Buffer& operator=(Buffer&&) noexcept;
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    bool valid() const { return name_ != 0; }
    explicit operator bool() const { return valid(); }
    BufferType type() const { return type_; }
    Usage usage() const { return usage_; }
    size_t size() const { return size_; }
    void reset();

  private:
    friend class Device;
    friend class Context;
    std::shared_ptr<detail::Core> core_;
    uint32_t name_ = 0;
    BufferType type_ = BufferType::vertex;
    Usage usage_ = Usage::dynamic;
    size_t size_ = 0;
    std::vector<uint8_t> shadow_;  // what map() hands out; uploaded on unmap()
    bool mapped_ = false;
    uint64_t generation_ = 0;  // advances with each upload (flattened blocks read it)
};

class InputLayout {
  public:
    InputLayout() = default;
    InputLayout(InputLayout&&) noexcept;
    InputLayout& operator=(InputLayout&&) noexcept;
    ~InputLayout();
    InputLayout(const InputLayout&) = delete;
    InputLayout& operator=(const InputLayout&) = delete;
    bool valid() const { return vao_ != 0; }
    explicit operator bool() const { return valid(); }
    void reset();

  private:
    friend class Device;
    friend class Context;
    std::shared_ptr<detail::Core> core_;
    uint32_t vao_ = 0;
    std::vector<VertexElement> elements_;  // offsets resolved
    std::vector<std::string> semantics_;   // storage for elements_[i].semantic
};

// A compiled GL shader stage. The program that pairs a vertex and a pixel shader is
// linked on first draw and dies with either of them.
class ShaderBase {
  public:
    bool valid() const { return object_ != nullptr; }
    explicit operator bool() const { return valid(); }
    ShaderStage stage() const;
    void reset();

  protected:
    ShaderBase() = default;
    ShaderBase(ShaderBase&&) noexcept = default;
    ShaderBase& operator=(ShaderBase&&) noexcept = default;
    ~ShaderBase() = default;
    friend class Device;
    friend class Context;
    std::shared_ptr<detail::ShaderObject> object_;
};

class VertexShader : public ShaderBase {
  public:
    VertexShader() = default;
};

class PixelShader : public ShaderBase {
  public:
    PixelShader() = default;
};

struct MappedTexture {
    void* data = nullptr;  // null when the map failed
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

// Read-back that overlaps drawing: two pixel-buffer objects take turns. beginRead()
// starts copying a texture into the free buffer and returns without waiting for the GPU;
// finishRead() hands out the oldest copy started, waiting only when the GPU has not
// finished it yet. So the copy of frame N proceeds while frame N+1 is drawn:
//
//     gfx::PixelReader reader = device.makePixelReader({.width = w, .height = h});
//     ctx.beginRead(reader, output);                  // frame 0
//     for (each next frame) {
//         draw(); ctx.beginRead(reader, output);      // frame N+1
//         ctx.finishRead(reader, pixels);             // frame N, rows top-down
//     }
//     ctx.finishRead(reader, pixels);                 // the last frame
//
// The texels come out in the reader's format, 4 values per texel: rgba8 (a float texture
// is clamped to 0..1 and rounded, as the GL converts) or rgba32f. A float texture read as
// rgba8 is first converted on the GPU into a texture of the reader's own, which costs far
// less than the driver converting texel by texel during the copy.
struct PixelReaderDesc {
    int width = 0;
    int height = 0;
    Format format = Format::rgba8;  // rgba8 or rgba32f
};

class PixelReader {
  public:
    static constexpr int kBuffers = 2;

    PixelReader() = default;
    PixelReader(PixelReader&&) noexcept;
    PixelReader& operator=(PixelReader&&) noexcept;
    ~PixelReader();
    PixelReader(const PixelReader&) = delete;
    PixelReader& operator=(const PixelReader&) = delete;
    bool valid() const { return buffers_[0] != 0; }
    explicit operator bool() const { return valid(); }
    int width() const { return width_; }
    int height() const { return height_; }
    Format format() const { return format_; }
    // Bytes finishRead() hands out per copy.
    size_t frameBytes() const { return frameBytes_; }
    // Copies started and not yet handed out (0 to kBuffers).
    int pending() const { return pending_; }
    void reset();

  private:
    friend class Device;
    friend class Context;
    std::shared_ptr<detail::Core> core_;
    uint32_t buffers_[kBuffers] = {};
    void* fences_[kBuffers] = {};  // GLsync of each started copy
    uint32_t staging_ = 0;         // RGBA8 texture a float texture is converted into
    // Converts a float texture into staging_ (made on first use); its name, or 0.
    static uint32_t convertToBytes(detail::Core& core, PixelReader& reader, uint32_t source);
    int width_ = 0, height_ = 0;
    Format format_ = Format::rgba8;
    size_t frameBytes_ = 0;
    int oldest_ = 0;  // the buffer finishRead() takes next
    int pending_ = 0;
};

// ---------------------------------------------------------------------------------------
// The context: binds and draws. Slots follow Direct3D 11: 16 texture and 16 sampler slots
// for the pixel stage, 14 constant-buffer slots per stage.

class Context {
  public:
    static constexpr int kTextureSlots = 16;
    static constexpr int kSamplerSlots = 16;
    static constexpr int kConstantSlots = 14;

    // Binds a colour target (mip level mip) and a depth target; either may be null. The
    // viewport becomes the colour target's mip size (at least 1 x 1), or the depth
    // target's size when there is no colour target.
    void setRenderTarget(const Texture* color, const Texture* depth = nullptr, int mip = 0);
    const Texture* renderTarget() const;
    const Texture* depthTarget() const;
    void setViewport(const Viewport& viewport);
    Viewport viewport() const;

    void clearRenderTarget(const float rgba[4]);
    void clearDepth(float depth = 1.0f);

    void setTexture(int slot, const Texture* texture);
    void setSampler(int slot, const Sampler* sampler);
    void setConstantBuffer(ShaderStage stage, int slot, const Buffer* buffer);
    void setVertexBuffer(const Buffer* buffer, uint32_t stride, uint32_t offset = 0);
    void setIndexBuffer(const Buffer* buffer, IndexType type, uint32_t offset = 0);
    void setInputLayout(const InputLayout* layout);
    void setVertexShader(const VertexShader* shader);
    void setPixelShader(const PixelShader* shader);
    void setBlend(const BlendDesc& blend);
    void setDepthStencil(const DepthStencilDesc& depth);
    void setRasterizer(const RasterizerDesc& rasterizer);

    // Map-discard: the returned memory holds undefined contents; write it all, then
    // unmap. Null for an immutable or invalid buffer.
    void* map(Buffer& buffer);
    void unmap(Buffer& buffer);
    // Uploads only the first bytesWritten bytes; the rest of the buffer is undefined.
    void unmap(Buffer& buffer, size_t bytesWritten);
    // Dynamic textures: tightly packed rows (rowPitch = width * texel size; depthPitch =
    // rowPitch * height), mip 0 only, uncompressed formats only.
    MappedTexture mapTexture(Texture& texture);
    void unmapTexture(Texture& texture);
    // Replaces one mip level (rowPitch 0: tightly packed).
    bool updateTexture(Texture& texture, int mip, const void* data, uint32_t rowPitch = 0);

    void draw(Primitive primitive, uint32_t vertexCount, uint32_t firstVertex = 0);
    void drawIndexed(Primitive primitive, uint32_t indexCount, uint32_t firstIndex = 0,
                     int32_t baseVertex = 0);

    // Copies src into dst of the same size and format, scaling with linear filtering when
    // the sizes differ (glBlitFramebuffer; the reference for pass benchmarks).
    void blit(const Texture& src, const Texture& dst);

    // Read-back of mip 0 of a 2-D colour texture, rows top-down, 4 values per texel.
    // readRgba8 converts float textures by clamping to 0..1.
    std::vector<uint8_t> readRgba8(const Texture& texture);
    std::vector<float> readRgba32f(const Texture& texture);
    // Starts an asynchronous copy of mip 0 of a 2-D colour texture of the reader's size.
    // False when both of the reader's buffers still hold copies not handed out, or the
    // texture cannot be read.
    bool beginRead(PixelReader& reader, const Texture& texture);
    // Replaces `pixels` with the oldest copy started (reader.frameBytes() bytes, rows
    // top-down), waiting for the GPU when needed. False when no copy is pending or the
    // buffer cannot be read.
    bool finishRead(PixelReader& reader, std::vector<uint8_t>& pixels);

    // flush() finishes the work when this device has shareable textures, so that what
    // another device reads from them is a whole frame.
    void flush();
    void finish();
    // Reads and clears the GL error flags: 0 when no call failed since the last
    // read, else the first error's GL code. For tests and long runs that must
    // show no GL error; the engine itself never reports.
    uint32_t takeError();
    // Forgets every cached GL state, so the next binds and draws set it again.
    void resetStateCache();
    // Unbinds everything (all slots, shaders, targets, buffers) and resets states.
    void clearState();

    // Work in a borrowed (host's) context. From beginHost() on, draws go to the framebuffer
    // the host has bound, through its viewport, with its blend, depth-stencil and rasterizer
    // state (the ones set here are not applied); setRenderTarget(), the clears, blit() and
    // read-back, which use the layer's own framebuffers, are not for this bracket.
    // endHost() puts back everything else the layer changed since beginHost(): the program,
    // the vertex array, the array, copy and uniform buffer bindings, the texture units and
    // samplers it bound, the active unit and the pixel unpack state. Object creation and
    // destruction on a borrowed device belong inside this bracket too.
    void beginHost();
    void endHost();

  private:
    friend class Device;
    friend class Texture;
    friend class Sampler;
    friend class Buffer;
    friend class InputLayout;
    friend struct detail::ShaderObject;
    explicit Context(detail::Core* core) : core_(core) {}
    bool prepareDraw();
    detail::Core* core_;
};

// Holds Context::beginHost() for a scope.
class HostScope {
  public:
    explicit HostScope(Context& context) : context_(context) { context_.beginHost(); }
    ~HostScope() { context_.endHost(); }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

  private:
    Context& context_;
};

// ---------------------------------------------------------------------------------------
// The device: owns the EGL display connection and GL context, makes objects.

class Device {
  public:
    explicit Device(const DeviceDesc& desc = {});
    // Borrows a host's context, which must be current on this thread now and whenever the
    // device or its objects are used or destroyed: the device never makes it current,
    // never destroys it and never terminates its display (see beginHost()). A device that
    // opens a display a host had already initialised leaves its termination to the host.
    explicit Device(const NativeContext& borrowed);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool valid() const;
    explicit operator bool() const { return valid(); }
    // Why creation failed, or what the last failed object creation said.
    const std::string& error() const;
    // Whether the last failure was the GL reporting lack of memory.
    bool outOfMemory() const;
    // The driver and its traits, which say which of the driver workarounds above the
    // device are to be done.
    const DeviceDescription& description() const;
    // The Direct3D feature level this device stands for (0xb000, 11_0).
    uint32_t featureLevel() const { return 0xb000; }

    Context& context() { return context_; }
    // This device's EGL display and GL context, as a host hands them to a plug-in.
    NativeContext native() const;

    // Makes this device's GL context current on the calling thread (or releases it).
    bool makeCurrent();
    void releaseCurrent();

    Texture makeTexture(const TextureDesc& desc);
    Sampler makeSampler(const SamplerDesc& desc);
    Buffer makeBuffer(const BufferDesc& desc);
    InputLayout makeInputLayout(const InputLayoutDesc& desc);
    PixelReader makePixelReader(const PixelReaderDesc& desc);
    VertexShader makeVertexShader(const ShaderCode& code);
    PixelShader makePixelShader(const ShaderCode& code);

    // Opens a texture that a device of this process made shareable. Both see the same
    // texels when they share an EGL display (EGLImage); otherwise the texture is a copy,
    // refreshed by refreshShared() after the producer's Context::flush().
    Texture openSharedTexture(SharedHandle handle);
    void refreshShared(Texture& opened);
#ifdef VORTELLE_GFX_D3D11
    // The texture's ID3D11ShaderResourceView (no reference added; null for a texture of
    // another device), for a host side that draws it with the host's own pipeline. A
    // device borrowing a host's {ID3D11Device*, ID3D11DeviceContext*} (NativeContext)
    // opens and refreshes shared textures on that device.
    void* nativeView(const Texture& texture) const;
#endif

    // Takes over a shader made by a device of the same share group (made with shareWith,
    // or the one others share with): from now on it belongs to this device, is drawn
    // and destroyed where this device is current. Call it where the shader's present
    // device is current, which forgets any program it linked with the shader. False
    // (and the shader unchanged) outside the group.
    bool adopt(ShaderBase& shader);
    // Makes the driver generate the code of drawing vs with ps under desc's states,
    // with stand-in targets, textures and samplers, then deletes them. Each blend
    // state is drawn with a program linked for it alone and deleted after: only a
    // program's first variant is stored under the key the other context asks for.
    // The shaders may belong to another device of the share group that is not
    // drawing with them meanwhile. False when something could not be made. Only of use
    // where description().traits.generatesCodeAtFirstDraw.
    bool warmUp(const VertexShader& vs, const PixelShader& ps, const WarmUpDesc& desc);

    // GL objects currently alive that were made through this device (textures, buffers,
    // samplers, input layouts and the vertex arrays drawn with them, shaders and the
    // programs linked from them, and each pixel reader's buffers), so tests can
    // check that releasing everything leaves nothing behind.
    int liveObjectCount() const;

  private:
    std::shared_ptr<detail::Core> core_;
    Context context_;
};

}  // namespace vortelle::gfx
