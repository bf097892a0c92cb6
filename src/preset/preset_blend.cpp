// How a newly switched-in preset glides in from the one it replaces.
#include "preset/preset_state.h"

namespace vortelle {

void PresetState::startBlendFrom(PresetState& outgoing, float t, float length) {
    // The composite and the built-in waveform fade the old echo and wave
    // settings out themselves; they only need to know what they were.
    oldEchoAlpha = outgoing.fVideoEchoAlpha.value;
    oldEchoOrientation = outgoing.nVideoEchoOrientation;
    oldWaveMode = outgoing.nWaveMode;

    blendLength = length;
    isBlending = true;
    blendStartTime = t;

    BlendedParam PresetState::*const blended[] = {
        &PresetState::fGammaAdj,
        &PresetState::fVideoEchoZoom,
        &PresetState::fVideoEchoAlpha,
        &PresetState::fDecay,
        &PresetState::fWaveAlpha,
        &PresetState::fWaveScale,
        &PresetState::fWaveSmoothing,
        &PresetState::fWaveParam,
        &PresetState::fWarpScale,
        &PresetState::fZoomExponent,
        &PresetState::fShader,
        &PresetState::fModWaveAlphaStart,
        &PresetState::fModWaveAlphaEnd,
        &PresetState::zoom,
        &PresetState::rot,
        &PresetState::cx,
        &PresetState::cy,
        &PresetState::dx,
        &PresetState::dy,
        &PresetState::warp,
        &PresetState::sx,
        &PresetState::sy,
        &PresetState::wave_r,
        &PresetState::wave_g,
        &PresetState::wave_b,
        &PresetState::wave_x,
        &PresetState::wave_y,
        &PresetState::ob_size,
        &PresetState::ob_r,
        &PresetState::ob_g,
        &PresetState::ob_b,
        &PresetState::ob_a,
        &PresetState::ib_size,
        &PresetState::ib_r,
        &PresetState::ib_g,
        &PresetState::ib_b,
        &PresetState::ib_a,
        &PresetState::nMotionVectorsX,
        &PresetState::nMotionVectorsY,
        &PresetState::mv_dx,
        &PresetState::mv_dy,
        &PresetState::mv_l,
        &PresetState::mv_r,
        &PresetState::mv_g,
        &PresetState::mv_b,
        &PresetState::mv_a,
        &PresetState::b1n,
        &PresetState::b2n,
        &PresetState::b3n,
        &PresetState::b1x,
        &PresetState::b2x,
        &PresetState::b3x,
        &PresetState::b1ed,
    };
    static_assert(sizeof blended / sizeof blended[0] == 13 + 40);
    for (BlendedParam PresetState::*param : blended) {
        (this->*param).startBlend(outgoing.*param, t, length);
    }

    // Motion vectors switched off by the new preset: the old ones keep their
    // grid, offsets, length and colour and only fade out through mv_a, instead
    // of morphing into the new preset's (invisible) layout on the way.
    if (mv_a.value < 0.001f && outgoing.mv_a.value >= 0.001f) {
        BlendedParam PresetState::*const frozen[] = {
            &PresetState::nMotionVectorsX,
            &PresetState::nMotionVectorsY,
            &PresetState::mv_dx,
            &PresetState::mv_dy,
            &PresetState::mv_l,
            &PresetState::mv_r,
            &PresetState::mv_g,
            &PresetState::mv_b,
        };
        for (BlendedParam PresetState::*param : frozen) {
            const float shown = (this->*param).valueAt(t);
            (this->*param).set(shown);
            (outgoing.*param).set(shown);
        }
    }
}

}  // namespace vortelle
