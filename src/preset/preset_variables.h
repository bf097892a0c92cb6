// The one list of every preset variable and parameter. The variable structs of
// preset_state.h, the bindings of preset_state.cpp, the defaults, the key
// tables of preset_file.cpp and the blended list of preset_blend.cpp are all
// expanded from the lists below, so adding a variable or a parameter is one
// line here.
//
// Variables (the cells a context exchanges with its programs):
//   CELL(name)            one cell, registered as "name"
//   CELLS(name, count)    name1 .. name<count> (a one-letter name: q or t),
//                         held in a std::array<double*, count>
// The order of each list is the registration order, which fixes the variable
// indices programs compile against: never reorder an existing entry.
//
// Parameters (what a preset file sets; the key is the member's name):
//   X(group, kind, member, default)
//   group    head: read before the waves and shapes; motion: read after them;
//            none: not read through the table (mv_a, read beside
//            bMotionVectorsOn)
//   kind     Float, Int, Bool (1 for any non-zero integer in the file) or
//            Blended (a BlendedParam, which glides in when presets change)
// Within a group the list is the order keys are looked up in, the
// conventional order of a preset file, which keeps the key index on its fast
// path and decides which of two equal keys wins.
#pragma once

// Per-frame context.
#define VORTELLE_PER_FRAME_VARIABLES(CELL, CELLS) \
    CELL(zoom)                                    \
    CELL(zoomexp)                                 \
    CELL(rot)                                     \
    CELL(warp)                                    \
    CELL(cx)                                      \
    CELL(cy)                                      \
    CELL(dx)                                      \
    CELL(dy)                                      \
    CELL(sx)                                      \
    CELL(sy)                                      \
    CELL(time)                                    \
    CELL(fps)                                     \
    CELL(bass)                                    \
    CELL(mid)                                     \
    CELL(treb)                                    \
    CELL(bass_att)                                \
    CELL(mid_att)                                 \
    CELL(treb_att)                                \
    CELL(frame)                                   \
    CELL(decay)                                   \
    CELL(wave_a)                                  \
    CELL(wave_r)                                  \
    CELL(wave_g)                                  \
    CELL(wave_b)                                  \
    CELL(wave_x)                                  \
    CELL(wave_y)                                  \
    CELL(wave_mystery)                            \
    CELL(wave_mode)                               \
    CELLS(q, kQCount)                             \
    CELL(progress)                                \
    CELL(ob_size)                                 \
    CELL(ob_r)                                    \
    CELL(ob_g)                                    \
    CELL(ob_b)                                    \
    CELL(ob_a)                                    \
    CELL(ib_size)                                 \
    CELL(ib_r)                                    \
    CELL(ib_g)                                    \
    CELL(ib_b)                                    \
    CELL(ib_a)                                    \
    CELL(mv_x)                                    \
    CELL(mv_y)                                    \
    CELL(mv_dx)                                   \
    CELL(mv_dy)                                   \
    CELL(mv_l)                                    \
    CELL(mv_r)                                    \
    CELL(mv_g)                                    \
    CELL(mv_b)                                    \
    CELL(mv_a)                                    \
    CELL(monitor)                                 \
    CELL(echo_zoom)                               \
    CELL(echo_alpha)                              \
    CELL(echo_orient)                             \
    CELL(wave_usedots)                            \
    CELL(wave_thick)                              \
    CELL(wave_additive)                           \
    CELL(wave_brighten)                           \
    CELL(darken_center)                           \
    CELL(gamma)                                   \
    CELL(wrap)                                    \
    CELL(invert)                                  \
    CELL(brighten)                                \
    CELL(darken)                                  \
    CELL(solarize)                                \
    CELL(meshx)                                   \
    CELL(meshy)                                   \
    CELL(pixelsx)                                 \
    CELL(pixelsy)                                 \
    CELL(aspectx)                                 \
    CELL(aspecty)                                 \
    CELL(blur1_min)                               \
    CELL(blur2_min)                               \
    CELL(blur3_min)                               \
    CELL(blur1_max)                               \
    CELL(blur2_max)                               \
    CELL(blur3_max)                               \
    CELL(blur1_edge_darken)

// Per-vertex context.
#define VORTELLE_PER_VERTEX_VARIABLES(CELL, CELLS) \
    CELL(zoom)                                     \
    CELL(zoomexp)                                  \
    CELL(rot)                                      \
    CELL(warp)                                     \
    CELL(cx)                                       \
    CELL(cy)                                       \
    CELL(dx)                                       \
    CELL(dy)                                       \
    CELL(sx)                                       \
    CELL(sy)                                       \
    CELL(time)                                     \
    CELL(fps)                                      \
    CELL(bass)                                     \
    CELL(mid)                                      \
    CELL(treb)                                     \
    CELL(bass_att)                                 \
    CELL(mid_att)                                  \
    CELL(treb_att)                                 \
    CELL(frame)                                    \
    CELL(progress)                                 \
    CELL(x)                                        \
    CELL(y)                                        \
    CELL(rad)                                      \
    CELL(ang)                                      \
    CELLS(q, kQCount)                              \
    CELL(meshx)                                    \
    CELL(meshy)                                    \
    CELL(pixelsx)                                  \
    CELL(pixelsy)                                  \
    CELL(aspectx)                                  \
    CELL(aspecty)

// What every wave and shape context starts with.
#define VORTELLE_DRAWABLE_ENGINE_VARIABLES(CELL, CELLS) \
    CELL(time)                                          \
    CELL(fps)                                           \
    CELL(frame)                                         \
    CELL(progress)                                      \
    CELLS(q, kQCount)                                   \
    CELLS(t, kTCount)                                   \
    CELL(bass)                                          \
    CELL(mid)                                           \
    CELL(treb)                                          \
    CELL(bass_att)                                      \
    CELL(mid_att)                                       \
    CELL(treb_att)

// A custom wave's per-frame context, after the drawable engine variables.
#define VORTELLE_WAVE_FRAME_VARIABLES(CELL, CELLS) \
    CELL(r)                                        \
    CELL(g)                                        \
    CELL(b)                                        \
    CELL(a)                                        \
    CELL(samples)

// A custom wave's per-point context, after the drawable engine variables.
#define VORTELLE_WAVE_POINT_VARIABLES(CELL, CELLS) \
    CELL(sample)                                   \
    CELL(value1)                                   \
    CELL(value2)                                   \
    CELL(x)                                        \
    CELL(y)                                        \
    CELL(r)                                        \
    CELL(g)                                        \
    CELL(b)                                        \
    CELL(a)

// A custom shape's context, after the drawable engine variables.
#define VORTELLE_SHAPE_VARIABLES(CELL, CELLS) \
    CELL(x)                                   \
    CELL(y)                                   \
    CELL(rad)                                 \
    CELL(ang)                                 \
    CELL(tex_ang)                             \
    CELL(tex_zoom)                            \
    CELL(sides)                               \
    CELL(textured)                            \
    CELL(instance)                            \
    CELL(num_inst)                            \
    CELL(additive)                            \
    CELL(thick)                               \
    CELL(r)                                   \
    CELL(g)                                   \
    CELL(b)                                   \
    CELL(a)                                   \
    CELL(r2)                                  \
    CELL(g2)                                  \
    CELL(b2)                                  \
    CELL(a2)                                  \
    CELL(border_r)                            \
    CELL(border_g)                            \
    CELL(border_b)                            \
    CELL(border_a)

// The preset's own parameters (members of PresetState).
#define VORTELLE_PRESET_PARAMETERS(X)           \
    X(head, Float, fRating, 3.0f)               \
    X(head, Blended, fDecay, 0.98f)             \
    X(head, Blended, fGammaAdj, 2.0f)           \
    X(head, Blended, fVideoEchoZoom, 2.0f)      \
    X(head, Blended, fVideoEchoAlpha, 0.0f)     \
    X(head, Int, nVideoEchoOrientation, 0)      \
    X(head, Bool, bRedBlueStereo, false)        \
    X(head, Bool, bBrighten, false)             \
    X(head, Bool, bDarken, false)               \
    X(head, Bool, bSolarize, false)             \
    X(head, Bool, bInvert, false)               \
    X(head, Blended, fShader, 0.0f)             \
    X(head, Blended, b1n, 0.0f)                 \
    X(head, Blended, b2n, 0.0f)                 \
    X(head, Blended, b3n, 0.0f)                 \
    X(head, Blended, b1x, 1.0f)                 \
    X(head, Blended, b2x, 1.0f)                 \
    X(head, Blended, b3x, 1.0f)                 \
    X(head, Blended, b1ed, 0.25f)               \
    X(head, Int, nWaveMode, 0)                  \
    X(head, Bool, bAdditiveWaves, false)        \
    X(head, Bool, bWaveDots, false)             \
    X(head, Bool, bWaveThick, false)            \
    X(head, Bool, bModWaveAlphaByVolume, false) \
    X(head, Bool, bMaximizeWaveColor, true)     \
    X(head, Blended, fWaveAlpha, 0.8f)          \
    X(head, Blended, fWaveScale, 1.0f)          \
    X(head, Blended, fWaveSmoothing, 0.75f)     \
    X(head, Blended, fWaveParam, 0.0f)          \
    X(head, Blended, fModWaveAlphaStart, 0.75f) \
    X(head, Blended, fModWaveAlphaEnd, 0.95f)   \
    X(head, Blended, wave_r, 1.0f)              \
    X(head, Blended, wave_g, 1.0f)              \
    X(head, Blended, wave_b, 1.0f)              \
    X(head, Blended, wave_x, 0.5f)              \
    X(head, Blended, wave_y, 0.5f)              \
    X(head, Blended, nMotionVectorsX, 12.0f)    \
    X(head, Blended, nMotionVectorsY, 9.0f)     \
    X(head, Blended, mv_dx, 0.0f)               \
    X(head, Blended, mv_dy, 0.0f)               \
    X(head, Blended, mv_l, 0.9f)                \
    X(head, Blended, mv_r, 1.0f)                \
    X(head, Blended, mv_g, 1.0f)                \
    X(head, Blended, mv_b, 1.0f)                \
    X(none, Blended, mv_a, 1.0f)                \
    X(motion, Blended, zoom, 1.0f)              \
    X(motion, Blended, rot, 0.0f)               \
    X(motion, Blended, cx, 0.5f)                \
    X(motion, Blended, cy, 0.5f)                \
    X(motion, Blended, dx, 0.0f)                \
    X(motion, Blended, dy, 0.0f)                \
    X(motion, Blended, warp, 1.0f)              \
    X(motion, Blended, sx, 1.0f)                \
    X(motion, Blended, sy, 1.0f)                \
    X(motion, Bool, bTexWrap, true)             \
    X(motion, Bool, bDarkenCenter, false)       \
    X(motion, Float, fWarpAnimSpeed, 1.0f)      \
    X(motion, Blended, fWarpScale, 1.0f)        \
    X(motion, Blended, fZoomExponent, 1.0f)     \
    X(motion, Blended, ob_size, 0.01f)          \
    X(motion, Blended, ob_r, 0.0f)              \
    X(motion, Blended, ob_g, 0.0f)              \
    X(motion, Blended, ob_b, 0.0f)              \
    X(motion, Blended, ob_a, 0.0f)              \
    X(motion, Blended, ib_size, 0.01f)          \
    X(motion, Blended, ib_r, 0.25f)             \
    X(motion, Blended, ib_g, 0.25f)             \
    X(motion, Blended, ib_b, 0.25f)             \
    X(motion, Blended, ib_a, 0.0f)

// A custom wave's parameters, keys "wavecode_<n>_<member>": X(kind, member, default).
#define VORTELLE_WAVE_PARAMETERS(X) \
    X(Int, enabled, 0)              \
    X(Int, samples, 512)            \
    X(Int, sep, 0)                  \
    X(Int, bSpectrum, 0)            \
    X(Int, bUseDots, 0)             \
    X(Int, bDrawThick, 0)           \
    X(Int, bAdditive, 0)            \
    X(Float, scaling, 1.0f)         \
    X(Float, smoothing, 0.5f)       \
    X(Float, r, 1.0f)               \
    X(Float, g, 1.0f)               \
    X(Float, b, 1.0f)               \
    X(Float, a, 1.0f)

// A custom shape's parameters, keys "shapecode_<n>_<member>": X(kind, member, default).
#define VORTELLE_SHAPE_PARAMETERS(X) \
    X(Int, enabled, 0)               \
    X(Int, sides, 4)                 \
    X(Int, additive, 0)              \
    X(Int, thickOutline, 0)          \
    X(Int, textured, 0)              \
    X(Int, num_inst, 1)              \
    X(Float, x, 0.5f)                \
    X(Float, y, 0.5f)                \
    X(Float, rad, 0.1f)              \
    X(Float, ang, 0.0f)              \
    X(Float, tex_ang, 0.0f)          \
    X(Float, tex_zoom, 1.0f)         \
    X(Float, r, 1.0f)                \
    X(Float, g, 0.0f)                \
    X(Float, b, 0.0f)                \
    X(Float, a, 1.0f)                \
    X(Float, r2, 0.0f)               \
    X(Float, g2, 1.0f)               \
    X(Float, b2, 0.0f)               \
    X(Float, a2, 0.0f)               \
    X(Float, border_r, 1.0f)         \
    X(Float, border_g, 1.0f)         \
    X(Float, border_b, 1.0f)         \
    X(Float, border_a, 0.1f)

// The C++ type of each parameter kind.
#define VORTELLE_PARAMETER_TYPE_Float float
// The suffix has to be spelled exactly like the kind column of the parameter lists, so that an
// expansion can paste the kind onto the prefix to get the member's type; a new kind needs its own
// line here. Int serves more than counts and modes: the on/off settings of waves and shapes, such
// as bUseDots, textured and additive, are listed as Int with default 0, so their members are int
// and can hold values other than 0 and 1.
#define VORTELLE_PARAMETER_TYPE_Int int
// Used only in the preset's own list; the wave and shape lists have no Bool entries. A bool member
// cannot keep the number it was set from, so a file value of 2 ends up the same as 1. A setting
// that must tell several values apart, as nWaveMode does, therefore has to be listed as Int. Most
// defaults are false, but bMaximizeWaveColor and bTexWrap start as true, so a preset that omits
// those keys has them on.
#define VORTELLE_PARAMETER_TYPE_Bool bool
// BlendedParam is not declared in this header. A macro body is looked up only where it is
// expanded, so the type has to be visible there, not here. The kind decides the type whatever the
// member's prefix suggests: nMotionVectorsX is a BlendedParam with default 12.0f, not an int. In
// the preset's own list only fRating and fWarpAnimSpeed are plain Float. Changing an entry between
// Float and Blended changes the type of its member, and with it the code that reads that member.
// The group column plays no part, so mv_a gets this type as well.
#define VORTELLE_PARAMETER_TYPE_Blended BlendedParam
