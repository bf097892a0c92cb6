// The fixed shaders in HLSL, compiled through the shader compiler when the RenderContext
// is created. The pixel shaders sample g_Texture0 (t0) with g_Sampler0 (s0) at the x and y
// of TEXCOORD0.
#include "render/fixed_shaders.h"

namespace vortelle::fixed_shaders {

// The matrices are stored as rows, and the position is dotted with each stored row, so
// the 192 bytes of world, view and projection go into the buffer exactly as the engine
// holds them. TEXCOORD1 is part of the layout but never read.
const char* const kVertexShader = R"(
cbuffer cbTransforms : register(b0)
{
    row_major float4x4 g_world;
    row_major float4x4 g_view;
    row_major float4x4 g_proj;
};
struct VSInput
{
    float4 position : POSITION;
    float4 color : COLOR;
    float4 tex0 : TEXCOORD0;
    float2 tex1 : TEXCOORD1;
};
struct VSOutput
{
    float4 color : COLOR;
    float4 tex0 : TEXCOORD0;
    float2 tex1 : TEXCOORD1;
    float4 position : SV_POSITION;
};
VSOutput VS(VSInput input)
{
    VSOutput output;
    float4 p = mul(g_world, input.position);
    p = mul(g_view, p);
    output.position = mul(g_proj, p);
    output.color = saturate(input.color);
    output.tex0 = input.tex0;
    output.tex1 = float2(0, 0);
    return output;
}
)";

#define VORTELLE_FIXED_PS_HEAD                  \
    "Texture2D g_Texture0 : register(t0);\n"    \
    "SamplerState g_Sampler0 : register(s0);\n" \
    "struct PSInput { float4 color : COLOR; float4 tex0 : TEXCOORD0; };\n"

const char* const kPixelShaders[4] = {
    VORTELLE_FIXED_PS_HEAD
    "float4 PS(PSInput input) : SV_Target\n"
    "{\n"
    "    float4 t = g_Texture0.Sample(g_Sampler0, input.tex0.xy);\n"
    "    return float4(saturate(t.rgb * input.color.rgb), saturate(input.color.a));\n"
    "}\n",

    VORTELLE_FIXED_PS_HEAD
    "float4 PS(PSInput input) : SV_Target\n"
    "{\n"
    "    float4 t = g_Texture0.Sample(g_Sampler0, input.tex0.xy);\n"
    "    return float4(t.rgb, input.color.a);\n"
    "}\n",

    "struct PSInput { float4 color : COLOR; };\n"
    "float4 PS(PSInput input) : SV_Target\n"
    "{\n"
    "    return input.color;\n"
    "}\n",

    VORTELLE_FIXED_PS_HEAD
    "float4 PS(PSInput input) : SV_Target\n"
    "{\n"
    "    return g_Texture0.Sample(g_Sampler0, input.tex0.xy) * input.color;\n"
    "}\n",
};

#undef VORTELLE_FIXED_PS_HEAD

}  // namespace vortelle::fixed_shaders
