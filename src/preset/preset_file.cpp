// PresetState::load: reads a preset file through the key index, in the order
// of the key table below (the conventional order of the keys in a file, which
// keeps lookups on the index's fast path).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <variant>

#include "preset/c_locale.h"
#include "preset/default_shaders.h"
#include "preset/preset_keys.h"
#include "preset/preset_state.h"

namespace vortelle {
namespace {

// A bool key stores 1 for any non-zero integer; an int key stores what it reads.
struct BoolField {
    bool PresetState::*field;
};
using PresetField =
    std::variant<float PresetState::*, BlendedParam PresetState::*, int PresetState::*, BoolField>;

struct PresetKey {
    const char* key;
    PresetField field;
};

// Keys before the custom waves and shapes.
const PresetKey kHeadKeys[] = {
    {"fRating", &PresetState::fRating},
    {"fDecay", &PresetState::fDecay},
    {"fGammaAdj", &PresetState::fGammaAdj},
    {"fVideoEchoZoom", &PresetState::fVideoEchoZoom},
    {"fVideoEchoAlpha", &PresetState::fVideoEchoAlpha},
    {"nVideoEchoOrientation", &PresetState::nVideoEchoOrientation},
    {"bRedBlueStereo", BoolField{&PresetState::bRedBlueStereo}},
    {"bBrighten", BoolField{&PresetState::bBrighten}},
    {"bDarken", BoolField{&PresetState::bDarken}},
    {"bSolarize", BoolField{&PresetState::bSolarize}},
    {"bInvert", BoolField{&PresetState::bInvert}},
    {"fShader", &PresetState::fShader},
    {"b1n", &PresetState::b1n},
    {"b2n", &PresetState::b2n},
    {"b3n", &PresetState::b3n},
    {"b1x", &PresetState::b1x},
    {"b2x", &PresetState::b2x},
    {"b3x", &PresetState::b3x},
    {"b1ed", &PresetState::b1ed},
    {"nWaveMode", &PresetState::nWaveMode},
    {"bAdditiveWaves", BoolField{&PresetState::bAdditiveWaves}},
    {"bWaveDots", BoolField{&PresetState::bWaveDots}},
    {"bWaveThick", BoolField{&PresetState::bWaveThick}},
    {"bModWaveAlphaByVolume", BoolField{&PresetState::bModWaveAlphaByVolume}},
    {"bMaximizeWaveColor", BoolField{&PresetState::bMaximizeWaveColor}},
    {"fWaveAlpha", &PresetState::fWaveAlpha},
    {"fWaveScale", &PresetState::fWaveScale},
    {"fWaveSmoothing", &PresetState::fWaveSmoothing},
    {"fWaveParam", &PresetState::fWaveParam},
    {"fModWaveAlphaStart", &PresetState::fModWaveAlphaStart},
    {"fModWaveAlphaEnd", &PresetState::fModWaveAlphaEnd},
    {"wave_r", &PresetState::wave_r},
    {"wave_g", &PresetState::wave_g},
    {"wave_b", &PresetState::wave_b},
    {"wave_x", &PresetState::wave_x},
    {"wave_y", &PresetState::wave_y},
    {"nMotionVectorsX", &PresetState::nMotionVectorsX},
    {"nMotionVectorsY", &PresetState::nMotionVectorsY},
    {"mv_dx", &PresetState::mv_dx},
    {"mv_dy", &PresetState::mv_dy},
    {"mv_l", &PresetState::mv_l},
    {"mv_r", &PresetState::mv_r},
    {"mv_g", &PresetState::mv_g},
    {"mv_b", &PresetState::mv_b},
};

// Motion keys after the waves and shapes.
const PresetKey kMotionKeys[] = {
    {"zoom", &PresetState::zoom},
    {"rot", &PresetState::rot},
    {"cx", &PresetState::cx},
    {"cy", &PresetState::cy},
    {"dx", &PresetState::dx},
    {"dy", &PresetState::dy},
    {"warp", &PresetState::warp},
    {"sx", &PresetState::sx},
    {"sy", &PresetState::sy},
    {"bTexWrap", BoolField{&PresetState::bTexWrap}},
    {"bDarkenCenter", BoolField{&PresetState::bDarkenCenter}},
    {"fWarpAnimSpeed", &PresetState::fWarpAnimSpeed},
    {"fWarpScale", &PresetState::fWarpScale},
    {"fZoomExponent", &PresetState::fZoomExponent},
    {"ob_size", &PresetState::ob_size},
    {"ob_r", &PresetState::ob_r},
    {"ob_g", &PresetState::ob_g},
    {"ob_b", &PresetState::ob_b},
    {"ob_a", &PresetState::ob_a},
    {"ib_size", &PresetState::ib_size},
    {"ib_r", &PresetState::ib_r},
    {"ib_g", &PresetState::ib_g},
    {"ib_b", &PresetState::ib_b},
    {"ib_a", &PresetState::ib_a},
};

template <typename Record>
struct RecordKey {
    const char* name;
    std::variant<int Record::*, float Record::*> field;
};

const RecordKey<CustomWave> kWaveKeys[] = {
    {"enabled", &CustomWave::enabled},
    {"samples", &CustomWave::samples},
    {"sep", &CustomWave::sep},
    {"bSpectrum", &CustomWave::bSpectrum},
    {"bUseDots", &CustomWave::bUseDots},
    {"bDrawThick", &CustomWave::bDrawThick},
    {"bAdditive", &CustomWave::bAdditive},
    {"scaling", &CustomWave::scaling},
    {"smoothing", &CustomWave::smoothing},
    {"r", &CustomWave::r},
    {"g", &CustomWave::g},
    {"b", &CustomWave::b},
    {"a", &CustomWave::a},
};

const RecordKey<CustomShape> kShapeKeys[] = {
    {"enabled", &CustomShape::enabled},
    {"sides", &CustomShape::sides},
    {"additive", &CustomShape::additive},
    {"thickOutline", &CustomShape::thickOutline},
    {"textured", &CustomShape::textured},
    {"num_inst", &CustomShape::num_inst},
    {"x", &CustomShape::x},
    {"y", &CustomShape::y},
    {"rad", &CustomShape::rad},
    {"ang", &CustomShape::ang},
    {"tex_ang", &CustomShape::tex_ang},
    {"tex_zoom", &CustomShape::tex_zoom},
    {"r", &CustomShape::r},
    {"g", &CustomShape::g},
    {"b", &CustomShape::b},
    {"a", &CustomShape::a},
    {"r2", &CustomShape::r2},
    {"g2", &CustomShape::g2},
    {"b2", &CustomShape::b2},
    {"a2", &CustomShape::a2},
    {"border_r", &CustomShape::border_r},
    {"border_g", &CustomShape::border_g},
    {"border_b", &CustomShape::border_b},
    {"border_a", &CustomShape::border_a},
};

// Reads parameter values: a value is cut to what a 255-byte buffer holds and
// parsed as a C string.
class ParamReader {
  public:
    explicit ParamReader(PresetKeyIndex& index) : index_(index) {}

    // The value as a terminated C string, or null when the key is absent.
    const char* value(std::string_view key) {
        const std::optional<std::string_view> found = index_.lookup(key, kParamBufferLength);
        if (!found) {
            return nullptr;
        }
        const size_t length = std::min(found->size(), sizeof buffer_ - 1);
        std::memcpy(buffer_, found->data(), length);
        buffer_[length] = '\0';
        return buffer_;
    }
    bool readFloat(std::string_view key, float& out) {
        const char* text = value(key);
        return text != nullptr && parseFloatC(text, out);
    }
    bool readInt(std::string_view key, int& out) {
        const char* text = value(key);
        return text != nullptr && parseIntC(text, out);
    }

  private:
    PresetKeyIndex& index_;
    char buffer_[kParamBufferLength];
};

void readPresetKey(ParamReader& reader, PresetState& state, const PresetKey& entry) {
    std::visit(
        [&](auto field) {
            using Field = decltype(field);
            if constexpr (std::is_same_v<Field, float PresetState::*>) {
                reader.readFloat(entry.key, state.*field);
            } else if constexpr (std::is_same_v<Field, BlendedParam PresetState::*>) {
                float value = 0.0f;
                if (reader.readFloat(entry.key, value)) {
                    (state.*field).set(value);
                }
            } else if constexpr (std::is_same_v<Field, int PresetState::*>) {
                reader.readInt(entry.key, state.*field);
            } else {
                int value = 0;
                if (reader.readInt(entry.key, value)) {
                    state.*(field.field) = value != 0;
                }
            }
        },
        entry.field);
}

// Reads the keys "<kind>_<number>_<field>" of one wave or shape (number 0 to 3).
template <typename Record, size_t N>
void readRecordKeys(ParamReader& reader, Record& record, std::string_view kind, int number,
                    const RecordKey<Record> (&keys)[N]) {
    char key[64];
    std::memcpy(key, kind.data(), kind.size());
    size_t head = kind.size();
    key[head++] = '_';
    key[head++] = static_cast<char>('0' + number);
    key[head++] = '_';
    for (const RecordKey<Record>& entry : keys) {
        const size_t fieldLength = std::strlen(entry.name);
        std::memcpy(key + head, entry.name, fieldLength);
        const std::string_view name(key, head + fieldLength);
        std::visit(
            [&](auto field) {
                using Field = decltype(field);
                if constexpr (std::is_same_v<Field, int Record::*>) {
                    reader.readInt(name, record.*field);
                } else {
                    reader.readFloat(name, record.*field);
                }
            },
            entry.field);
    }
}

// The file name without folder and extension, kept within the description's
// size (cut at a character boundary of UTF-8 text).
std::string descriptionFromPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    if (name.size() > static_cast<size_t>(kDescriptionMaxLength)) {
        size_t cut = kDescriptionMaxLength;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name;
}

void readShaderVersions(ParamReader& reader, PresetState& state) {
    int fileVersion = 0;
    state.warpShaderVersion = 0;
    state.compShaderVersion = 0;
    if (!reader.readInt("VORTELLE_PRESET_VERSION", fileVersion) || fileVersion < 200) {
        return;
    }
    if (fileVersion == 200) {
        int version = 2;
        if (!reader.readInt("PSVERSION", version)) {
            version = 2;
        }
        state.warpShaderVersion = state.compShaderVersion = version;
        return;
    }
    int warpVersion = 2;
    int compVersion = 2;
    if (!reader.readInt("PSVERSION_WARP", warpVersion)) {
        warpVersion = 2;
    }
    if (!reader.readInt("PSVERSION_COMP", compVersion)) {
        compVersion = 2;
    }
    state.warpShaderVersion = warpVersion;
    state.compShaderVersion = compVersion;
}

void readCode(PresetKeyIndex& index, std::string& text, const std::string& prefix,
              PresetSourceMap* sourceMap) {
    std::vector<PresetSourceMap::Line>* lines =
        sourceMap != nullptr ? &sourceMap->linesByPrefix[prefix] : nullptr;
    if (lines != nullptr) {
        lines->clear();
    }
    readCodeLines(index, text, prefix, lines);
}

}  // namespace

bool PresetState::load(const std::string& path, const PresetFrameInputs& engine,
                       const PresetShaderTemplates& templates, PresetSourceMap* sourceMap) {
    // The same as resetToDefaults: compile binds the variables below, and so
    // does the early return.
    resetAllButBindings();
    loadTime = engine.engineTime;
    description = descriptionFromPath(path);
    if (sourceMap != nullptr) {
        sourceMap->linesByPrefix.clear();
    }

    PresetKeyIndex& index = presetKeyIndex();
    if (!index.open(path)) {
        bindVariables();
        return false;
    }
    ParamReader reader(index);
    readShaderVersions(reader, *this);

    for (const PresetKey& entry : kHeadKeys) {
        readPresetKey(reader, *this, entry);
    }
    // Old files switch motion vectors on and off; newer ones give their alpha.
    int vectorsOn = 0;
    const bool vectorsOnRead = reader.readInt("bMotionVectorsOn", vectorsOn);
    mv_a.set(vectorsOnRead && vectorsOn != 0 ? 1.0f : 0.0f);
    float alpha = 0.0f;
    if (reader.readFloat("mv_a", alpha)) {
        mv_a.set(alpha);
    }

    char prefix[64];
    for (int i = 0; i < kWaveCount; ++i) {
        CustomWave& wave = waves[static_cast<size_t>(i)];
        readRecordKeys(reader, wave, "wavecode", i, kWaveKeys);
        std::snprintf(prefix, sizeof prefix, "wave_%d_init", i);
        readCode(index, wave.initText, prefix, sourceMap);
        std::snprintf(prefix, sizeof prefix, "wave_%d_per_frame", i);
        readCode(index, wave.perFrameText, prefix, sourceMap);
        std::snprintf(prefix, sizeof prefix, "wave_%d_per_point", i);
        readCode(index, wave.perPointText, prefix, sourceMap);
    }
    for (int i = 0; i < kShapeCount; ++i) {
        CustomShape& shape = shapes[static_cast<size_t>(i)];
        readRecordKeys(reader, shape, "shapecode", i, kShapeKeys);
        std::snprintf(prefix, sizeof prefix, "shape_%d_init", i);
        readCode(index, shape.initText, prefix, sourceMap);
        std::snprintf(prefix, sizeof prefix, "shape_%d_per_frame", i);
        readCode(index, shape.perFrameText, prefix, sourceMap);
    }
    for (const PresetKey& entry : kMotionKeys) {
        readPresetKey(reader, *this, entry);
    }

    readCode(index, perFrameInitText, "per_frame_init_", sourceMap);
    readCode(index, perFrameText, "per_frame_", sourceMap);
    readCode(index, perPixelText, "per_pixel_", sourceMap);
    readCode(index, warpShaderText, "warp_", sourceMap);
    if (warpShaderText.empty()) {
        makeDefaultWarpShader(warpShaderText, templates.warp, fDecay.value, bTexWrap);
    }
    readCode(index, compShaderText, "comp_", sourceMap);
    if (compShaderText.empty()) {
        makeDefaultCompShader(compShaderText, templates.comp, fGammaAdj.value,
                              fVideoEchoAlpha.value, fVideoEchoZoom.value, nVideoEchoOrientation,
                              fShader.value, bBrighten, bDarken, bSolarize, bInvert);
    }

    minShaderVersion = std::min(warpShaderVersion, compShaderVersion);
    maxShaderVersion = std::max(warpShaderVersion, compShaderVersion);
    compile(engine);
    return true;
}

}  // namespace vortelle
