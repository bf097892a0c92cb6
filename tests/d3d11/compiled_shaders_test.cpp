// What the Windows compiler layer makes, held to a real Direct3D 11 device (under Wine:
// wined3d over Mesa's software rasteriser, on the X server scripts/wine-run --display
// starts): every engine and shipped preset shader becomes a shader object, the vertex
// input signature takes the engine's vertex layout and refuses one that lacks an input,
// and a wrapped preset body drawn through its reflected bind points gives its colour.
#include <gtest/gtest.h>

#include <d3d11.h>

#include <memory>
#include <string>
#include <vector>

#include "common/shipped_shaders.h"

namespace vortelle {
namespace {

using testing::compileAssembled;
using testing::engineTexts;

struct Release {
    void operator()(IUnknown* object) const {
        if (object) object->Release();
    }
};
template <typename T>
using Com = std::unique_ptr<T, Release>;

template <typename T>
Com<T> take(T* raw) {
    return Com<T>(raw);
}

// The engine's 52-byte vertex: position, colour, two texture coordinates.
const D3D11_INPUT_ELEMENT_DESC kEngineLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 44, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

class CompiledShaders : public ::testing::Test {
  protected:
    void SetUp() override {
        // As the render thread makes its device: hardware driver, the default levels.
        ID3D11Device* device = nullptr;
        ID3D11DeviceContext* context = nullptr;
        const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr,
                                             0, D3D11_SDK_VERSION, &device, &level_, &context);
        ASSERT_TRUE(SUCCEEDED(hr) && device && context)
            << "no Direct3D 11 device (0x" << std::hex << hr << "): is there a display?";
        device_.reset(device);
        context_.reset(context);
    }

    shader_compiler::CompiledShader compile(std::string_view text, const char* entry,
                                            const char* profile, ShaderKind kind) {
        std::string errors;
        shader_compiler::CompiledShader cs = compileAssembled(text, entry, profile, kind, &errors);
        EXPECT_TRUE(cs.ok) << errors;
        return cs;
    }

    bool makes(const shader_compiler::CompiledShader& cs) {
        const std::vector<uint8_t>& code = cs.code.bytecode;
        if (cs.code.stage == gfx::ShaderStage::vertex) {
            ID3D11VertexShader* shader = nullptr;
            const bool ok =
                SUCCEEDED(device_->CreateVertexShader(code.data(), code.size(), nullptr, &shader));
            take(shader);
            return ok && shader;
        }
        ID3D11PixelShader* shader = nullptr;
        const bool ok =
            SUCCEEDED(device_->CreatePixelShader(code.data(), code.size(), nullptr, &shader));
        take(shader);
        return ok && shader;
    }

    D3D_FEATURE_LEVEL level_ = {};
    Com<ID3D11Device> device_;
    Com<ID3D11DeviceContext> context_;
};

TEST_F(CompiledShaders, EveryEngineAndShippedPresetShaderMakesAShaderObject) {
    EXPECT_GE(level_, D3D_FEATURE_LEVEL_10_0);
    const EngineShaderTexts& t = engineTexts();
    const struct {
        const std::string& text;
        const char* entry;
        const char* profile;
        ShaderKind kind;
    } engine[] = {
        {t.warpVs, "VS", "vs_4_0_level_9_1", ShaderKind::warp},
        {t.warpPs, "PS", "ps_4_0_level_9_1", ShaderKind::warp},
        {t.compVs, "VS", "vs_4_0_level_9_1", ShaderKind::composite},
        {t.compPs, "PS", "ps_4_0_level_9_1", ShaderKind::composite},
        {t.blurVs, "VS", "vs_4_0_level_9_1", ShaderKind::none},
        {t.blur1Ps, "PS", "ps_4_0_level_9_1", ShaderKind::none},
        {t.blur2Ps, "PS", "ps_4_0_level_9_1", ShaderKind::none},
    };
    for (const auto& e : engine) EXPECT_TRUE(makes(compile(e.text, e.entry, e.profile, e.kind)));
    const std::vector<testing::PresetShader> presets = testing::shippedPresetShaders();
    ASSERT_GE(presets.size(), 30u);
    for (const testing::PresetShader& p : presets) {
        EXPECT_TRUE(makes(compile(p.text, "PS", presetShaderProfile(p.version), p.kind))) << p.name;
    }
}

TEST_F(CompiledShaders, TheInputSignatureTakesTheEngineLayoutAndRefusesAShortOne) {
    shader_compiler::CompiledShader vs =
        compile(engineTexts().warpVs, "VS", "vs_4_0_level_9_1", ShaderKind::warp);
    ASSERT_EQ(vs.code.attributes.size(), 4u);
    const std::vector<uint8_t>& code = vs.code.bytecode;
    ID3D11InputLayout* layout = nullptr;
    EXPECT_TRUE(
        SUCCEEDED(device_->CreateInputLayout(kEngineLayout, 4, code.data(), code.size(), &layout)));
    EXPECT_NE(take(layout), nullptr);
    layout = nullptr;
    EXPECT_FALSE(
        SUCCEEDED(device_->CreateInputLayout(kEngineLayout, 3, code.data(), code.size(), &layout)));
    take(layout);
}

TEST_F(CompiledShaders, AWrappedBodyDrawsThroughItsReflectedBindPoints) {
    // The body reads two DX9-style samplers, so the second one's bind point is not 0.
    const std::string body =
        "shader_body\x01{\x01    ret = tex2D(sampler_noise_lq, uv).xyz * 0.5 + "
        "tex2D(sampler_main, uv).xyz * hue_shader;\x01}\x01";
    shader_compiler::CompiledShader vs =
        compile(engineTexts().compVs, "VS", "vs_4_0_level_9_1", ShaderKind::composite);
    shader_compiler::CompiledShader ps =
        compile(body, "PS", "ps_4_0_level_9_3", ShaderKind::composite);
    ASSERT_TRUE(vs.ok && ps.ok);
    const shader_compiler::BoundResource* mainTexture =
        ps.reflection.findResource("sampler_main", shader_compiler::ResourceKind::texture);
    const shader_compiler::BoundResource* noiseTexture =
        ps.reflection.findResource("sampler_noise_lq", shader_compiler::ResourceKind::texture);
    const shader_compiler::BoundResource* mainSampler =
        ps.reflection.findResource("sampler_main", shader_compiler::ResourceKind::sampler);
    ASSERT_TRUE(mainTexture && noiseTexture && mainSampler);
    ASSERT_NE(mainTexture->bindPoint, noiseTexture->bindPoint);

    ID3D11VertexShader* vsRaw = nullptr;
    ID3D11PixelShader* psRaw = nullptr;
    ID3D11InputLayout* layoutRaw = nullptr;
    ASSERT_TRUE(SUCCEEDED(device_->CreateVertexShader(vs.code.bytecode.data(),
                                                      vs.code.bytecode.size(), nullptr, &vsRaw)));
    Com<ID3D11VertexShader> vertexShader(vsRaw);
    ASSERT_TRUE(SUCCEEDED(device_->CreatePixelShader(ps.code.bytecode.data(),
                                                     ps.code.bytecode.size(), nullptr, &psRaw)));
    Com<ID3D11PixelShader> pixelShader(psRaw);
    ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kEngineLayout, 4, vs.code.bytecode.data(),
                                                     vs.code.bytecode.size(), &layoutRaw)));
    Com<ID3D11InputLayout> layout(layoutRaw);

    // 1 x 1 textures of one colour each, a float target, a staging copy to read.
    auto texture = [&](const float rgba[4], UINT bind, D3D11_USAGE usage, UINT cpu, int size) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = UINT(size);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
        desc.SampleDesc.Count = 1;
        desc.Usage = usage;
        desc.BindFlags = bind;
        desc.CPUAccessFlags = cpu;
        std::vector<float> texels;
        for (int i = 0; rgba && i < size * size; ++i) texels.insert(texels.end(), rgba, rgba + 4);
        D3D11_SUBRESOURCE_DATA data{texels.data(), UINT(16 * size), 0};
        ID3D11Texture2D* raw = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, rgba ? &data : nullptr, &raw)));
        return Com<ID3D11Texture2D>(raw);
    };
    const float mainColour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    const float noiseColour[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    Com<ID3D11Texture2D> mainTex =
        texture(mainColour, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 1);
    Com<ID3D11Texture2D> noiseTex =
        texture(noiseColour, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 1);
    Com<ID3D11Texture2D> target =
        texture(nullptr, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 4);
    Com<ID3D11Texture2D> staging =
        texture(nullptr, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, 4);
    ASSERT_TRUE(mainTex && noiseTex && target && staging);
    ID3D11ShaderResourceView *mainView = nullptr, *noiseView = nullptr;
    ID3D11RenderTargetView* targetView = nullptr;
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(mainTex.get(), nullptr, &mainView)));
    Com<ID3D11ShaderResourceView> mainViewOwner(mainView);
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(noiseTex.get(), nullptr, &noiseView)));
    Com<ID3D11ShaderResourceView> noiseViewOwner(noiseView);
    ASSERT_TRUE(SUCCEEDED(device_->CreateRenderTargetView(target.get(), nullptr, &targetView)));
    Com<ID3D11RenderTargetView> targetViewOwner(targetView);
    D3D11_SAMPLER_DESC samplerDesc{};
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW =
        D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_TRUE(SUCCEEDED(device_->CreateSamplerState(&samplerDesc, &sampler)));
    Com<ID3D11SamplerState> samplerOwner(sampler);

    // A triangle over the whole target; vertex colour (hue_shader) 1, 0.5, 0.25.
    const float v[3][13] = {
        {-1, -1, 0, 1, 0.5f, 0.25f, 1, 0, 1, 0, 1, 0, 0},
        {-1, 3, 0, 1, 0.5f, 0.25f, 1, 0, -1, 0, -1, 0, 0},
        {3, -1, 0, 1, 0.5f, 0.25f, 1, 2, 1, 2, 1, 0, 0},
    };
    D3D11_BUFFER_DESC bufferDesc{sizeof v, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0,
                                 0};
    D3D11_SUBRESOURCE_DATA vertexData{v, 0, 0};
    ID3D11Buffer* vertices = nullptr;
    ASSERT_TRUE(SUCCEEDED(device_->CreateBuffer(&bufferDesc, &vertexData, &vertices)));
    Com<ID3D11Buffer> verticesOwner(vertices);

    ID3D11DeviceContext* ctx = context_.get();
    const UINT stride = sizeof v[0], offset = 0;
    ctx->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    ctx->IASetInputLayout(layout.get());
    ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ctx->VSSetShader(vertexShader.get(), nullptr, 0);
    ctx->PSSetShader(pixelShader.get(), nullptr, 0);
    ctx->PSSetShaderResources(mainTexture->bindPoint, 1, &mainView);
    ctx->PSSetShaderResources(noiseTexture->bindPoint, 1, &noiseView);
    ctx->PSSetSamplers(mainSampler->bindPoint, 1, &sampler);
    ctx->PSSetSamplers(
        ps.reflection.findResource("sampler_noise_lq", shader_compiler::ResourceKind::sampler)
            ->bindPoint,
        1, &sampler);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    ctx->RSSetViewports(1, &viewport);
    ctx->OMSetRenderTargets(1, &targetView, nullptr);
    ctx->Draw(3, 0);
    ctx->CopyResource(staging.get(), target.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_TRUE(SUCCEEDED(ctx->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped)));
    const float* texel =
        static_cast<const float*>(mapped.pData) + 4 * (1 + 2 * mapped.RowPitch / 16);
    // noise * 0.5 + main * hue, alpha from the vertex colour.
    EXPECT_FLOAT_EQ(texel[0], 0.5f * 0.5f + 0.25f * 1.0f);
    EXPECT_FLOAT_EQ(texel[1], 0.25f * 0.5f + 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(texel[2], 0.125f * 0.5f + 1.0f * 0.25f);
    EXPECT_FLOAT_EQ(texel[3], 1.0f);
    ctx->Unmap(staging.get(), 0);
}

}  // namespace
}  // namespace vortelle
