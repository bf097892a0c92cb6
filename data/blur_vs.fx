// Vertex shader of both blur passes: one full-target quad in clip space with its
// texture coordinate passed on.
// The position comes last among the outputs: Direct3D 11 hands a pixel shader its
// inputs by register, in the order they are written here, and the pixel shaders take
// everything but the position.
void VS(float3 pos : POSITION,
        float4 color : COLOR,
        float4 uv : TEXCOORD0,
        out float2 outUv : TEXCOORD0,
        out float4 outPos : SV_POSITION)
{
    outPos = float4(pos.xy, 0, 1);
    outUv = uv.xy;
}
