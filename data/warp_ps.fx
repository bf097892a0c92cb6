// Warp pixel shader used when a preset's own warp shader cannot be compiled, and the
// template that a preset without a warp shader is generated from: the generator keeps
// everything up to the last opening brace below and writes its own body after it, so
// the body here holds no braces of its own.
//
// Available inside the body: ret (float3, the result), uv (warped coordinate), uv_orig
// (unwarped), rad and ang, and every name of the include file.

shader_body
{
    // the previous frame, fading slowly so that nothing burns in
    ret = tex2D(sampler_main, uv).xyz * 0.98;
}
