// Vertex shader of the composite pass. The composite grid is in clip space; its
// colour carries the hue corner blend and its first coordinate the screen position
// that the pixel stage sees as uv.
void VS(float3 pos : POSITION,
        float4 color : COLOR,
        float4 uv : TEXCOORD0,
        float2 radAng : TEXCOORD1,
        out float4 outPos : SV_POSITION,
        out float4 outColor : COLOR,
        out float2 outUv : TEXCOORD0,
        out float2 outRadAng : TEXCOORD1)
{
    outPos = float4(pos.xy, 0, 1);
    outColor = color;
    outUv = uv.xy;
    outRadAng = radAng;
}
