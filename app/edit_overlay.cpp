// Text bands over the edit window's picture.
#include "edit_overlay.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::app {

namespace {

constexpr const char* kVertexShader = R"(
struct VertexIn {
    float2 position : POSITION;
    float2 uv : TEXCOORD0;
};
struct VertexOut {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
VertexOut VS(VertexIn v) {
    VertexOut o;
    o.position = float4(v.position, 0.0, 1.0);
    o.uv = v.uv;
    return o;
}
)";

constexpr const char* kPixelShader = R"(
Texture2D band;
SamplerState bandSampler;
float4 PS(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    return float4(band.Sample(bandSampler, uv).rgb, 1.0);
}
)";

struct BandVertex {
    float x, y, u, v;
};
constexpr int kVertexCount = 6;

constexpr gfx::VertexElement kLayout[] = {
    {.semantic = "POSITION", .components = 2, .offset = offsetof(BandVertex, x)},
    {.semantic = "TEXCOORD", .components = 2, .offset = offsetof(BandVertex, u)},
};

// Text pixels map one to one onto window pixels.
constexpr gfx::SamplerDesc kSampler = {.filter = gfx::Filter::point,
                                       .addressU = gfx::Address::clamp,
                                       .addressV = gfx::Address::clamp,
                                       .addressW = gfx::Address::clamp,
                                       .maxAnisotropy = 1};

}  // namespace

namespace {

// A band shows at most this many lines, so that it never hides the whole
// picture; the last one then says how many more there are.
constexpr size_t kMostLines = 12;

// `text` broken at spaces into lines of at most `width` pixels; a word longer
// than that is cut by the font's fitting.
std::vector<std::string> wrapped(const std::string& text, const Font& font, float pixels,
                                 int width) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && font.width(longer, pixels) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        start = end + 1;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

RgbImage renderBand(const TextBand& band, const Font* font, int width, float pixels) {
    const int lineHeight = int(pixels * 1.25f + 0.5f);
    const int margin = std::max(2, lineHeight / 4);
    const int textWidth = std::max(width - 2 * margin, 1);
    std::vector<std::string> lines;
    for (const std::string& text : band.lines) {
        if (!font) {
            lines.push_back(text);
            continue;
        }
        for (std::string& line : wrapped(text, *font, pixels, textWidth)) lines.push_back(line);
    }
    if (lines.size() > kMostLines) {
        const size_t more = lines.size() - (kMostLines - 1);
        lines.resize(kMostLines - 1);
        lines.push_back("(" + std::to_string(more) + " more lines)");
    }
    const int height = int(lines.size()) * lineHeight + 2 * margin;
    RgbImage image(std::max(width, 1), std::max(height, 1), band.background);
    if (!font) return image;
    int y = margin;
    for (const std::string& line : lines) {
        font->draw(image, margin, y, font->fitted(line, pixels, textWidth), pixels, band.ink);
        y += lineHeight;
    }
    return image;
}

bool OverlayDrawer::open(const HdxGlDevice& window) {
    close();
    static const shader_compiler::CompiledShader vertex = shader_compiler::compile(
        {.source = kVertexShader, .entry = "VS", .profile = "vs_4_0_level_9_1"});
    static const shader_compiler::CompiledShader pixel = shader_compiler::compile(
        {.source = kPixelShader, .entry = "PS", .profile = "ps_4_0_level_9_1"});
    if (!vertex.ok || !pixel.ok) return false;
    device_ =
        std::make_unique<gfx::Device>(gfx::NativeContext{window.eglDisplay, window.eglContext});
    if (!device_->valid()) {
        device_.reset();
        return false;
    }
    gfx::HostScope scope(device_->context());
    sampler_ = device_->makeSampler(kSampler);
    vertices_ = device_->makeBuffer({.size = kVertexCount * sizeof(BandVertex)});
    layout_ = device_->makeInputLayout({.elements = kLayout});
    vertexShader_ = device_->makeVertexShader(vertex.code);
    pixelShader_ = device_->makePixelShader(pixel.code);
    return sampler_ && vertices_ && layout_ && vertexShader_ && pixelShader_;
}

void OverlayDrawer::draw(const RgbImage& image, int x, int y, int windowWidth, int windowHeight) {
    if (!device_ || image.width <= 0 || image.height <= 0) return;
    gfx::Context& context = device_->context();
    gfx::HostScope scope(context);
    // One texture per band: reused while its size stays, remade when it changes.
    gfx::Texture* texture = nullptr;
    for (gfx::Texture& t : textures_) {
        if (t.width() == image.width && t.height() == image.height) texture = &t;
    }
    if (!texture) {
        textures_.push_back(
            device_->makeTexture({.width = image.width, .height = image.height, .dynamic = true}));
        texture = &textures_.back();
        if (textures_.size() > 4) textures_.erase(textures_.begin());
        texture = &textures_.back();
    }
    if (!texture->valid()) return;
    const gfx::MappedTexture mapped = context.mapTexture(*texture);
    if (!mapped.data) return;
    auto* rows = static_cast<std::uint8_t*>(mapped.data);
    for (int row = 0; row < image.height; ++row) {
        std::uint8_t* out = rows + size_t(row) * mapped.rowPitch;
        const std::uint8_t* in = image.rgb.data() + size_t(row) * size_t(image.width) * 3;
        for (int col = 0; col < image.width; ++col) {
            out[col * 4 + 0] = in[col * 3 + 0];
            out[col * 4 + 1] = in[col * 3 + 1];
            out[col * 4 + 2] = in[col * 3 + 2];
            out[col * 4 + 3] = 255;
        }
    }
    context.unmapTexture(*texture);

    // Clip space of the window: y = -1 is its top row (see play_window.h).
    const float left = -1.0f + 2.0f * float(x) / float(windowWidth);
    const float right = -1.0f + 2.0f * float(x + image.width) / float(windowWidth);
    const float top = -1.0f + 2.0f * float(y) / float(windowHeight);
    const float bottom = -1.0f + 2.0f * float(y + image.height) / float(windowHeight);
    const BandVertex corners[kVertexCount] = {
        {left, top, 0, 0},     {right, top, 1, 0},   {right, bottom, 1, 1},
        {right, bottom, 1, 1}, {left, bottom, 0, 1}, {left, top, 0, 0},
    };
    auto* out = static_cast<BandVertex*>(context.map(vertices_));
    if (!out) return;
    std::memcpy(out, corners, sizeof corners);
    context.unmap(vertices_);
    context.setPixelShader(&pixelShader_);
    context.setTexture(0, texture);
    context.setSampler(0, &sampler_);
    context.setVertexBuffer(&vertices_, sizeof(BandVertex));
    context.setInputLayout(&layout_);
    context.setVertexShader(&vertexShader_);
    context.draw(gfx::Primitive::triangleList, kVertexCount);
}

void OverlayDrawer::close() {
    if (!device_) return;
    {
        gfx::HostScope scope(device_->context());
        device_->context().clearState();
        textures_.clear();
        pixelShader_.reset();
        vertexShader_.reset();
        layout_.reset();
        vertices_.reset();
        sampler_.reset();
    }
    device_.reset();
}

}  // namespace vortelle::app
