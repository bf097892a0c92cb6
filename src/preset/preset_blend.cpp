// How a newly switched-in preset glides in from the one it replaces.
#include "preset/preset_state.h"

namespace vortelle {

#define VORTELLE_BLEND_PARAMETER_Blended(member) (member).startBlend(outgoing.member, t, length);
#define VORTELLE_BLEND_PARAMETER_Float(member)
#define VORTELLE_BLEND_PARAMETER_Int(member)
#define VORTELLE_BLEND_PARAMETER_Bool(member)
#define VORTELLE_BLEND_PARAMETER(group, kind, member, value) VORTELLE_BLEND_PARAMETER_##kind(member)

void PresetState::startBlendFrom(PresetState& outgoing, float t, float length) {
    // The composite and the built-in waveform fade the old echo and wave
    // settings out themselves; they only need to know what they were.
    oldEchoAlpha = outgoing.fVideoEchoAlpha.value;
    oldEchoOrientation = outgoing.nVideoEchoOrientation;
    oldWaveMode = outgoing.nWaveMode;

    blendLength = length;
    isBlending = true;
    blendStartTime = t;

    // Every blended parameter glides; the others switch at once.
    VORTELLE_PRESET_PARAMETERS(VORTELLE_BLEND_PARAMETER)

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
