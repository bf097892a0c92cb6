// Internals of the device layer's Direct3D 11 form: the core that owns the device and its
// immediate context, the tables that give the objects' integer names their Direct3D
// objects, the bound-state record and the caches of state and input-layout objects.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/triple_buffer.h"

namespace vortelle::gfx::detail {

using Microsoft::WRL::ComPtr;

// The platform's format of each Format, and its texel or block size.
struct D3dFormat {
    DXGI_FORMAT format;
    int bytesPerTexel;  // 0 for compressed formats
    int blockBytes;     // compressed formats only
};
D3dFormat d3dFormat(Format format);

// "0x80004001" for the messages.
std::string hresultText(HRESULT hr);

// The copy channel of a shareable texture where the platform gives no share handle: the
// producer (the render thread's flush) hands whole frames of tight rows to the consumer
// (the opener's refreshShared) through a triple buffer.
class CopyChannel {
  public:
    CopyChannel(int width, int height, Format format)
        : width_(width),
          height_(height),
          format_(format),
          rowBytes_(uint32_t(width) * uint32_t(d3dFormat(format).bytesPerTexel)),
          frames_(size_t(rowBytes_) * size_t(height)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    Format format() const { return format_; }
    uint32_t rowBytes() const { return rowBytes_; }
    TripleBuffer& frames() { return frames_; }

  private:
    int width_, height_;
    Format format_;
    uint32_t rowBytes_;
    TripleBuffer frames_;
};

// The process-wide names of copy channels. A channel's handle carries a tag in its top
// bits that no share handle of the platform (32-bit values) has, so one handle field
// names either kind.
bool isChannelHandle(uint64_t handle);
uint64_t registerChannel(const std::shared_ptr<CopyChannel>& channel);
std::shared_ptr<CopyChannel> findChannel(uint64_t handle);
void unregisterChannel(uint64_t handle);

// A texture's resource and the views made of it; render-target views per mip level,
// made on first use.
struct TextureEntry {
    ComPtr<ID3D11Resource> resource;
    ComPtr<ID3D11ShaderResourceView> view;
    std::vector<ComPtr<ID3D11RenderTargetView>> targets;
    ComPtr<ID3D11DepthStencilView> depth;
    // Where the texture is shared through a copy channel: the channel, with the staging
    // texture the producer copies each frame into, or the opener's end.
    std::shared_ptr<CopyChannel> channel;
    ComPtr<ID3D11Texture2D> channelStaging;  // producer only
    uint64_t channelHandle = 0;              // producer only
};

// What the caller has bound, by the objects' names. The context applies it at each draw.
struct Bound {
    uint32_t textures[Context::kTextureSlots] = {};
    uint32_t samplers[Context::kSamplerSlots] = {};
    uint32_t constants[2][Context::kConstantSlots] = {};
    uint32_t vertexBuffer = 0;
    uint32_t stride = 0, vertexOffset = 0;
    uint32_t indexBuffer = 0;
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

// A host's pipeline state that a draw in its context changes (Context::beginHost() to
// endHost()), as the host left it.
struct HostState {
    ComPtr<ID3D11InputLayout> layout;
    ComPtr<ID3D11Buffer> vertexBuffer;
    UINT stride = 0, offset = 0;
    ComPtr<ID3D11Buffer> indexBuffer;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11PixelShader> pixelShader;
    ComPtr<ID3D11ShaderResourceView> views[Context::kTextureSlots];
    ComPtr<ID3D11SamplerState> samplers[Context::kSamplerSlots];
    ComPtr<ID3D11Buffer> constants[2][Context::kConstantSlots];
};

struct Core {
    ComPtr<ID3D11Device> device;
    // The immediate context; a device made with shareWith has a deferred one, never
    // executed, since it only makes objects for the device it shares with.
    ComPtr<ID3D11DeviceContext> context;
    std::string error;
    bool outOfMemory = false;
    DeviceDescription description;
    // The device the objects belong to: shaders move between cores of one device.
    const Core* shareRoot = this;
    std::atomic<int> liveObjects = 0;
    // The first failure of a context call since Context::takeError().
    HRESULT firstError = S_OK;
    // Context::blit's shader pair and sampler, made at the first scaled blit.
    struct BlitObjects {
        ComPtr<ID3D11VertexShader> vertex;
        ComPtr<ID3D11PixelShader> pixel;
        ComPtr<ID3D11SamplerState> sampler;
    } blit;
    // A host's device and immediate context (Device(NativeContext)): its targets and
    // fixed-function states are the host's, and what a draw changes goes back at endHost().
    bool borrowed = false;
    bool hostMode = false;
    HostState host;

    uint32_t nextName = 1;
    std::map<uint32_t, TextureEntry> textures;
    // The textures of this device whose frames go out through a copy channel.
    std::vector<uint32_t> channelProducers;
    std::map<uint32_t, ComPtr<ID3D11Buffer>> buffers;
    std::map<uint32_t, ComPtr<ID3D11SamplerState>> samplers;
    // A pixel reader's buffer: a staging texture for each kind of texels a copy can hold
    // (bytes, for rgba8 and bgra8 alike, and floats), each made at its first copy and
    // kept, so that a reader that takes both kinds in turn makes nothing more.
    struct ReaderCopy {
        ComPtr<ID3D11Texture2D> staging[2];
        Format format = Format::rgba8;  // of the copy begun last
        static int kind(Format f) { return f == Format::rgba32f ? 1 : 0; }
        ID3D11Texture2D* last() const { return staging[kind(format)].Get(); }
    };
    std::map<uint32_t, ReaderCopy> readerCopies;
    uint32_t nextLayout = 1;

    // The state objects, by the bytes of their descriptions; the platform keeps at most
    // 4096 of each kind, and the engine uses a few dozen.
    std::map<std::string, ComPtr<ID3D11BlendState>> blendStates;
    std::map<std::string, ComPtr<ID3D11DepthStencilState>> depthStates;
    std::map<std::string, ComPtr<ID3D11RasterizerState>> rasterizerStates;
    std::map<std::string, ComPtr<ID3D11SamplerState>> samplerStates;
    // An input layout exists only against a vertex shader's input signature: one is
    // made at the first draw of each layout with each vertex shader.
    std::map<std::pair<uint32_t, const ShaderObject*>, ComPtr<ID3D11InputLayout>> inputLayouts;

    Bound bound;

    void fail(std::string message, bool memory = false) {
        error = std::move(message);
        outOfMemory = memory;
    }
    void failCall(HRESULT hr) {
        if (firstError == S_OK) firstError = hr;
    }
    uint32_t newName() { return nextName++; }
    void forgetTexture(const Texture* texture, uint32_t name);
    void forgetBuffer(uint32_t name);
    void forgetSampler(uint32_t name);
    void forgetShader(ShaderObject* shader);
    void forgetLayout(const InputLayout* layout, uint32_t name);
};

struct ShaderObject {
    std::shared_ptr<Core> core;
    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ShaderCode code;
    ~ShaderObject();
};

// The render-target view of a texture's mip level, made on first use; null when the
// texture is not a colour target.
ID3D11RenderTargetView* targetView(Core& core, const Texture& texture, int mip);
ID3D11InputLayout* inputLayoutFor(Core& core, uint32_t layout,
                                  const std::vector<VertexElement>& layoutElements,
                                  const ShaderObject& vs);
ID3D11BlendState* blendState(Core& core, const BlendDesc& desc);
ID3D11DepthStencilState* depthState(Core& core, const DepthStencilDesc& desc);
ID3D11RasterizerState* rasterizerState(Core& core, const RasterizerDesc& desc);
ID3D11SamplerState* samplerState(Core& core, const SamplerDesc& desc, HRESULT* hr);

// The producer's side of the copy channels, at each flush: every shareable texture of the
// device that someone has opened is copied out whole and published.
void publishChannels(Core& core);
// A copy channel for a shareable 2-D texture the platform cannot share: its handle, or 0.
uint64_t makeChannel(Core& core, TextureEntry& entry, int width, int height, Format format);

// A staging copy of mip 0 of a 2-D texture (null on failure), and its texels as 4 values
// per texel, rows top-down and tight, converted to bytes or floats.
ComPtr<ID3D11Texture2D> stagingCopy(Core& core, const Texture& texture);
bool readStaging(Core& core, ID3D11Texture2D* staging, Format from, Format to, int width,
                 int height, void* out);

}  // namespace vortelle::gfx::detail
