// A preset parameter that can glide from an old value to its own one. While a
// new preset blends in, each of its parameters starts from whatever the
// outgoing preset showed at that moment and moves linearly to its own value.
#pragma once

namespace vortelle {

struct BlendedParam {
    float value = 0.0f;      // the parameter's own value, as loaded
    bool active = false;     // an interpolation towards value is running
    float startTime = 0.0f;  // engine time (seconds) at which it started
    float duration = 0.0f;   // its length in seconds
    float fromValue = 0.0f;  // the value it starts from

    // Loading or resetting a parameter ends any glide.
    void set(float newValue) {
        value = newValue;
        active = false;
    }

    // The value at engine time t. Ends a finished glide (clears active), so it
    // is only called on the render thread.
    float valueAt(float t);

    // Starts a glide of this (incoming) parameter from the value the outgoing
    // one shows at time t, lasting length seconds. Blends shorter than a
    // millisecond are treated as cuts and leave both untouched.
    void startBlend(BlendedParam& outgoing, float t, float length);
};

}  // namespace vortelle
