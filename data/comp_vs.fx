// Vertex shader of the composite pass. The composite grid is in clip space; its
// colour carries the hue corner blend and its first coordinate the screen position
// that the pixel stage sees as uv.
// The position comes last among the outputs: Direct3D 11 hands a pixel shader its
// inputs by register, in the order they are written here, and the pixel shaders take
// everything but the position.
void VS(float3 pos : POSITION,
        float4 color : COLOR,
        float4 uv : TEXCOORD0,
        float2 radAng : TEXCOORD1,
        out float4 outColor : COLOR,
        out float2 outUv : TEXCOORD0,
        out float2 outRadAng : TEXCOORD1,
        out float4 outPos : SV_POSITION)
{
    outPos = float4(pos.xy, 0, 1);
    outColor = color;
    outUv = uv.xy;
    outRadAng = radAng;
}
