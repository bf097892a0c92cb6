// The copy channel: how a shareable texture reaches another device where the platform
// gives no share handle (Wine: GetSharedHandle and OpenSharedResource are E_NOTIMPL). The
// producer's flush copies the finished frame into a staging texture on its own immediate
// context, maps it and puts the rows into the channel's triple buffer; the opener's
// refreshShared takes the newest frame out and writes it into a dynamic texture of its own
// device (map-discard). No thread touches the other's context, and the frame lock is the
// one atomic of the triple buffer.
//
// The producer maps the copy it has just made, waiting for the frame to finish, as the GL
// form's flush finishes a shared frame: the opener then has the frame flush() ended, the
// last one included when the producer stops.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gfx/d3d11/d3d11_internal.h"

namespace vortelle::gfx::detail {

namespace {

// "VC" in the top 16 bits; the platform's own share handles fit in 32.
constexpr uint64_t kChannelTag = 0x5643'0000'0000'0000ull;
constexpr uint64_t kTagMask = 0xffff'0000'0000'0000ull;

struct Registry {
    std::mutex mutex;
    std::map<uint64_t, std::weak_ptr<CopyChannel>> channels;
    uint64_t next = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

bool isChannelHandle(uint64_t handle) { return (handle & kTagMask) == kChannelTag; }

uint64_t registerChannel(const std::shared_ptr<CopyChannel>& channel) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const uint64_t handle = kChannelTag | ++r.next;
    r.channels[handle] = channel;
    return handle;
}

std::shared_ptr<CopyChannel> findChannel(uint64_t handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.channels.find(handle);
    return it == r.channels.end() ? nullptr : it->second.lock();
}

void unregisterChannel(uint64_t handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.channels.erase(handle);
}

uint64_t makeChannel(Core& core, TextureEntry& entry, int width, int height, Format format) {
    if (isCompressed(format) || format == Format::depth24Stencil8) return 0;
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = UINT(width), d.Height = UINT(height);
    d.MipLevels = 1, d.ArraySize = 1;
    d.Format = d3dFormat(format).format;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_STAGING;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    if (FAILED(core.device->CreateTexture2D(&d, nullptr, &entry.channelStaging))) return 0;
    entry.channel = std::make_shared<CopyChannel>(width, height, format);
    entry.channelHandle = registerChannel(entry.channel);
    return entry.channelHandle;
}

void publishChannels(Core& core) {
    for (uint32_t name : core.channelProducers) {
        auto it = core.textures.find(name);
        if (it == core.textures.end()) continue;
        // Published whether or not anyone has opened it yet, so that an opener always
        // starts from the newest frame flushed.
        TextureEntry& entry = it->second;
        core.context->CopySubresourceRegion(entry.channelStaging.Get(), 0, 0, 0, 0,
                                            entry.resource.Get(), 0, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        const HRESULT hr =
            core.context->Map(entry.channelStaging.Get(), 0, D3D11_MAP_READ, 0, &mapped);
        if (FAILED(hr)) {
            core.failCall(hr);
            continue;
        }
        CopyChannel& channel = *entry.channel;
        const uint32_t row = channel.rowBytes();
        uint8_t* out = channel.frames().writeSlot();
        const auto* in = static_cast<const uint8_t*>(mapped.pData);
        if (mapped.RowPitch == row) {
            std::memcpy(out, in, size_t(row) * size_t(channel.height()));
        } else {
            for (int y = 0; y < channel.height(); ++y) {
                std::memcpy(out + size_t(y) * row, in + size_t(y) * mapped.RowPitch, row);
            }
        }
        core.context->Unmap(entry.channelStaging.Get(), 0);
        channel.frames().publish();
    }
}

}  // namespace vortelle::gfx::detail
