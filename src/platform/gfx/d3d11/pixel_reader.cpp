// The pixel reader on Direct3D 11: two buffers take turns. beginRead() queues the copy of
// the texture into the free one's staging texture of that format and returns; finishRead()
// maps the oldest, which waits only while the GPU has not reached that copy yet. The texels are
// converted to the reader's format on the CPU while they are taken out of the mapped rows.
#include <cstring>

#include "platform/gfx/d3d11/d3d11_internal.h"

namespace vortelle::gfx {

using detail::ComPtr;
using detail::Core;

PixelReader::PixelReader(PixelReader&& other) noexcept { *this = std::move(other); }

PixelReader& PixelReader::operator=(PixelReader&& other) noexcept {
    if (this == &other) return *this;
    reset();
    core_ = std::move(other.core_);
    for (int i = 0; i < kBuffers; ++i) buffers_[i] = std::exchange(other.buffers_[i], 0);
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
    if (core_ && buffers_[0]) {
        for (uint32_t name : buffers_) core_->readerCopies.erase(name);
        core_->liveObjects -= kBuffers;
    }
    for (uint32_t& name : buffers_) name = 0;
    pending_ = 0;
    oldest_ = 0;
    core_.reset();
}

PixelReader Device::makePixelReader(const PixelReaderDesc& desc) {
    PixelReader r;
    if (!valid()) return r;
    if (desc.width <= 0 || desc.height <= 0 ||
        (desc.format != Format::rgba8 && desc.format != Format::rgba32f)) {
        core_->fail("a pixel reader needs a size and the format rgba8 or rgba32f");
        return r;
    }
    // The staging textures are made at the first copy, in the format of what is copied.
    for (uint32_t& name : r.buffers_) {
        name = core_->newName();
        core_->readerCopies[name] = {};
    }
    core_->liveObjects += PixelReader::kBuffers;
    r.core_ = core_;
    r.width_ = desc.width;
    r.height_ = desc.height;
    r.format_ = desc.format;
    r.frameBytes_ =
        size_t(desc.width) * size_t(desc.height) * (desc.format == Format::rgba8 ? 4 : 16);
    return r;
}

bool Context::beginRead(PixelReader& reader, const Texture& texture) {
    Core& c = *core_;
    if (!reader.valid() || reader.core_.get() != core_ ||
        reader.pending_ == PixelReader::kBuffers || !texture.valid() ||
        texture.type() != TextureType::texture2d || isCompressed(texture.format()) ||
        texture.format() == Format::depth24Stencil8 || texture.width() != reader.width_ ||
        texture.height() != reader.height_) {
        return false;
    }
    auto source = c.textures.find(texture.glName());
    if (source == c.textures.end()) return false;
    const int slot = (reader.oldest_ + reader.pending_) % PixelReader::kBuffers;
    Core::ReaderCopy& copy = c.readerCopies[reader.buffers_[slot]];
    ComPtr<ID3D11Texture2D>& staging = copy.staging[Core::ReaderCopy::kind(texture.format())];
    if (!staging) {
        D3D11_TEXTURE2D_DESC d = {};
        d.Width = UINT(reader.width_), d.Height = UINT(reader.height_);
        d.MipLevels = 1, d.ArraySize = 1;
        d.Format = detail::d3dFormat(texture.format()).format;
        d.SampleDesc.Count = 1;
        d.Usage = D3D11_USAGE_STAGING;
        d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        const HRESULT hr = c.device->CreateTexture2D(&d, nullptr, &staging);
        if (FAILED(hr)) {
            c.failCall(hr);
            return false;
        }
    }
    copy.format = texture.format();
    c.context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, source->second.resource.Get(), 0,
                                     nullptr);
    // Without a flush the copy might wait for the next frame's work to be sent.
    c.context->Flush();
    ++reader.pending_;
    return true;
}

bool Context::finishRead(PixelReader& reader, std::vector<uint8_t>& pixels) {
    if (!reader.valid() || reader.core_.get() != core_ || reader.pending_ == 0) return false;
    const int slot = reader.oldest_;
    reader.oldest_ = (reader.oldest_ + 1) % PixelReader::kBuffers;
    --reader.pending_;
    Core::ReaderCopy& copy = core_->readerCopies[reader.buffers_[slot]];
    if (!copy.last()) return false;
    pixels.resize(reader.frameBytes_);
    return detail::readStaging(*core_, copy.last(), copy.format, reader.format_, reader.width_,
                               reader.height_, pixels.data());
}

}  // namespace vortelle::gfx
