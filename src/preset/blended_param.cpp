// Glide arithmetic of BlendedParam.
#include "preset/blended_param.h"

namespace vortelle {

float BlendedParam::valueAt(float t) {
    // Negative times come from callers that have no clock yet; they must not
    // end a glide that has not really run.
    if (t < 0.0f) {
        return value;
    }
    if ((active && t > startTime + duration) || t < startTime) {
        active = false;
        return value;
    }
    if (active) {
        const float f = (t - startTime) / duration;
        return (1.0f - f) * fromValue + f * value;
    }
    return value;
}

void BlendedParam::startBlend(BlendedParam& outgoing, float t, float length) {
    if (length < 0.001f) {
        return;
    }
    float shown = outgoing.value;
    if (t < 0.0f) {
        // Unlike valueAt, a blend started "before time" drops the outgoing glide.
        outgoing.active = false;
    } else {
        shown = outgoing.valueAt(t);
    }
    fromValue = shown;
    startTime = t;
    duration = length;
    active = true;
}

}  // namespace vortelle
