// The conversion pass's shaders and its one draw.
#include "frame_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::app {

namespace {

// One quad over the target; uv (0, 0) is the top-left texel, memory row 0.
constexpr const char* kVertexShader = R"(
struct VertexOut {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
VertexOut VS(float2 position : POSITION) {
    VertexOut o;
    o.position = float4(position, 0.0, 1.0);
    o.uv = float2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    return o;
}
)";

// Texels are fetched at their centres with a nearest sampler, so each fetch
// is one texel of the surface, whichever device layer runs it. Clamping and
// rounding are decided on the bits of the floats: a shader compiler may treat
// NaN in comparisons as it likes, or fuse a multiply into what follows it,
// and neither may change a byte.
constexpr const char* kPixelShader = R"(
Texture2D surface;
SamplerState nearest;
cbuffer Layout {
    float4 sizes;  // surface width and height; target width and height in texels
    float4 luma;   // Y = dot(rgb, luma.xyz) + luma.w, in code values
    float4 blue;   // Cb, the same way
    float4 red;    // Cr
};

float3 texelAt(int x, int y) {
    return surface.SampleLevel(nearest, (float2(x, y) + 0.5) / sizes.xy, 0).rgb;
}

// 0 for NaN, -0 and anything below 0; at most 1.
float unitValue(float v) {
    return asuint(v) > 0x7f800000u ? 0.0 : min(v, 1.0);
}

float3 unitTexelAt(int x, int y) {
    float3 c = texelAt(x, y);
    return float3(unitValue(c.r), unitValue(c.g), unitValue(c.b));
}

// lround(v * 255) with the product rounded to a float first, 0 for NaN and
// below, 255 from 1 on: halves go up, taken from the product's own bits.
float byteOf(float v) {
    uint bits = asuint(v);
    if (bits > 0x7f800000u || bits == 0u) return 0.0;
    if (bits >= 0x3f800000u) return 255.0;
    uint product = asuint(v * 255.0);
    int exponent = int(product >> 23) - 127;
    if (exponent < -1) return 0.0;
    uint mantissa = (product & 0x7fffffu) | 0x800000u;
    return float((mantissa + (1u << uint(22 - exponent))) >> uint(23 - exponent));
}

int2 texelOf(float2 uv) {
    return int2(uv * sizes.zw);
}

// Three bytes to a float: an integer below 2^24 is exact in one.
float bytes3(float a, float b, float c) {
    return a + 256.0 * b + 65536.0 * c;
}

float rgbOf(int x, int y) {
    float3 c = texelAt(x, y);
    return bytes3(byteOf(c.r), byteOf(c.g), byteOf(c.b));
}

// R, G, B of the four pixels from (4 t.x, t.y), a float each.
float4 toRgb8(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 t = texelOf(uv);
    int x = 4 * t.x;
    return float4(rgbOf(x, t.y), rgbOf(x + 1, t.y), rgbOf(x + 2, t.y), rgbOf(x + 3, t.y));
}

// The Y and chroma bytes of the 4 x 2 pixels from (4 t.x, 2 t.y): each pixel
// of the two blocks is fetched once and serves both planes, and one texel
// holds the twelve bytes. Columns past the picture's edge (a width that is
// not a multiple of four) are clamped and their bytes never read.
float4 toYuv420(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 t = texelOf(uv);
    int x = 4 * t.x;
    int y = 2 * t.y;
    int above = max(y - 1, 0);
    int below = min(y + 2, int(sizes.y) - 1);
    float3 top[4];
    float3 bottom[4];
    float3 filtered[4];  // each column's rows weighted 1, 3, 3, 1
    [unroll] for (int i = 0; i < 4; ++i) {
        top[i] = unitTexelAt(x + i, y);
        bottom[i] = unitTexelAt(x + i, y + 1);
        filtered[i] = unitTexelAt(x + i, above) + 3.0 * (top[i] + bottom[i]) +
                      unitTexelAt(x + i, below);
    }
    float yt[4];
    float yb[4];
    [unroll] for (int j = 0; j < 4; ++j) {
        yt[j] = floor(dot(top[j], luma.xyz) + luma.w + 0.5);
        yb[j] = floor(dot(bottom[j], luma.xyz) + luma.w + 0.5);
    }
    float3 left = (filtered[0] + filtered[1]) / 16.0;
    float3 right = (filtered[2] + filtered[3]) / 16.0;
    float2 c0 = floor(float2(dot(left, blue.xyz) + blue.w, dot(left, red.xyz) + red.w) + 0.5);
    float2 c1 = floor(float2(dot(right, blue.xyz) + blue.w, dot(right, red.xyz) + red.w) + 0.5);
    return float4(bytes3(yt[0], yt[1], yt[2]), bytes3(yt[3], yb[0], yb[1]),
                  bytes3(yb[2], yb[3], c0.x), bytes3(c0.y, c1.x, c1.y));
}
)";

struct ConversionShaders {
    shader_compiler::CompiledShader vertex;
    shader_compiler::CompiledShader rgb8;
    shader_compiler::CompiledShader yuv420;
};

// Compiled once per process: the code does not depend on the device.
const ConversionShaders& conversionShaders() {
    static const ConversionShaders shaders = {
        shader_compiler::compile({.source = kVertexShader, .entry = "VS", .profile = "vs_4_0"}),
        shader_compiler::compile({.source = kPixelShader, .entry = "toRgb8", .profile = "ps_4_0"}),
        shader_compiler::compile(
            {.source = kPixelShader, .entry = "toYuv420", .profile = "ps_4_0"}),
    };
    return shaders;
}

constexpr float kCorners[] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f};
constexpr gfx::VertexElement kLayout[] = {{.semantic = "POSITION", .components = 2}};

// The constants, as float4 rows in the order of the cbuffer.
struct Constants {
    float sizes[4];
    float luma[4];
    float blue[4];
    float red[4];
};

Constants constantsFor(int width, int height, int targetWidth, int targetHeight) {
    const YuvCoding& c = kVideoYuv;
    const double kg = 1.0 - c.kr - c.kb;
    // Cb = (B - Y') / (2 (1 - kb)), Cr = (R - Y') / (2 (1 - kr)), Y' = kr R + kg G + kb B.
    const double cb = c.chromaSpan / (2.0 * (1.0 - c.kb));
    const double cr = c.chromaSpan / (2.0 * (1.0 - c.kr));
    const auto f = [](double v) { return static_cast<float>(v); };
    return {
        .sizes = {f(width), f(height), f(targetWidth), f(targetHeight)},
        .luma = {f(c.lumaSpan * c.kr), f(c.lumaSpan * kg), f(c.lumaSpan * c.kb), f(c.black)},
        .blue = {f(-cb * c.kr), f(-cb * kg), f(cb * (1.0 - c.kb)), f(c.chromaZero)},
        .red = {f(cr * (1.0 - c.kr)), f(-cr * kg), f(-cr * c.kb), f(c.chromaZero)},
    };
}

// Both targets are a texel for each four pixels across.
int targetWidthFor(int width) { return (width + 3) / 4; }

// The three bytes of a float the pass made.
void bytesOf(float packed, std::uint8_t* b) {
    const auto v = static_cast<std::uint32_t>(packed);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
    b[2] = static_cast<std::uint8_t>(v >> 16);
}

}  // namespace

std::size_t yuv420FrameBytes(int width, int height) {
    return static_cast<std::size_t>(targetWidthFor(width)) * static_cast<std::size_t>(height / 2) *
           16;
}

void unpackRgb8(const std::uint8_t* frame, int width, int height, std::uint8_t* rgb) {
    const int texels = targetWidthFor(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = frame + static_cast<std::size_t>(y) * texels * 16;
        std::uint8_t* out = rgb + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            float packed;
            std::memcpy(&packed, row + static_cast<std::size_t>(x) * 4, sizeof packed);
            bytesOf(packed, out + 3 * x);
        }
    }
}

void unpackYuv420(const std::uint8_t* frame, int width, int height, const YuvPlanes& planes) {
    const int texels = targetWidthFor(width);
    for (int ty = 0; ty < height / 2; ++ty) {
        std::uint8_t* top = planes.y + static_cast<std::ptrdiff_t>(2 * ty) * planes.yPitch;
        std::uint8_t* bottom = top + planes.yPitch;
        const std::ptrdiff_t chromaRow = static_cast<std::ptrdiff_t>(ty) * planes.chromaPitch;
        for (int tx = 0; tx < texels; ++tx) {
            float packed[4];
            std::memcpy(packed, frame + (static_cast<std::size_t>(ty) * texels + tx) * 16,
                        sizeof packed);
            std::uint8_t b[12];
            for (int i = 0; i < 4; ++i) bytesOf(packed[i], b + 3 * i);
            const int x = 4 * tx;
            // Two blocks, or one at a width that is not a multiple of four.
            const int columns = std::min(4, width - x);
            for (int i = 0; i < columns; ++i) {
                top[x + i] = b[i];
                bottom[x + i] = b[4 + i];
            }
            for (int block = 0; block < columns / 2; ++block) {
                const std::ptrdiff_t at = chromaRow + (2 * tx + block) * planes.chromaStep;
                planes.cb[at] = b[8 + 2 * block];
                planes.cr[at] = b[9 + 2 * block];
            }
        }
    }
}

bool FrameConversion::failed(std::string why) {
    error_ = std::move(why);
    reset();
    return false;
}

bool FrameConversion::make(gfx::Device& device, int width, int height, FrameLayout layout) {
    reset();
    error_.clear();
    layout_ = layout;
    if (width <= 0 || height <= 0 ||
        (layout == FrameLayout::yuv420 && (width % 2 != 0 || height % 2 != 0))) {
        return failed("the colour conversion needs a size (even for video)");
    }
    const ConversionShaders& shaders = conversionShaders();
    const shader_compiler::CompiledShader& pixel =
        layout == FrameLayout::rgb8 ? shaders.rgb8 : shaders.yuv420;
    for (const shader_compiler::CompiledShader* shader : {&shaders.vertex, &pixel}) {
        if (!shader->ok) return failed("cannot compile the colour conversion: " + shader->errors);
    }
    // Four pixels a texel across; 4 x 2 for 4:2:0.
    const int targetWidth = (width + 3) / 4;
    const int targetHeight = layout == FrameLayout::rgb8 ? height : height / 2;
    frameBytes_ =
        static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight) * 16;

    // Written where the reflection puts each row, whatever layout the compiler
    // chose for the shader's own use of them.
    const shader_compiler::Reflection& reflection = pixel.reflection;
    if (reflection.constantBuffers.size() != 1) {
        return failed("the colour conversion's constants are not where they belong");
    }
    std::vector<unsigned char> bytes(reflection.constantBuffers[0].size);
    const Constants values = constantsFor(width, height, targetWidth, targetHeight);
    const std::pair<const char*, const float*> rows[] = {
        {"sizes", values.sizes}, {"luma", values.luma}, {"blue", values.blue}, {"red", values.red}};
    for (const auto& [name, row] : rows) {
        const shader_compiler::Variable* v = reflection.findVariable(name);
        if (v == nullptr || !v->used) continue;
        if (v->offset + 4 * sizeof(float) > bytes.size()) {
            return failed("the colour conversion's constants are not where they belong");
        }
        std::memcpy(bytes.data() + v->offset, row, 4 * sizeof(float));
    }

    vertexShader_ = device.makeVertexShader(shaders.vertex.code);
    pixelShader_ = device.makePixelShader(pixel.code);
    inputLayout_ = device.makeInputLayout({.elements = kLayout});
    corners_ = device.makeBuffer(
        {.usage = gfx::Usage::immutable, .size = sizeof kCorners, .data = kCorners});
    constants_ = device.makeBuffer({.type = gfx::BufferType::constant,
                                    .usage = gfx::Usage::immutable,
                                    .size = bytes.size(),
                                    .data = bytes.data()});
    nearest_ = device.makeSampler({.filter = gfx::Filter::point,
                                   .addressU = gfx::Address::clamp,
                                   .addressV = gfx::Address::clamp,
                                   .addressW = gfx::Address::clamp,
                                   .maxAnisotropy = 1});
    target_ = device.makeTexture({.width = targetWidth,
                                  .height = targetHeight,
                                  .format = gfx::Format::rgba32f,
                                  .renderTarget = true});
    if (!vertexShader_ || !pixelShader_ || !inputLayout_ || !corners_ || !constants_ || !nearest_ ||
        !target_) {
        return failed("cannot make the colour conversion: " + device.error());
    }
    return true;
}

void FrameConversion::draw(gfx::Context& context, const gfx::Texture& surface) {
    context.setRenderTarget(&target_);
    context.setBlend({});
    context.setDepthStencil({.depthEnable = false, .depthWrite = false});
    context.setRasterizer({.cull = gfx::Cull::none});
    context.setInputLayout(&inputLayout_);
    context.setVertexBuffer(&corners_, 2 * sizeof(float));
    context.setVertexShader(&vertexShader_);
    context.setPixelShader(&pixelShader_);
    context.setConstantBuffer(gfx::ShaderStage::pixel, 0, &constants_);
    context.setTexture(0, &surface);
    context.setSampler(0, &nearest_);
    context.draw(gfx::Primitive::triangleStrip, 4);
    // The surface is drawn into again next frame.
    context.setTexture(0, nullptr);
}

void FrameConversion::reset() {
    target_.reset();
    nearest_.reset();
    constants_.reset();
    corners_.reset();
    inputLayout_.reset();
    pixelShader_.reset();
    vertexShader_.reset();
    frameBytes_ = 0;
}

}  // namespace vortelle::app
