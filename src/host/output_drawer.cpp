// Opening and drawing the output surface in the host's context.
#include "host/output_drawer.h"

#include <cstddef>
#include <cstring>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

namespace {

// The host's vertices are already in clip space, so the vertex stage only
// passes them on; the pixel stage samples the surface at the rectangle's
// texture coordinates. The colour is carried but not used.
constexpr const char* kVertexShader = R"(
struct VertexIn {
    float3 position : POSITION;
    float4 color : COLOR;
    float2 uv : TEXCOORD0;
};
struct VertexOut {
    float4 position : SV_Position;
    float4 color : COLOR;
    float2 uv : TEXCOORD0;
};
VertexOut VS(VertexIn v) {
    VertexOut o;
    o.position = float4(v.position, 1.0);
    o.color = v.color;
    o.uv = v.uv;
    return o;
}
)";

constexpr const char* kPixelShader = R"(
Texture2D texInput;
SamplerState SampleType;
float4 PS(float4 position : SV_Position, float4 color : COLOR, float2 uv : TEXCOORD0) : SV_TARGET {
    return texInput.Sample(SampleType, uv);
}
)";

struct DrawerShaders {
    shader_compiler::CompiledShader vertex;
    shader_compiler::CompiledShader pixel;
};

// Compiled once per process: the code does not depend on the device.
const DrawerShaders& drawerShaders() {
    // Built on the first call and kept, results included: a failed compilation is not retried, so
    // every later open() in the process returns false too.
    static const DrawerShaders shaders = {
        shader_compiler::compile(
            {.source = kVertexShader, .entry = "VS", .profile = "vs_4_0_level_9_1"}),
        shader_compiler::compile(
            {.source = kPixelShader, .entry = "PS", .profile = "ps_4_0_level_9_1"}),
    };
    return shaders;
}

// The rectangle's sampler: linear, clamped, every level.
constexpr gfx::SamplerDesc kSampler = {.filter = gfx::Filter::linear,
                                       .addressU = gfx::Address::clamp,
                                       .addressV = gfx::Address::clamp,
                                       .addressW = gfx::Address::clamp,
                                       .maxAnisotropy = 1};

constexpr gfx::VertexElement kLayout[] = {
    {.semantic = "POSITION", .components = 3, .offset = offsetof(HdxOutputVertex, x)},
    {.semantic = "COLOR", .components = 4, .offset = offsetof(HdxOutputVertex, r)},
    {.semantic = "TEXCOORD", .components = 2, .offset = offsetof(HdxOutputVertex, u)},
};

// Reads a float at a byte offset, not an element index. The copy through memcpy avoids aliasing
// and alignment trouble.
float floatAt(const HdxHostVertex* vertices, int offset) {
    float value = 0.0f;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(vertices) + offset, sizeof value);
    return value;
}

}  // namespace

bool OutputDrawer::open(HostDevice* host, gfx::SharedHandle surface) {
    if (!host) {
        close();
        return false;
    }
    return open(gfx::NativeContext{host->eglDisplay, host->eglContext}, surface);
}

bool OutputDrawer::open(const gfx::NativeContext& host, gfx::SharedHandle surface) {
    close();
    const DrawerShaders& shaders = drawerShaders();
    // Checked before a device exists, so this return leaves nothing to release.
    if (!shaders.vertex.ok || !shaders.pixel.ok) return false;
    device_ = std::make_unique<gfx::Device>(host);
    if (!device_->valid()) {
        // Dropped directly, because close() would enter a scope on the context of a device that is
        // not valid.
        device_.reset();
        return false;
    }
    {
        gfx::HostScope scope(device_->context());
        sampler_ = device_->makeSampler(kSampler);
        vertices_ = device_->makeBuffer({.size = kVertexCount * sizeof(HdxOutputVertex)});
        layout_ = device_->makeInputLayout({.elements = kLayout});
        vertexShader_ = device_->makeVertexShader(shaders.vertex.code);
        pixelShader_ = device_->makePixelShader(shaders.pixel.code);
        // The surface is opened last and only when all else was made. A valid surface_ therefore
        // implies a complete drawer, which is what isOpen() relies on.
        if (sampler_ && vertices_ && layout_ && vertexShader_ && pixelShader_) {
            surface_ = device_->openSharedTexture(surface);
        }
    }
    if (!surface_) {
        close();
        return false;
    }
    return true;
}

bool OutputDrawer::draw(const HdxHostVertex* vertices) {
    if (!isOpen() || !vertices) return false;
    const float x = floatAt(vertices, kFirstCornerX);
    const float y = floatAt(vertices, kFirstCornerY);
    // Width and height are signed. Corners (-1, 1) and (1, -1) give w = 2 and h = -2, so x + w and
    // y + h land on the second corner again, and texture coordinate (0, 0) stays at the first.
    const float w = floatAt(vertices, kSecondCornerX) - x;
    const float h = floatAt(vertices, kSecondCornerY) - y;

    gfx::Context& context = device_->context();
    // Entered before the first state change and left on every return below, so all the bindings
    // made here fall inside it.
    gfx::HostScope scope(context);
    // Between EGL displays the surface is a copy, taken in at each draw.
    device_->refreshShared(surface_);
    context.setPixelShader(&pixelShader_);
    context.setTexture(0, &surface_);
    for (int slot = 0; slot < 4; ++slot) context.setSampler(slot, &sampler_);
    // Two triangles whose texture coordinates span the whole surface; hosts
    // mostly give the same rectangle frame after frame, uploaded only once.
    const HdxOutputVertex corners[kVertexCount] = {
        {x + w, y, 0, 1, 1, 1, 1, 1, 0}, {x + w, y + h, 0, 1, 1, 1, 1, 1, 1},
        {x, y + h, 0, 1, 1, 1, 1, 0, 1}, {x, y + h, 0, 1, 1, 1, 1, 0, 1},
        {x, y, 0, 1, 1, 1, 1, 0, 0},     {x + w, y, 0, 1, 1, 1, 1, 1, 0},
    };
    // The flag covers a new buffer, which holds no corners yet. The comparison is bytewise, so 0.0
    // against -0.0 merely costs another upload.
    if (!uploaded_ || std::memcmp(corners, uploadedCorners_, sizeof corners) != 0) {
        auto* out = static_cast<HdxOutputVertex*>(context.map(vertices_));
        if (!out) return true;
        std::memcpy(out, corners, sizeof corners);
        context.unmap(vertices_);
        // Recorded only after the upload; when the map fails, the old record stays and the next
        // draw with new corners tries again.
        std::memcpy(uploadedCorners_, corners, sizeof corners);
        uploaded_ = true;
    }
    context.setVertexBuffer(&vertices_, sizeof(HdxOutputVertex));
    context.setInputLayout(&layout_);
    context.setVertexShader(&vertexShader_);
    context.draw(gfx::Primitive::triangleList, kVertexCount);
    return true;
}

void OutputDrawer::close() {
    if (!device_) return;
    {
        gfx::HostScope scope(device_->context());
        // draw() gave the context pointers to these members, so its state is cleared before they
        // are released.
        device_->context().clearState();
        surface_.reset();
        pixelShader_.reset();
        vertexShader_.reset();
        layout_.reset();
        vertices_.reset();
        // The next open() makes a fresh buffer, so even an unchanged rectangle must be uploaded
        // again.
        uploaded_ = false;
        sampler_.reset();
        // Counted after the resets and before the device goes, so anything above zero is an object
        // that outlived them.
        liveObjectsAtClose_ = device_->liveObjectCount();
    }
    // Outside the block, because the scope works on the device's context and must end first.
    device_.reset();
}

}  // namespace vortelle
