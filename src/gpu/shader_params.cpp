// CShaderParams: the registry of live records, resolving sampler and constant
// names after a compile, and applying the record before each draw.
#include "gpu/shader_params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/engine_random.h"

namespace vortelle {

namespace sc = shader_compiler;

// The position in this list is the index into CShaderParams::rotations and into rotSpeed, rotBase
// and rotXlate of the frame values, so reordering it would give shaders another matrix's motion.
const char* const kRotationNames[20] = {"rot_s1",  "rot_s2",  "rot_s3",  "rot_s4",  "rot_d1",
                                        "rot_d2",  "rot_d3",  "rot_d4",  "rot_f1",  "rot_f2",
                                        "rot_f3",  "rot_f4",  "rot_vf1", "rot_vf2", "rot_vf3",
                                        "rot_vf4", "rot_uf1", "rot_uf2", "rot_uf3", "rot_uf4"};

namespace {

// The process-wide list that eviction walks. Made on first use and never
// destroyed, so records and caches inside objects with static lifetime (the
// engine is one) may come and go in any order, even at exit.
struct Registry {
    // Guards the list and also the slots of listed records while operator= replaces them.
    std::mutex mutex;
    std::vector<CShaderParams*> records;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

void registerRecord(CShaderParams* p) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.records.push_back(p);
}

void unregisterRecord(CShaderParams* p) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = std::find(r.records.begin(), r.records.end(), p);
    // A record that is not in the list is ignored.
    if (it != r.records.end()) r.records.erase(it);
}

constexpr std::string_view kSamplerPrefix = "sampler_";
constexpr std::string_view kTexsizePrefix = "texsize_";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "_c" followed by a decimal number below 24, or -1.
int constantIndex(std::string_view name) {
    // Accepts _c0 to _c23 and gives the number. The length limit keeps n at two digits, so it
    // cannot overflow; _c24 gives -1, and _c05 gives 5 just as _c5 does.
    if (name.size() < 3 || name.size() > 4 || name.substr(0, 2) != "_c") return -1;
    int n = 0;
    for (char c : name.substr(2)) {
        if (!isDigit(c)) return -1;
        n = n * 10 + (c - '0');
    }
    return n < 24 ? n : -1;
}

// Maps _qa to 0 up to _qh to 7. Each index stands for four consecutive q values, so _qb receives
// q[4] to q[7] in applyShaderParams.
int qIndex(std::string_view name) {
    if (name.size() != 3 || name.substr(0, 2) != "_q") return -1;
    return name[2] >= 'a' && name[2] <= 'h' ? name[2] - 'a' : -1;
}

void setHandle(ConstantHandle& handle, ConstantHandle found) {
    if (!handle) handle = found;  // the first variable of a name wins, as lookups by name do
}

}  // namespace

// f runs with the registry's mutex held, and that mutex is not recursive. It must not create,
// copy, assign or destroy a CShaderParams, nor call liveShaderParamsCount, or the thread would
// lock the mutex a second time.
void forEachShaderParams(const std::function<void(CShaderParams&)>& f) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (CShaderParams* p : r.records) f(*p);
}

size_t liveShaderParamsCount() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.records.size();
}

// Strips sampler_ and then a two-letter filter and address code. sampler_fc_clouds gives the name
// clouds with linear set and wrap cleared; without a known code both flags keep the defaults of
// SamplerName and prefixed is not set by this function.
SamplerName parseSamplerName(std::string_view declared) {
    SamplerName out;
    std::string_view name = declared;
    if (name.substr(0, kSamplerPrefix.size()) == kSamplerPrefix)
        name.remove_prefix(kSamplerPrefix.size());
    // The length test makes sure that at least one character of the name remains after the three
    // are removed.
    if (name.size() > 3 && name[2] == '_') {
        char a = char(std::tolower(uint8_t(name[0])));
        char b = char(std::tolower(uint8_t(name[1])));
        // The two letters match in either order, and lower-casing them first makes WF_ the same as
        // fw_.
        auto is = [&](char x, char y) { return (a == x && b == y) || (a == y && b == x); };
        out.prefixed = true;
        if (is('f', 'w')) {
            out.linear = true, out.wrap = true;
        } else if (is('f', 'c')) {
            out.linear = true, out.wrap = false;
        } else if (is('p', 'w')) {
            out.linear = false, out.wrap = true;
        } else if (is('p', 'c')) {
            out.linear = false, out.wrap = false;
        } else {
            out.prefixed = false;
        }
        name.remove_prefix(3);
    }
    out.name = std::string(name);
    return out;
}

// Reads rand, two digits and an optional underscore with a prefix. rand07_tiles gives 7 and tiles,
// rand07 gives 7 and an empty prefix, and rand07x gives -1. Numbers up to 99 are returned;
// cacheParams is what limits them to 15.
int parseRandomTextureName(std::string_view name, std::string* prefix) {
    if (name.size() < 6 || name.substr(0, 4) != "rand" || !isDigit(name[4]) || !isDigit(name[5]))
        return -1;
    if (name.size() > 6 && name[6] != '_') return -1;
    if (prefix != nullptr) *prefix = name.size() > 7 ? std::string(name.substr(7)) : std::string();
    return (name[4] - '0') * 10 + (name[5] - '0');
}

// The record is cleared before it is registered, so a walk through the registry cannot meet slots
// that are not yet set.
CShaderParams::CShaderParams() {
    clear();
    registerRecord(this);
}

// The registry holds addresses, so a copy needs an entry of its own, and its members are complete
// before it is listed. Without that entry eviction would not reach the textures this copy points
// at.
CShaderParams::CShaderParams(const CShaderParams& other)
    : randFrame(other.randFrame),
      randPreset(other.randPreset),
      constC(other.constC),
      constQ(other.constQ),
      rotations(other.rotations),
      randRotations(other.randRotations),
      texSizes(other.texSizes),
      slots(other.slots),
      kinds(other.kinds) {
    registerRecord(this);
}

// Both records keep their addresses, so their registry entries stay as they are and only the
// contents change.
CShaderParams& CShaderParams::operator=(const CShaderParams& other) {
    if (this == &other) return *this;
    // Slots are read by eviction through the registry; copy them under its lock.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    randFrame = other.randFrame;
    randPreset = other.randPreset;
    constC = other.constC;
    constQ = other.constQ;
    rotations = other.rotations;
    randRotations = other.randRotations;
    texSizes = other.texSizes;
    slots = other.slots;
    kinds = other.kinds;
    return *this;
}

CShaderParams::~CShaderParams() { unregisterRecord(this); }

void CShaderParams::clear() {
    randFrame = {};
    randPreset = {};
    constC.fill({});
    constQ.fill({});
    rotations.fill({});
    randRotations.fill({});
    texSizes.clear();
    // Only the texture pointers are reset here. The filter, wrap and register values stay from
    // before and are set again by cacheParams for the slots a shader uses.
    for (ShaderSlot& s : slots) s.texture = nullptr;
    kinds.fill(TextureKind::named);
}

// Compares addresses only and does not touch the texture. The slot keeps its kind, and
// applyShaderParams skips the sampler of a named or blur slot whose texture is gone.
void CShaderParams::forgetTexture(const gfx::Texture* texture) {
    for (ShaderSlot& s : slots) {
        if (s.texture == texture) s.texture = nullptr;
    }
}

// Samplers are resolved first and constants second, since texsize_ constants need the textures in
// the cache and the names chosen for random ones. A false return comes from the first pass, so the
// record is then only partly filled and has no constant handles.
bool CShaderParams::cacheParams(const ConstantTable& table, const ShaderParamsContext& context) {
    clear();
    // Remembers which texture each random number was given, so that a texsize_ constant of the
    // same number describes the texture that was really bound.
    std::string randomNames[16];

    for (const sc::BoundResource& res : table.resources()) {
        if (res.kind != sc::ResourceKind::sampler || res.bindPoint >= uint32_t(kShaderSlots))
            continue;
        const int slot = int(res.bindPoint);
        SamplerName parsed = parseSamplerName(res.name);
        ShaderSlot& s = slots[size_t(slot)];
        s.linear = parsed.linear;
        s.wrap = parsed.wrap;
        // -1 stands for a sampler with no texture of the same declared name; applyShaderParams
        // then binds no texture for it as long as the slot is filled.
        s.textureRegister = -1;
        for (const sc::BoundResource& tex : table.resources()) {
            if (tex.kind == sc::ResourceKind::texture && tex.name == res.name) {
                s.textureRegister = int32_t(tex.bindPoint);
                break;
            }
        }
        const std::string& name = parsed.name;
        // No texture is stored for main. applyShaderParams takes it from the frame values at each
        // draw, so it may change without resolving the names again.
        if (name == "main") {
            kinds[size_t(slot)] = TextureKind::main;
            continue;
        }
        if (name == "blur1" || name == "blur2" || name == "blur3") {
            // The digit gives a zero-based level: blur2 has '2' at position 4, so level is 1. The
            // kinds of the three blur levels must stay consecutive for the addition below.
            int level = name[4] - '1';
            kinds[size_t(slot)] = TextureKind(int32_t(TextureKind::blur1) + level);
            const gfx::Texture* blur = context.blurTextures[level];
            // The cache is asked only when the context gives no texture for the level. Unlike a
            // named texture, a blur texture found in neither place does not fail the call.
            if (blur == nullptr && context.cache != nullptr) {
                if (TexInfo* e = context.cache->find(name)) blur = e->texture;
            }
            s.texture = blur;
            // Linear filtering and clamping are the defaults for blur textures, but a filter code
            // written in the sampler's name takes precedence.
            if (!parsed.prefixed) s.linear = true, s.wrap = false;
            continue;
        }
        kinds[size_t(slot)] = TextureKind::named;
        std::string textureName = name;
        std::string prefix;
        int nn = parseRandomTextureName(name, &prefix);
        // Numbers above 15 have no place in randomNames, so such a name is looked up as an
        // ordinary texture name.
        if (nn >= 0 && nn <= 15) {
            std::string chosen;
            if (context.cache != nullptr && context.cache->pickRandomTexture(prefix, chosen)) {
                // Only the last extension is dropped, so clouds.v2.jpg becomes clouds.v2.
                size_t dot = chosen.rfind('.');
                textureName = dot == std::string::npos ? chosen : chosen.substr(0, dot);
            } else {
                // With nothing to pick, a pattern such as [rand07] tiles* stands in as the name.
                // The prefix is cut at 250 characters, so the longest result is 261 with its end
                // mark and fits the buffer.
                char buffer[300];
                if (prefix.empty())
                    std::snprintf(buffer, sizeof buffer, "[rand%02d] *", nn);
                else
                    std::snprintf(buffer, sizeof buffer, "[rand%02d] %.250s*", nn, prefix.c_str());
                textureName = buffer;
            }
            randomNames[nn] = textureName;
        }
        const gfx::Texture* texture =
            context.cache != nullptr
                ? context.cache->acquire(textureName, context.presetSwitchCount)
                : nullptr;
        // A missing named texture makes the whole shader fail to resolve, and so does a named
        // sampler when the context has no cache.
        if (texture == nullptr) return false;
        s.texture = texture;
    }

    const std::vector<ConstantVariable>& vars = table.variables();
    for (size_t i = 0; i < vars.size(); ++i) {
        const sc::Variable& v = vars[i].info;
        // Handles of unused or non-float variables stay unset, and applyShaderParams skips unset
        // handles, so such constants cost nothing at each draw.
        if (!v.used || v.type != sc::VariableType::floatType) continue;
        // A handle is the variable's position in table.variables(), so the record fits only the
        // table it was resolved against.
        const ConstantHandle handle{int32_t(i)};
        const std::string_view name = v.name;
        if (v.varClass == sc::VariableClass::matrixRows ||
            v.varClass == sc::VariableClass::matrixColumns) {
            for (int k = 0; k < 20; ++k) {
                if (name == kRotationNames[k]) setHandle(rotations[size_t(k)], handle);
            }
            // rot_rand1 to rot_rand4 map to 0 to 3. These are kept apart from the twenty named
            // rotations because their matrices are drawn anew at each apply.
            if (name.size() == 9 && name.substr(0, 8) == "rot_rand" && name[8] >= '1' &&
                name[8] <= '4')
                setHandle(randRotations[size_t(name[8] - '1')], handle);
            continue;
        }
        // A scalar declared under one of the names below is passed over, since the values are
        // written as four floats.
        if (v.varClass != sc::VariableClass::vector) continue;
        if (name == "rand_frame") {
            setHandle(randFrame, handle);
        } else if (name == "rand_preset") {
            setHandle(randPreset, handle);
        } else if (int c = constantIndex(name); c >= 0) {
            setHandle(constC[size_t(c)], handle);
        } else if (int q = qIndex(name); q >= 0) {
            setHandle(constQ[size_t(q)], handle);
        } else if (name.substr(0, kTexsizePrefix.size()) == kTexsizePrefix) {
            std::string textureName(name.substr(kTexsizePrefix.size()));
            int nn = parseRandomTextureName(textureName);
            // For texsize_rand07_tiles the number is 7, and the name chosen for the sampler with
            // that number replaces the literal one.
            if (nn >= 0 && nn <= 15 && !randomNames[nn].empty()) textureName = randomNames[nn];
            if (context.cache == nullptr) continue;
            // The size is copied now and not read again at draw time. A texture that is not in the
            // cache adds no entry, so its constant is left unwritten.
            if (TexInfo* e = context.cache->find(textureName))
                texSizes.push_back({textureName, handle, e->width, e->height});
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------

ContextResourceBinder::ContextResourceBinder(gfx::Device& device) : context_(device.context()) {
    const gfx::Filter filters[2] = {gfx::Filter::point, gfx::Filter::linear};
    const gfx::Address addresses[2] = {gfx::Address::wrap, gfx::Address::clamp};
    for (int f = 0; f < 2; ++f) {
        for (int a = 0; a < 2; ++a) {
            // The four samplers lie as point wrap, point clamp, linear wrap, linear clamp.
            // setSampler computes the same index, so the two orders must agree.
            samplers_[f * 2 + a] = device.makeSampler({.filter = filters[f],
                                                       .addressU = addresses[a],
                                                       .addressV = addresses[a],
                                                       .addressW = addresses[a]});
        }
    }
}

// Slot numbers come from shader reflection, so one beyond what the context offers is dropped here.
void ContextResourceBinder::setTexture(int slot, const gfx::Texture* texture) {
    if (slot >= 0 && slot < gfx::Context::kTextureSlots) context_.setTexture(slot, texture);
}

void ContextResourceBinder::setSampler(int slot, gfx::Filter filter, gfx::Address address) {
    if (slot < 0 || slot >= gfx::Context::kSamplerSlots) return;
    const bool linear = filter == gfx::Filter::linear;
    const bool clamp = address == gfx::Address::clamp;
    // Only the four prepared combinations exist; another filter or address mode leaves the slot's
    // sampler as it was.
    if ((!linear && filter != gfx::Filter::point) || (!clamp && address != gfx::Address::wrap)) {
        return;
    }
    context_.setSampler(slot, &samplers_[(linear ? 2 : 0) + (clamp ? 1 : 0)]);
}

// ---------------------------------------------------------------------------------------

namespace {

using Matrix = float[4][4];

void identity(Matrix m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
    }
}

// The product is built in t first, so out may be the same matrix as a or b. rotationMatrix relies
// on this when it multiplies out in place.
void multiply(const Matrix a, const Matrix b, Matrix out) {
    Matrix t;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[r][k] * b[k][c];
            t[r][c] = s;
        }
    }
    std::memcpy(out, t, sizeof t);
}

}  // namespace

// Builds M for row vectors, which is why the translation sits in the last row. A point is turned
// about x, moved by t, then turned about z and finally about y.
void rotationMatrix(float ax, float ay, float az, const float t[3], float out[4][4]) {
    Matrix rx, ry, rz, tr;
    identity(rx);
    rx[1][1] = std::cos(ax), rx[1][2] = std::sin(ax);
    rx[2][1] = -std::sin(ax), rx[2][2] = std::cos(ax);
    identity(ry);
    ry[0][0] = std::cos(ay), ry[0][2] = -std::sin(ay);
    ry[2][0] = std::sin(ay), ry[2][2] = std::cos(ay);
    identity(rz);
    rz[0][0] = std::cos(az), rz[0][1] = std::sin(az);
    rz[1][0] = -std::sin(az), rz[1][1] = std::cos(az);
    identity(tr);
    tr[3][0] = t[0], tr[3][1] = t[1], tr[3][2] = t[2];
    // The order decides what t means: the two later turns rotate the translation as well. With az
    // a quarter turn, the other angles 0 and t (1, 0, 0), the origin ends up at (0, 1, 0).
    multiply(rx, tr, out);
    multiply(out, rz, out);
    multiply(out, ry, out);
}

void applyShaderParams(const CShaderParams& params, ConstantTable& table,
                       const ShaderFrameValues& v, ShaderResourceBinder& binder,
                       int& maxBlurLevel) {
    for (int i = 0; i < kShaderSlots; ++i) {
        const ShaderSlot& s = params.slots[size_t(i)];
        const TextureKind kind = params.kinds[size_t(i)];
        const gfx::Texture* texture;
        int reg;
        if (kind == TextureKind::main) {
            texture = v.mainTexture;
            reg = s.textureRegister;
        } else {
            texture = s.texture;
            reg = texture != nullptr ? s.textureRegister : i;
        }
        if (reg >= 0) binder.setTexture(reg, texture);
        if (kind == TextureKind::main || s.texture != nullptr)
            binder.setSampler(i, s.linear ? gfx::Filter::linear : gfx::Filter::point,
                              s.wrap ? gfx::Address::wrap : gfx::Address::clamp);
        if (kind == TextureKind::blur1 || kind == TextureKind::blur2 || kind == TextureKind::blur3)
            maxBlurLevel = std::max(maxBlurLevel, int(kind) - 2);
    }

    for (const TexSizeParamInfo& t : params.texSizes) {
        const float size[4] = {float(t.width), float(t.height), 1.0f / float(t.width),
                               1.0f / float(t.height)};
        table.setVector(t.handle, size);
    }

    auto set = [&table](ConstantHandle h, float x, float y, float z, float w) {
        if (!h) return;
        const float value[4] = {x, y, z, w};
        table.setVector(h, value);
    };
    const float T = v.time - v.timeBase;
    const float W = float(v.outputWidth), H = float(v.outputHeight);
    const float min1 = v.blurMin[0], max1 = v.blurMax[0];
    const float min2 = v.blurMin[1], max2 = v.blurMax[1];
    const float min3 = v.blurMin[2], max3 = v.blurMax[2];
    const auto& c = params.constC;

    if (params.randFrame) table.setVector(params.randFrame, v.randFrame);
    if (params.randPreset) table.setVector(params.randPreset, v.randPreset);
    const float a = W <= H ? W / H : 1.0f;
    const float b = W > H ? H / W : 1.0f;
    set(c[0], a, b, 1.0f / a, 1.0f / b);
    set(c[1], 0, 0, 0, 0);
    const float sinceLoad = v.time - v.presetLoadTime;
    const float span = v.nextPresetTime - v.presetStartTime;
    // A zero span (no next change scheduled yet) would hand the shader an infinity.
    const float progress = span != 0.0f ? (v.time - v.presetStartTime) / span : 0.0f;
    set(c[2], sinceLoad - 10000.0f * std::trunc(sinceLoad / 10000.0f), v.fps, float(v.frameCount),
        progress);
    set(c[3], v.bass, v.mid, v.treb, v.treb * 0.3333f);
    set(c[4], v.bassAtt, v.midAtt, v.trebAtt, v.trebAtt * 0.3333f);
    set(c[5], max1 - min1, min1, max2 - min2, min2);
    set(c[6], max3 - min3, min3, min1, max1);
    set(c[7], float(v.textureWidth), float(v.textureHeight), 1.0f / float(v.textureWidth),
        1.0f / float(v.textureHeight));
    auto roam = [](float (*f)(float), float x) { return 0.5f + 0.5f * f(x); };
    auto fcos = [](float x) { return std::cos(x); };
    auto fsin = [](float x) { return std::sin(x); };
    set(c[8], roam(fcos, 0.329f * T + 1.2f), roam(fcos, 1.293f * T + 3.9f),
        roam(fcos, 5.070f * T + 2.5f), roam(fcos, 20.051f * T + 5.4f));
    set(c[9], roam(fsin, 0.329f * T + 1.2f), roam(fsin, 1.293f * T + 3.9f),
        roam(fsin, 5.070f * T + 2.5f), roam(fsin, 20.051f * T + 5.4f));
    set(c[10], roam(fcos, 0.0050f * T + 2.7f), roam(fcos, 0.0085f * T + 5.3f),
        roam(fcos, 0.0133f * T + 4.5f), roam(fcos, 0.0217f * T + 3.8f));
    set(c[11], roam(fsin, 0.0050f * T + 2.7f), roam(fsin, 0.0085f * T + 5.3f),
        roam(fsin, 0.0133f * T + 4.5f), roam(fsin, 0.0217f * T + 3.8f));
    const float log2W = std::log(W) / std::log(2.0f), log2H = std::log(H) / std::log(2.0f);
    set(c[12], log2W, log2H, (log2W + log2H) * 0.5f, 0);
    set(c[13], min2, max2, min3, max3);
    for (int k = 0; k < 8; ++k) {
        set(params.constQ[size_t(k)], v.q[4 * k], v.q[4 * k + 1], v.q[4 * k + 2], v.q[4 * k + 3]);
    }

    // The shader's matrix gets M element by element, so presets' mul(float4(p, 1), rot)
    // is (p, 1) M: p rotated and moved.
    for (int k = 0; k < 20; ++k) {
        ConstantHandle h = params.rotations[size_t(k)];
        if (!h) continue;
        float m[4][4];
        rotationMatrix(T * v.rotSpeed[k][0] + v.rotBase[k][0],
                       T * v.rotSpeed[k][1] + v.rotBase[k][1],
                       T * v.rotSpeed[k][2] + v.rotBase[k][2], v.rotXlate[k], m);
        table.setMatrix(h, m);
    }
    for (ConstantHandle h : params.randRotations) {
        if (!h) continue;
        float a1 = engineUnitDraw() * 6.28f, a2 = engineUnitDraw() * 6.28f,
              a3 = engineUnitDraw() * 6.28f;
        float t4 = engineUnitDraw(), t5 = engineUnitDraw(), t6 = engineUnitDraw();
        const float t[3] = {t6, t5, t4};
        float m[4][4];
        rotationMatrix(a1, a2, a3, t, m);
        table.setMatrix(h, m);
    }
}

}  // namespace vortelle
