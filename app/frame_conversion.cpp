// The conversion pass's shaders and its one draw.
#include "frame_conversion.h"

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

float4 toRgba8(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 t = texelOf(uv);
    float3 c = texelAt(t.x, t.y);
    return float4(byteOf(c.r), byteOf(c.g), byteOf(c.b), 255.0) / 255.0;
}

float lumaAt(int x, int y) {
    return floor(dot(unitTexelAt(x, y), luma.xyz) + luma.w + 0.5);
}

// Cb and Cr of the 2 x 2 block whose top-left pixel is (2 cx, 2 cy).
float2 chromaAt(int cx, int cy) {
    int last = int(sizes.y) - 1;
    int x = 2 * cx;
    int y = 2 * cy;
    float3 sum = unitTexelAt(x, max(y - 1, 0)) + unitTexelAt(x + 1, max(y - 1, 0));
    sum += 3.0 * (unitTexelAt(x, y) + unitTexelAt(x + 1, y));
    sum += 3.0 * (unitTexelAt(x, y + 1) + unitTexelAt(x + 1, y + 1));
    sum += unitTexelAt(x, min(y + 2, last)) + unitTexelAt(x + 1, min(y + 2, last));
    float3 c = sum / 16.0;
    return floor(float2(dot(c, blue.xyz) + blue.w, dot(c, red.xyz) + red.w) + 0.5);
}

// The target is width / 2 texels wide, so each of its rows holds two rows of
// the Y plane or two rows of the chroma plane, and the planes meet at row
// height / 2: a draw of its own covers each, so that neither shader carries
// the other's work (the rasteriser runs both sides of a branch). Where a row
// ends inside a texel (width not a multiple of four), the rest of the texel
// starts the next row.

// Four Y bytes.
float4 toLuma(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 t = texelOf(uv);
    int width = int(sizes.x);
    int x = 4 * t.x;
    int y = 2 * t.y;
    int4 xs = int4(x, x + 1, x + 2, x + 3);
    int4 ys = int4(y, y, y, y);
    // At most one row break: 4 t.x can pass the width once.
    int4 past = xs >= width ? int4(1, 1, 1, 1) : int4(0, 0, 0, 0);
    xs -= past * width;
    ys += past;
    return float4(lumaAt(xs.x, ys.x), lumaAt(xs.y, ys.y), lumaAt(xs.z, ys.z),
                  lumaAt(xs.w, ys.w)) / 255.0;
}

// Cb, Cr of two blocks.
float4 toChroma(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 t = texelOf(uv);
    int blocks = int(sizes.x) / 2;  // in a row of the chroma plane
    int cx = 2 * t.x;
    int cy = 2 * (t.y - int(sizes.y) / 2);
    int2 xs = int2(cx, cx + 1);
    int2 ys = int2(cy, cy);
    int2 past = xs >= blocks ? int2(1, 1) : int2(0, 0);
    xs -= past * blocks;
    ys += past;
    return float4(chromaAt(xs.x, ys.x), chromaAt(xs.y, ys.y)) / 255.0;
}
)";

struct ConversionShaders {
    shader_compiler::CompiledShader vertex;
    shader_compiler::CompiledShader rgba8;
    shader_compiler::CompiledShader luma;
    shader_compiler::CompiledShader chroma;
};

// Compiled once per process: the code does not depend on the device.
const ConversionShaders& conversionShaders() {
    static const ConversionShaders shaders = {
        shader_compiler::compile({.source = kVertexShader, .entry = "VS", .profile = "vs_4_0"}),
        shader_compiler::compile({.source = kPixelShader, .entry = "toRgba8", .profile = "ps_4_0"}),
        shader_compiler::compile({.source = kPixelShader, .entry = "toLuma", .profile = "ps_4_0"}),
        shader_compiler::compile(
            {.source = kPixelShader, .entry = "toChroma", .profile = "ps_4_0"}),
    };
    return shaders;
}

// Two strips of two triangles: the target's rows from `top` to `bottom`
// (in texel rows of `rows`) each.
struct Corners {
    float xy[16];
};

Corners cornersFor(int rows, int top, int middle, int bottom) {
    const auto clipY = [rows](int row) { return 1.0f - 2.0f * static_cast<float>(row) / rows; };
    const float a = clipY(top), b = clipY(middle), c = clipY(bottom);
    return {{-1.0f, b, -1.0f, a, 1.0f, b, 1.0f, a, -1.0f, c, -1.0f, b, 1.0f, c, 1.0f, b}};
}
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

}  // namespace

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
        (layout == FrameLayout::nv12 && (width % 2 != 0 || height % 2 != 0))) {
        return failed("the colour conversion needs a size (even for video)");
    }
    const ConversionShaders& shaders = conversionShaders();
    std::vector<const shader_compiler::CompiledShader*> pixels = {&shaders.rgba8};
    if (layout == FrameLayout::nv12) pixels = {&shaders.luma, &shaders.chroma};
    for (const shader_compiler::CompiledShader* shader :
         {&shaders.vertex, pixels[0], pixels.back()}) {
        if (!shader->ok) return failed("cannot compile the colour conversion: " + shader->errors);
    }

    int targetWidth = width;
    int targetHeight = height;
    int planesMeet = height;
    frameBytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (layout == FrameLayout::nv12) {
        frameBytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2;
        targetWidth = width / 2;
        planesMeet = height / 2;
        targetHeight = planesMeet + (height / 2 + 1) / 2;
    }
    const Corners corners = cornersFor(targetHeight, 0, planesMeet, targetHeight);
    const Constants values = constantsFor(width, height, targetWidth, targetHeight);

    vertexShader_ = device.makeVertexShader(shaders.vertex.code);
    inputLayout_ = device.makeInputLayout({.elements = kLayout});
    corners_ = device.makeBuffer(
        {.usage = gfx::Usage::immutable, .size = sizeof corners.xy, .data = corners.xy});
    nearest_ = device.makeSampler({.filter = gfx::Filter::point,
                                   .addressU = gfx::Address::clamp,
                                   .addressV = gfx::Address::clamp,
                                   .addressW = gfx::Address::clamp,
                                   .maxAnisotropy = 1});
    target_ = device.makeTexture({.width = targetWidth,
                                  .height = targetHeight,
                                  .format = gfx::Format::rgba8,
                                  .renderTarget = true});
    bool made = vertexShader_ && inputLayout_ && corners_ && nearest_ && target_;
    for (size_t i = 0; made && i < pixels.size(); ++i) {
        const shader_compiler::Reflection& reflection = pixels[i]->reflection;
        // Written where the reflection puts each row, whatever layout the
        // compiler chose for the shader's own use of them.
        if (reflection.constantBuffers.size() != 1) {
            return failed("the colour conversion's constants are not where they belong");
        }
        std::vector<unsigned char> bytes(reflection.constantBuffers[0].size);
        const std::pair<const char*, const float*> rows[] = {{"sizes", values.sizes},
                                                             {"luma", values.luma},
                                                             {"blue", values.blue},
                                                             {"red", values.red}};
        for (const auto& [name, row] : rows) {
            const shader_compiler::Variable* v = reflection.findVariable(name);
            if (v == nullptr || !v->used) continue;
            if (v->offset + 4 * sizeof(float) > bytes.size()) {
                return failed("the colour conversion's constants are not where they belong");
            }
            std::memcpy(bytes.data() + v->offset, row, 4 * sizeof(float));
        }
        Pass& pass = passes_[i];
        pass.shader = device.makePixelShader(pixels[i]->code);
        pass.constants = device.makeBuffer({.type = gfx::BufferType::constant,
                                            .usage = gfx::Usage::immutable,
                                            .size = bytes.size(),
                                            .data = bytes.data()});
        pass.firstVertex = static_cast<std::uint32_t>(4 * i);
        made = pass.shader && pass.constants;
    }
    if (!made) return failed("cannot make the colour conversion: " + device.error());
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
    context.setTexture(0, &surface);
    context.setSampler(0, &nearest_);
    for (const Pass& pass : passes_) {
        if (!pass.shader) continue;
        context.setPixelShader(&pass.shader);
        context.setConstantBuffer(gfx::ShaderStage::pixel, 0, &pass.constants);
        context.draw(gfx::Primitive::triangleStrip, 4, pass.firstVertex);
    }
    // The surface is drawn into again next frame.
    context.setTexture(0, nullptr);
}

void FrameConversion::reset() {
    target_.reset();
    nearest_.reset();
    for (Pass& pass : passes_) pass = {};
    corners_.reset();
    inputLayout_.reset();
    vertexShader_.reset();
    frameBytes_ = 0;
}

}  // namespace vortelle::app
