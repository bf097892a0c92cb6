// The parts of the object handles that are the same on both device forms: a handle is
// moved by its move assignment and released by reset() when it goes, a sampler and an
// input layout move their name and device over (the layout also the context's binding),
// and a shader handle is a shared owner of its object. What a form keeps in a texture or
// a buffer, and what releasing any object means, are each form's own (device.cpp).
#ifdef VORTELLE_GFX_D3D11
#include "platform/gfx/d3d11/d3d11_internal.h"
#else
#include "platform/gfx/gfx_internal.h"
#endif

namespace vortelle::gfx {

Texture::Texture(Texture&& other) noexcept { *this = std::move(other); }
Texture::~Texture() { reset(); }

// What both forms keep in a texture, moved over, and the context's target bindings
// pointed at the new owner; each form's move assignment adds its own members.
void Texture::moveCommonFrom(Texture& other) {
    core_ = std::move(other.core_);
    name_ = std::exchange(other.name_, 0);
    type_ = other.type_;
    width_ = other.width_, height_ = other.height_, depth_ = other.depth_;
    mipLevels_ = other.mipLevels_;
    format_ = other.format_;
    renderTarget_ = other.renderTarget_;
    dynamic_ = other.dynamic_;
    shared_ = std::exchange(other.shared_, {});
    shareKind_ = std::exchange(other.shareKind_, ShareKind::none);
    staging_ = std::move(other.staging_);
    if (core_) {
        if (core_->bound.color == &other) core_->bound.color = this;
        if (core_->bound.depthTarget == &other) core_->bound.depthTarget = this;
    }
}

Buffer::Buffer(Buffer&& other) noexcept { *this = std::move(other); }
Buffer::~Buffer() { reset(); }

Sampler::Sampler(Sampler&& other) noexcept { *this = std::move(other); }
Sampler& Sampler::operator=(Sampler&& other) noexcept {
    if (this == &other) return *this;
    reset();
    core_ = std::move(other.core_);
    name_ = std::exchange(other.name_, 0);
    desc_ = other.desc_;
    return *this;
}
Sampler::~Sampler() { reset(); }

InputLayout::InputLayout(InputLayout&& other) noexcept { *this = std::move(other); }
InputLayout& InputLayout::operator=(InputLayout&& other) noexcept {
    if (this == &other) return *this;
    reset();
    core_ = std::move(other.core_);
    vao_ = std::exchange(other.vao_, 0);
    elements_ = std::move(other.elements_);
    semantics_ = std::move(other.semantics_);
    for (size_t i = 0; i < elements_.size(); ++i) elements_[i].semantic = semantics_[i].c_str();
    if (core_ && core_->bound.layout == &other) core_->bound.layout = this;
    return *this;
}
InputLayout::~InputLayout() { reset(); }

ShaderStage ShaderBase::stage() const {
    return object_ ? object_->code.stage : ShaderStage::vertex;
}
void ShaderBase::reset() { object_.reset(); }

}  // namespace vortelle::gfx
