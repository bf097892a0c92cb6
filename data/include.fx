// Put in front of every shader the engine compiles. It declares the samplers and
// constants the engine binds by name and defines the names preset shaders are
// written with. Comments are stripped before use, so they cost nothing.
//
// A preset declares any other sampler or texsize_ constant it samples itself
// (sampler sampler_clouds;), so nothing here may be declared a second time there.

// The previous image, in its five filter/address forms.
sampler2D sampler_main;
sampler2D sampler_fw_main;
sampler2D sampler_fc_main;
sampler2D sampler_pw_main;
sampler2D sampler_pc_main;

// The blur levels (brightness remapped; read them through GetBlur1..3).
sampler2D sampler_blur1;
sampler2D sampler_blur2;
sampler2D sampler_blur3;

// Noise: 2-D textures of several smoothness, two volumes, and a point-sampled form.
sampler2D sampler_noise_lq;
sampler2D sampler_noise_lq_lite;
sampler2D sampler_noise_mq;
sampler2D sampler_noise_hq;
sampler3D sampler_noisevol_lq;
sampler3D sampler_noisevol_hq;
sampler2D sampler_pw_noise_lq;

// Width, height, 1/width, 1/height of each noise texture.
float4 texsize_noise_lq;
float4 texsize_noise_lq_lite;
float4 texsize_noise_mq;
float4 texsize_noise_hq;
float4 texsize_noisevol_lq;
float4 texsize_noisevol_hq;

// The constants the engine writes by register name; the names below map onto them.
float4 _c0;
float4 _c1;
float4 _c2;
float4 _c3;
float4 _c4;
float4 _c5;
float4 _c6;
float4 _c7;
float4 _c8;
float4 _c9;
float4 _c10;
float4 _c11;
float4 _c12;
float4 _c13;
float4 _qa;
float4 _qb;
float4 _qc;
float4 _qd;
float4 _qe;
float4 _qf;
float4 _qg;
float4 _qh;
float4 rand_frame;   // new every frame
float4 rand_preset;  // new every preset load

// Rotation matrices, slow to ultra fast and random per frame. Each is the first
// three columns of the engine's 4x4 rotation-and-translation matrix M for row
// vectors, element (r, c) = M[r][c]: mul(float4(p, 1), rot_s1) is (p, 1) * M, p
// rotated and moved; mul(float4(v, 0), rot_s1) only rotates v.
float4x3 rot_s1;
float4x3 rot_s2;
float4x3 rot_s3;
float4x3 rot_s4;
float4x3 rot_d1;
float4x3 rot_d2;
float4x3 rot_d3;
float4x3 rot_d4;
float4x3 rot_f1;
float4x3 rot_f2;
float4x3 rot_f3;
float4x3 rot_f4;
float4x3 rot_vf1;
float4x3 rot_vf2;
float4x3 rot_vf3;
float4x3 rot_vf4;
float4x3 rot_uf1;
float4x3 rot_uf2;
float4x3 rot_uf3;
float4x3 rot_uf4;
float4x3 rot_rand1;
float4x3 rot_rand2;
float4x3 rot_rand3;
float4x3 rot_rand4;

#define time       _c2.x
#define fps        _c2.y
#define frame      _c2.z
#define progress   _c2.w
#define bass       _c3.x
#define mid        _c3.y
#define treb       _c3.z
#define vol        _c3.w
#define bass_att   _c4.x
#define mid_att    _c4.y
#define treb_att   _c4.z
#define vol_att    _c4.w
#define aspect     _c0
#define texsize    _c7
#define roam_cos      _c8
#define roam_sin      _c9
#define slow_roam_cos _c10
#define slow_roam_sin _c11
#define mip_x      _c12.x
#define mip_y      _c12.y
#define mip_xy     _c12.xy
#define mip_avg    _c12.z
#define blur1_min  _c6.z
#define blur1_max  _c6.w
#define blur2_min  _c13.x
#define blur2_max  _c13.y
#define blur3_min  _c13.z
#define blur3_max  _c13.w
#define q1  _qa.x
#define q2  _qa.y
#define q3  _qa.z
#define q4  _qa.w
#define q5  _qb.x
#define q6  _qb.y
#define q7  _qb.z
#define q8  _qb.w
#define q9  _qc.x
#define q10 _qc.y
#define q11 _qc.z
#define q12 _qc.w
#define q13 _qd.x
#define q14 _qd.y
#define q15 _qd.z
#define q16 _qd.w
#define q17 _qe.x
#define q18 _qe.y
#define q19 _qe.z
#define q20 _qe.w
#define q21 _qf.x
#define q22 _qf.y
#define q23 _qf.z
#define q24 _qf.w
#define q25 _qg.x
#define q26 _qg.y
#define q27 _qg.z
#define q28 _qg.w
#define q29 _qh.x
#define q30 _qh.y
#define q31 _qh.z
#define q32 _qh.w

#define M_PI       3.14159265359
#define M_PI_2     6.28318530718
#define M_INV_PI_2 0.159154943091895

// Lower-case spellings that preset authors use.
#define tex2d tex2D
#define tex3d tex3D

// The blur levels keep brightness remapped into the preset's range; these undo it.
#define GetMain(uv)  (tex2D(sampler_main, uv).xyz)
#define GetPixel(uv) (tex2D(sampler_main, uv).xyz)
#define GetBlur1(uv) (tex2D(sampler_blur1, uv).xyz * _c5.x + _c5.y)
#define GetBlur2(uv) (tex2D(sampler_blur2, uv).xyz * _c5.z + _c5.w)
#define GetBlur3(uv) (tex2D(sampler_blur3, uv).xyz * _c6.x + _c6.y)
#define lum(x)       (dot(x, float3(0.32, 0.49, 0.29)))
