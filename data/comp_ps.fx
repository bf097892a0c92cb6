// Composite pixel shader used when a preset's own composite shader cannot be compiled,
// and the template that a preset without a composite shader is generated from: the
// generator keeps everything up to the last opening brace below and writes its own
// body after it, so the body here holds no braces of its own.
//
// Available inside the body: ret (float3, the result), uv (screen coordinate), rad,
// ang, hue_shader (the hue corner colour here) and every name of the include file.

shader_body
{
    // the finished image, as it is
    ret = tex2D(sampler_main, uv).xyz;
}
