// Second blur pass: vertical, four linear taps (two each side), then the optional
// darkening of the edges that the first blur level offers.
//   _c0  source width, height, 1/width, 1/height
//   _c5  x, y tap weights, z, w tap distances in texels
//   _c6  x one over the sum of the four weights; the result is multiplied by
//        y + z * edge, where edge falls from 1 to 0 over the outer 1/w of the image
//        (y = 1, z = 0 leaves it unchanged)
void PS(float2 uv : TEXCOORD0, out float4 result : COLOR0)
{
    float2 d1 = float2(0, _c5.z * _c0.w);
    float2 d2 = float2(0, _c5.w * _c0.w);
    float3 sum = (tex2D(sampler_main, uv + d1).xyz + tex2D(sampler_main, uv - d1).xyz) * _c5.x
               + (tex2D(sampler_main, uv + d2).xyz + tex2D(sampler_main, uv - d2).xyz) * _c5.y;
    float2 fromEdge = min(uv, 1 - uv);
    float edge = saturate(min(fromEdge.x, fromEdge.y) * _c6.w);
    result = float4(sum * _c6.x * (_c6.y + _c6.z * edge), 1);
}
