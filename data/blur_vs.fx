// Vertex shader of both blur passes: one full-target quad in clip space with its
// texture coordinate passed on.
void VS(float3 pos : POSITION,
        float4 color : COLOR,
        float4 uv : TEXCOORD0,
        out float4 outPos : SV_POSITION,
        out float2 outUv : TEXCOORD0)
{
    outPos = float4(pos.xy, 0, 1);
    outUv = uv.xy;
}
