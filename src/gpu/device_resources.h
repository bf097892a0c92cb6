// The engine's device resources: the shader level, the engine shaders, the two
// frame images that alternate every frame, the six blur targets, the aspect
// factors, the CPU arrays of the warp mesh and the composite grid, and the noise
// textures. allocateDeviceResources() makes them in the order the engine relies on
// and hands the steps that belong to the preset layer (choosing the first preset)
// to callbacks; releaseDeviceResources() takes everything down again so that no
// device object is left behind.
//
//     DeviceResources res;
//     DeviceAllocation in{.device = &device, .texts = &texts, .textureCache = &cache,
//                         .renderWidth = 1280, .renderHeight = 720, ...};
//     if (!allocateDeviceResources(in, res)) stop();
//     ...
//     releaseDeviceResources(res, cache, {});
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "gpu/noise.h"
#include "gpu/shader_record.h"
#include "gpu/shader_sources.h"
#include "gpu/texture_cache.h"
#include "platform/gfx/gfx.h"

namespace vortelle {

inline constexpr int kBlurTextureCount = 6;
// The composite grid is fixed; the warp mesh follows the grid settings.
inline constexpr int kCompositeGridColumns = 32;
inline constexpr int kCompositeGridRows = 24;
inline constexpr int kCompositeGridIndexCount = 3960;
// Floats of one vertex record in the engine's one input layout (position 3, colour
// 4, texture coordinate 4, radius and angle 2), and of one auxiliary mesh record
// (radius, angle, blend slope, blend offset).
inline constexpr int kMeshVertexFloats = 13;
inline constexpr int kMeshAuxFloats = 4;

// Where each field of a vertex record lies, in floats.
enum MeshVertexField : int {
    kMeshX = 0,
    kMeshR = 3,
    kMeshU = 7,
    kMeshUBase = 9,
    kMeshRad = 11,
};
// And of an auxiliary record.
enum MeshAuxField : int { kAuxRad = 0, kAuxAng = 1, kAuxBlendSlope = 2, kAuxBlendOffset = 3 };

// What the fixed parts of the mesh and grid depend on.
struct MeshGeometry {
    int32_t textureWidth = 1;  // the internal images
    int32_t textureHeight = 1;
    float aspectX = 1, aspectY = 1;
};

// The warp mesh and composite grid. build() writes their fixed parts (positions,
// unwarped coordinates, radius and angle, the blend pattern's slope 1 and offset 0,
// the index lists); the passes rewrite colours and warped coordinates every frame.
// Vertices are kept as raw records of kMeshVertexFloats floats so this library need
// not know the render layer's vertex type, whose layout they share.
struct MeshArrays {
    int32_t gridX = 0;
    int32_t gridY = 0;
    std::vector<float> vertices;        // (gridX + 1) * (gridY + 1) records, row by row
    std::vector<float> aux;             // one auxiliary record per vertex
    std::vector<uint32_t> indices;      // gridX * gridY * 6, in four quadrants
    std::vector<float> gridVertices;    // 32 * 24 records
    std::vector<uint32_t> gridIndices;  // 3960

    void build(int32_t gridX, int32_t gridY, const MeshGeometry& geometry);
    void release();
};

struct DeviceResources {
    int32_t shaderLevel = 0;  // 0: no engine or preset shaders are used
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    gfx::Texture frameTextures[2];
    gfx::Texture blurTextures[kBlurTextureCount];
    int32_t blurWidth[kBlurTextureCount] = {};
    int32_t blurHeight[kBlurTextureCount] = {};
    float aspectX = 1, aspectY = 1, invAspectX = 1, invAspectY = 1;
    EngineShaders engineShaders;
    MeshArrays mesh;
    bool noiseMade = false;

    // The finished blur levels as CShaderParams wants them (null when not made).
    void blurTargets(const gfx::Texture* out[3]) const;
};

// What allocation needs: the device, the engine texts and texture cache, the
// settings and output size, and the preset layer's steps.
struct DeviceAllocation {
    gfx::Device* device = nullptr;
    const EngineShaderTexts* texts = nullptr;
    TextureCache* textureCache = nullptr;
    int32_t presetSwitchCount = 0;
    int32_t renderWidth = 0;  // the output surface
    int32_t renderHeight = 0;
    int32_t textureSize = -1;       // setting: -1 output size, -2 nearest power of two, else a side
    int32_t shaderLevelLimit = -1;  // setting: -1 automatic
    int32_t gridX = 48;
    int32_t gridY = 36;
    // Set once the first preset has been chosen (kept by the engine across allocations).
    bool* firstPresetChosen = nullptr;
    // A second allocation in the same engine life recompiles the current preset's shaders.
    std::function<void()> compileCurrentPresetShaders = {};
    // The first one starts the preset scan if needed, waits for enough presets and
    // chooses the first preset with blend time 0, under the engine lock.
    std::function<void()> chooseFirstPreset = {};
    // The reason of a failure (which shader, which texture), for tools and tests.
    std::string* errors = nullptr;
    // The counter the noise textures are reseeded from; empty: the monotonic clock.
    NoiseCounter readCounter = {};
    // Where textures are made (tests refuse sizes through it); empty: the device.
    std::function<gfx::Texture(const gfx::TextureDesc&)> makeTexture = {};
};

// The pixel shader capability of a Direct3D feature level: below 9_1 -> 0, 9_1 -> 2,
// 9_2 -> 3, 9_3 and above -> 4.
int32_t shaderLevelForFeatureLevel(uint32_t featureLevel);
// The power of two nearest to an output of width x height (weighted towards the
// larger side).
int32_t nearestPowerOfTwo(int32_t width, int32_t height);
// Sizes of the six blur targets for internal images of width x height.
void blurTextureSizes(int32_t width, int32_t height, int32_t outWidth[kBlurTextureCount],
                      int32_t outHeight[kBlurTextureCount]);
// The cache name of blur target i: blur1doNOTuseME, blur1, blur2doNOTuseME, ...
std::string blurTextureName(int index);

// Makes everything, in order. False when an engine shader does not compile, when
// the frame images cannot be made even at the smallest size, or when a noise
// texture fails; what was made stays for releaseDeviceResources(). Allocating again
// is done after a release, as the engine does, since the cache entries of the blur
// targets and noise textures are made afresh.
bool allocateDeviceResources(const DeviceAllocation& in, DeviceResources& res);

// The environment preset shader compiles need, from what allocation made: the
// shader level, the fallbacks and the blur targets for names that sample them.
PresetShaderEnvironment presetShaderEnvironment(const DeviceResources& res, gfx::Device& device,
                                                std::string_view include, TextureCache& cache,
                                                int32_t presetSwitchCount);

struct DeviceRelease {
    // Finishes a pending blended load at once and stops the current preset blending.
    std::function<void()> finishPendingLoad = {};
    // Releases the preset states' shader records.
    std::function<void()> releasePresetShaders = {};
};

// Releases everything allocateDeviceResources() made, in order: the pending load,
// every texture of the cache (noise, image files, blur targets), the shader records,
// the frame images and the mesh arrays.
void releaseDeviceResources(DeviceResources& res, TextureCache& cache, const DeviceRelease& steps);

}  // namespace vortelle
