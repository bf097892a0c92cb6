// CShaderParams: what a compiled preset or blur shader refers to by name,
// resolved once after compilation (cacheParams) and applied every time the
// shader draws (applyShaderParams): which texture goes to which sampler slot
// with which filtering and addressing, and which of the constants the engine
// supplies the shader declares.
//
//     record.params.cacheParams(*record.table, {.cache = &textureCache,
//                                               .presetSwitchCount = switches});
//     ...
//     applyShaderParams(record.params, *record.table, values, binder, maxBlurLevel);
//     renderContext.setPixelShader(&record.shader, record.table.get());  // commits
//
// The engine and the preset hand their values over as plain data
// (ShaderFrameValues), so this library knows neither. Textures are bound
// through ShaderResourceBinder, which the render context implements (or
// ContextResourceBinder on a bare device context).
//
// Every CShaderParams registers itself in a process-wide list for its life so
// that evicting a texture can clear the slots that still point at it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/constant_table.h"
#include "gpu/texture_cache.h"
#include "platform/gfx/gfx.h"

namespace vortelle {

// One slot per sampler slot of the device; the compiler refuses shaders that need more.
inline constexpr int kShaderSlots = 16;
static_assert(kShaderSlots == gfx::Context::kSamplerSlots &&
              kShaderSlots == gfx::Context::kTextureSlots);

// What a sampler slot samples. 2 is not used.
enum class TextureKind : int32_t { named = 0, main = 1, blur1 = 3, blur2 = 4, blur3 = 5 };

struct ShaderSlot {
    const gfx::Texture* texture = nullptr;  // not owned; null = none
    bool linear = true;                     // else point filtering
    bool wrap = true;                       // else clamp
    int32_t textureRegister = -1;           // bind point of the texture named like the sampler
};

struct TexSizeParamInfo {
    std::string textureName;
    ConstantHandle handle;
    int32_t width = 0;
    int32_t height = 0;
};

// What a sampler's declared name asks for, without looking anything up.
struct SamplerName {
    std::string name;  // after "sampler_" and any two-letter prefix
    bool linear = true;
    bool wrap = true;
    bool prefixed = false;  // a known two-letter prefix set the flags
};
// sampler_pc_foo -> {foo, point, clamp}; sampler_ab_cd -> {cd, defaults}.
SamplerName parseSamplerName(std::string_view declared);

// rand00 .. rand15, optionally followed by "_" and a prefix: the slot number
// and the prefix; -1 when the name is not such a random-texture name.
int parseRandomTextureName(std::string_view name, std::string* prefix = nullptr);

// What cacheParams needs from the engine.
struct ShaderParamsContext {
    TextureCache* cache = nullptr;
    int32_t presetSwitchCount = 0;
    // Final targets of blur levels 1..3; null entries are looked up in the cache
    // under "blur1".."blur3".
    const gfx::Texture* blurTextures[3] = {};
};

class CShaderParams {
  public:
    CShaderParams();
    CShaderParams(const CShaderParams& other);
    CShaderParams& operator=(const CShaderParams& other);
    ~CShaderParams();

    // All handles none, texture sizes emptied, every slot's texture null and kind named.
    void clear();
    // Resolves the table's samplers and constants. Returns false when a sampler's
    // texture could not be found nor loaded: resolution stopped there, later
    // samplers and every constant stay unresolved (the shader still draws).
    bool cacheParams(const ConstantTable& table, const ShaderParamsContext& context);
    // Empties the slots that point at texture (eviction and release).
    void forgetTexture(const gfx::Texture* texture);

    ConstantHandle randFrame;
    ConstantHandle randPreset;
    std::array<ConstantHandle, 24> constC;        // _c0 .. _c23
    std::array<ConstantHandle, 8> constQ;         // _qa .. _qh
    std::array<ConstantHandle, 20> rotations;     // rot_s1..4, rot_d, rot_f, rot_vf, rot_uf
    std::array<ConstantHandle, 4> randRotations;  // rot_rand1 .. rot_rand4
    std::vector<TexSizeParamInfo> texSizes;
    std::array<ShaderSlot, kShaderSlots> slots;
    std::array<TextureKind, kShaderSlots> kinds;
};

// The rotation matrix names in handle order.
extern const char* const kRotationNames[20];

// Calls f on every live CShaderParams of the process (under the registry lock;
// f must not create or destroy a CShaderParams).
void forEachShaderParams(const std::function<void(CShaderParams&)>& f);
size_t liveShaderParamsCount();

// How textures and samplers reach the pipeline: the render context during a frame,
// ContextResourceBinder on a bare device context.
class ShaderResourceBinder {
  public:
    virtual ~ShaderResourceBinder() = default;
    virtual void setTexture(int slot, const gfx::Texture* texture) = 0;
    // Point or linear filtering, wrap or clamp addressing; other values bind nothing.
    virtual void setSampler(int slot, gfx::Filter filter, gfx::Address address) = 0;
};

// A binder on a bare device context with its own four sampler states.
class ContextResourceBinder : public ShaderResourceBinder {
  public:
    explicit ContextResourceBinder(gfx::Device& device);
    void setTexture(int slot, const gfx::Texture* texture) override;
    void setSampler(int slot, gfx::Filter filter, gfx::Address address) override;

  private:
    gfx::Context& context_;
    gfx::Sampler samplers_[4];  // point-wrap, point-clamp, linear-wrap, linear-clamp
};

// The values applyShaderParams writes, filled by the engine each time a shader
// draws. Times are engine seconds.
struct ShaderFrameValues {
    float time = 0;            // engine time
    float timeBase = 0;        // T = time - timeBase drives roam and rotations
    float presetLoadTime = 0;  // when the preset was loaded
    float fps = 30;
    int32_t frameCount = 0;
    float presetStartTime = 0;  // progress = (time - start) / (next - start)
    float nextPresetTime = 1;
    float bass = 0, mid = 0, treb = 0;
    float bassAtt = 0, midAtt = 0, trebAtt = 0;
    float blurMin[3] = {0, 0, 0};  // the preset's blur ranges, as the blur passes adjust them
    float blurMax[3] = {1, 1, 1};
    int32_t outputWidth = 1;  // W, H: the output surface
    int32_t outputHeight = 1;
    int32_t textureWidth = 1;  // the internal images
    int32_t textureHeight = 1;
    float randFrame[4] = {};
    float randPreset[4] = {};
    float q[32] = {};
    // The preset's rotation tables: translation, base angles, angular speeds.
    float rotXlate[20][3] = {};
    float rotBase[20][3] = {};
    float rotSpeed[20][3] = {};
    const gfx::Texture* mainTexture = nullptr;  // frameTextures[0], for kind main
};

// Binds the record's textures and samplers and writes every constant it resolved.
// maxBlurLevel is raised to the highest blur level a slot samples.
void applyShaderParams(const CShaderParams& params, ConstantTable& table,
                       const ShaderFrameValues& values, ShaderResourceBinder& binder,
                       int& maxBlurLevel);

// The matrix of one rotation handle: Rx(ax) * Tr(t) * Rz(az) * Ry(ay), row vectors.
void rotationMatrix(float ax, float ay, float az, const float t[3], float out[4][4]);

}  // namespace vortelle
