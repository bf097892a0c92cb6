// Allocation and release of the engine's device resources.
#include "gpu/device_resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/noise.h"

namespace vortelle {

namespace {

constexpr int32_t kSmallestFrameSide = 256;

gfx::Texture makeImage(const DeviceAllocation& in, int32_t width, int32_t height) {
    gfx::TextureDesc desc{.width = width,
                          .height = height,
                          .mipLevels = 1,
                          .format = gfx::Format::bgra8,
                          .renderTarget = true};
    return in.makeTexture ? in.makeTexture(desc) : in.device->makeTexture(desc);
}

void note(const DeviceAllocation& in, const std::string& message) {
    if (in.errors) *in.errors = message;
}

bool makeFrameTextures(const DeviceAllocation& in, DeviceResources& res) {
    res.frameTextures[0] = makeImage(in, res.textureWidth, res.textureHeight);
    res.frameTextures[1] = makeImage(in, res.textureWidth, res.textureHeight);
    return res.frameTextures[0].valid() && res.frameTextures[1].valid();
}

// Makes both frame images, shrinking them while creation fails.
bool makeFrameTexturesShrinking(const DeviceAllocation& in, DeviceResources& res) {
    bool powerOfTwo = in.textureSize == -2;
    while (!makeFrameTextures(in, res)) {
        res.frameTextures[0].reset();
        res.frameTextures[1].reset();
        if (!powerOfTwo && in.textureSize == -1 &&
            (res.textureWidth > kSmallestFrameSide || res.textureHeight > kSmallestFrameSide)) {
            // Halve towards a multiple of 16, the size the blur chain divides well.
            res.textureWidth = (res.textureWidth / 2 + 15) / 16 * 16;
            res.textureHeight = (res.textureHeight / 2 + 15) / 16 * 16;
        } else if (!powerOfTwo && in.textureSize != -1) {
            // A fixed size that does not fit: fall back to the output's power of two.
            powerOfTwo = true;
            int32_t p = nearestPowerOfTwo(in.renderWidth, in.renderHeight);
            res.textureWidth = res.textureHeight = p;
        } else if (powerOfTwo && res.textureWidth > kSmallestFrameSide) {
            res.textureWidth /= 2;
            res.textureHeight /= 2;
        } else {
            return false;
        }
    }
    return true;
}

void makeBlurTextures(const DeviceAllocation& in, DeviceResources& res) {
    int32_t widths[kBlurTextureCount], heights[kBlurTextureCount];
    blurTextureSizes(res.textureWidth, res.textureHeight, widths, heights);
    for (int i = 0; i < kBlurTextureCount; ++i) {
        res.blurTextures[i] = makeImage(in, widths[i], heights[i]);
        if (!res.blurTextures[i].valid()) {
            // A shorter blur chain still draws; the failed level reads as 1 x 1.
            res.blurWidth[i] = res.blurHeight[i] = 1;
            break;
        }
        res.blurWidth[i] = widths[i];
        res.blurHeight[i] = heights[i];
        in.textureCache->addBorrowed(blurTextureName(i), &res.blurTextures[i],
                                     in.presetSwitchCount);
    }
}

// The fallback shaders were resolved when they were compiled, before the blur targets
// and noise textures existed; resolved again, a fallback that samples them finds them
// (and so does every preset that falls back to it later and copies its bindings).
void resolveFallbacksAgain(const DeviceAllocation& in, DeviceResources& res) {
    ShaderParamsContext params{.cache = in.textureCache, .presetSwitchCount = in.presetSwitchCount};
    res.blurTargets(params.blurTextures);
    for (ShaderRecord* fallback : {&res.engineShaders.warpPs, &res.engineShaders.compPs}) {
        if (fallback->table) fallback->params.cacheParams(*fallback->table, params);
    }
}

void setAspect(DeviceResources& res) {
    float w = float(res.textureWidth), h = float(res.textureHeight);
    res.aspectX = w < h ? w / h : 1.0f;
    res.aspectY = h < w ? h / w : 1.0f;
    res.invAspectX = 1.0f / res.aspectX;
    res.invAspectY = 1.0f / res.aspectY;
}

}  // namespace

void DeviceResources::blurTargets(const gfx::Texture* out[3]) const {
    for (int level = 0; level < 3; ++level) {
        const gfx::Texture& t = blurTextures[level * 2 + 1];
        out[level] = t.valid() ? &t : nullptr;
    }
}

PresetShaderEnvironment presetShaderEnvironment(const DeviceResources& res, gfx::Device& device,
                                                std::string_view include, TextureCache& cache,
                                                int32_t presetSwitchCount) {
    PresetShaderEnvironment env{.device = &device,
                                .include = include,
                                .fallbacks = &res.engineShaders,
                                .params = {.cache = &cache, .presetSwitchCount = presetSwitchCount},
                                .shaderLevel = res.shaderLevel};
    res.blurTargets(env.params.blurTextures);
    return env;
}

int32_t shaderLevelForFeatureLevel(uint32_t featureLevel) {
    if (featureLevel < 0x9100) return 0;
    if (featureLevel < 0x9200) return 2;
    if (featureLevel < 0x9300) return 3;
    return 4;
}

int32_t nearestPowerOfTwo(int32_t width, int32_t height) {
    double larger = std::max(width, height), smaller = std::min(width, height);
    double l = std::log2(std::max(0.75 * larger + 0.25 * smaller, 1.0));
    // Below 2048 a size rounds up from 0.45 short of the next power, favouring the
    // sharper image; from there on, where each step quadruples the memory, it
    // rounds at the midpoint.
    double rounded = l + 0.55 >= 11.0 ? l + 0.5 : l + 0.55;
    return int32_t(1) << int(std::trunc(rounded));
}

void blurTextureSizes(int32_t width, int32_t height, int32_t outWidth[kBlurTextureCount],
                      int32_t outHeight[kBlurTextureCount]) {
    int32_t w = width, h = height;
    for (int i = 0; i < kBlurTextureCount; ++i) {
        // Levels halve the size; each level's two passes share one size.
        if (i == 0 || i == 1 || i == 2 || i == 4) {
            w = std::max(w / 2, 16);
            h = std::max(h / 2, 16);
        }
        outWidth[i] = (w + 3) / 16 * 16;
        outHeight[i] = (h + 3) / 4 * 4;
    }
}

std::string blurTextureName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "blur%d%s", index / 2 + 1, index % 2 == 0 ? "doNOTuseME" : "");
    return name;
}

bool allocateDeviceResources(const DeviceAllocation& in, DeviceResources& res) {
    if (!in.device || !in.texts || !in.textureCache) {
        note(in, "device resources need a device, the engine texts and a texture cache");
        return false;
    }
    int32_t capability = shaderLevelForFeatureLevel(in.device->featureLevel());
    res.shaderLevel = in.shaderLevelLimit == -1 ? capability : in.shaderLevelLimit;

    ShaderParamsContext params{.cache = in.textureCache, .presetSwitchCount = in.presetSwitchCount};
    if (res.shaderLevel >= 1) {
        std::string message;
        if (!compileEngineShaders(*in.device, *in.texts, params, res.engineShaders, &message)) {
            note(in, message);
            return false;
        }
    }

    const int32_t w = std::max(in.renderWidth, 1), h = std::max(in.renderHeight, 1);
    if (in.textureSize == -1) {
        res.textureWidth = w;
        res.textureHeight = h;
    } else if (in.textureSize == -2) {
        res.textureWidth = res.textureHeight = nearestPowerOfTwo(w, h);
    } else {
        res.textureWidth = res.textureHeight = std::max(in.textureSize, 1);
    }
    if (!makeFrameTexturesShrinking(in, res)) {
        note(in, "the frame images could not be made even at the smallest size");
        return false;
    }
    makeBlurTextures(in, res);
    setAspect(res);
    res.mesh.build(in.gridX, in.gridY,
                   {.textureWidth = res.textureWidth,
                    .textureHeight = res.textureHeight,
                    .aspectX = res.aspectX,
                    .aspectY = res.aspectY});

    if (res.shaderLevel > 0) {
        if (!makeNoiseTextures(*in.device, *in.textureCache, in.presetSwitchCount,
                               in.readCounter)) {
            note(in, "a noise texture could not be made");
            return false;
        }
        res.noiseMade = true;
        resolveFallbacksAgain(in, res);
    }

    if (in.firstPresetChosen && *in.firstPresetChosen) {
        if (in.compileCurrentPresetShaders) in.compileCurrentPresetShaders();
    } else {
        if (in.chooseFirstPreset) in.chooseFirstPreset();
        if (in.firstPresetChosen) *in.firstPresetChosen = true;
    }
    return true;
}

void releaseDeviceResources(DeviceResources& res, TextureCache& cache, const DeviceRelease& steps) {
    if (steps.finishPendingLoad) steps.finishPendingLoad();

    // The cache borrows the blur targets, so it goes first; clearing also empties
    // every CShaderParams slot that still points at one of its textures.
    cache.clear();
    for (int i = 0; i < kBlurTextureCount; ++i) {
        res.blurTextures[i].reset();
        res.blurWidth[i] = res.blurHeight[i] = 0;
    }
    res.noiseMade = false;

    if (steps.releasePresetShaders) steps.releasePresetShaders();
    res.engineShaders.release();

    res.frameTextures[0].reset();
    res.frameTextures[1].reset();
    res.mesh.release();
}

}  // namespace vortelle
