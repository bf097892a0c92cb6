// The engine's settings. There is no configuration file: the defaults are
// written at every bring-up and only the host's speed parameter changes the
// time between presets afterwards.
#pragma once

#include <cstdint>

namespace vortelle {

struct EngineSettings {
    float autoBlendTime = 2.7f;
    float timeBetweenPresets = 16.0f;
    float randomExtraTime = 10.0f;
    // Off: the preset changes only when asked (a tool showing one preset).
    bool automaticChanges = true;
    // -1: internal images have the output size; -2: the nearest power of two.
    std::int32_t textureSize = -1;
    // -1: automatic.
    std::int32_t shaderLevelLimit = -1;
    std::int32_t gridX = 48;
    std::int32_t gridY = 36;
    std::int32_t maxTextureCount = 32;
    std::int32_t maxTextureBytes = 16000000;

    // Derived by validation from `textureSize`.
    std::int32_t textureWidth = -1;
    std::int32_t textureHeight = -1;
    bool texturePowerOfTwo = false;
    bool textureSameAsOutput = true;
};

}  // namespace vortelle
