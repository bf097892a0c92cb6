// First blur pass: horizontal, eight linear taps (four each side). Each tap lands
// between two texels, so the eight reads weigh sixteen texels.
//   _c0  source width, height, 1/width, 1/height
//   _c1  tap weights, nearest first
//   _c2  tap distances in texels
//   _c3  x scale and y bias that remap brightness into the level's range,
//        z one over the sum of all eight weights
void PS(float2 uv : TEXCOORD0, out float4 result : COLOR0)
{
    float2 d1 = float2(_c2.x * _c0.z, 0);
    float2 d2 = float2(_c2.y * _c0.z, 0);
    float2 d3 = float2(_c2.z * _c0.z, 0);
    float2 d4 = float2(_c2.w * _c0.z, 0);
    float3 sum = (tex2D(sampler_main, uv + d1).xyz + tex2D(sampler_main, uv - d1).xyz) * _c1.x
               + (tex2D(sampler_main, uv + d2).xyz + tex2D(sampler_main, uv - d2).xyz) * _c1.y
               + (tex2D(sampler_main, uv + d3).xyz + tex2D(sampler_main, uv - d3).xyz) * _c1.z
               + (tex2D(sampler_main, uv + d4).xyz + tex2D(sampler_main, uv - d4).xyz) * _c1.w;
    float3 c = sum * _c3.z;
    result = float4(c * _c3.x + _c3.y, 1);
}
