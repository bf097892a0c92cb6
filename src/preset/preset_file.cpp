// PresetState::load: reads a preset file through the key index, in the order
// of the parameter lists of preset_variables.h (the conventional order of the
// keys in a file, which keeps lookups on the index's fast path).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <variant>

#include "platform/os/files.h"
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

// load asks for head and motion only, so an entry marked none is passed over by both of its
// passes.
enum class KeyGroup { head, motion, none };

struct PresetKey {
    KeyGroup group;
    const char* key;
    PresetField field;
};

// A bool key is marked so that the reader stores 1 for any non-zero integer.
#define VORTELLE_PRESET_FIELD_Float(member) &PresetState::member
#define VORTELLE_PRESET_FIELD_Int(member) &PresetState::member
#define VORTELLE_PRESET_FIELD_Blended(member) &PresetState::member
#define VORTELLE_PRESET_FIELD_Bool(member) \
    BoolField { &PresetState::member }
// The member's name is also the key looked up in the file. Renaming a listed member therefore
// changes which key is read.
#define VORTELLE_PRESET_KEY(group, kind, member, value) \
    {KeyGroup::group, #member, VORTELLE_PRESET_FIELD_##kind(member)},

// Every parameter in the order of preset_variables.h; load reads the head
// group, then the waves and shapes, then the motion group.
const PresetKey kPresetKeys[] = {VORTELLE_PRESET_PARAMETERS(VORTELLE_PRESET_KEY)};

template <typename Record>
struct RecordKey {
    const char* name;
    std::variant<int Record::*, float Record::*> field;
};

// The type of the member pointer selects the int or float alternative of the variant, so kind and
// value are not needed here.
#define VORTELLE_WAVE_KEY(kind, member, value) {#member, &CustomWave::member},
#define VORTELLE_SHAPE_KEY(kind, member, value) {#member, &CustomShape::member},
const RecordKey<CustomWave> kWaveKeys[] = {VORTELLE_WAVE_PARAMETERS(VORTELLE_WAVE_KEY)};
const RecordKey<CustomShape> kShapeKeys[] = {VORTELLE_SHAPE_PARAMETERS(VORTELLE_SHAPE_KEY)};

// Reads parameter values: a value is cut to what a 255-byte buffer holds and
// parsed as a C string.
class ParamReader {
  public:
    explicit ParamReader(PresetKeyIndex& index) : index_(index) {}

    // The value as a terminated C string, or null when the key is absent.
    const char* value(std::string_view key) {
        // lookup already shortens the value to suit the buffer length; the minimum below keeps the
        // copy inside buffer_ on its own account. Each call overwrites buffer_, so a returned text
        // must be used before the next key is read.
        const std::optional<std::string_view> found = index_.lookup(key, kParamBufferLength);
        if (!found) {
            return nullptr;
        }
        const size_t length = std::min(found->size(), sizeof buffer_ - 1);
        std::memcpy(buffer_, found->data(), length);
        // The view points into the middle of the file's bytes, where no terminator follows the
        // value, and the parsers need one.
        buffer_[length] = '\0';
        return buffer_;
    }
    // False means either an absent key or a value that does not start with a number. Both leave
    // out as it was, which is how defaults survive a load.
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
                // The number goes through a local because set also ends a running glide and must
                // not run for a key that gave no value.
                float value = 0.0f;
                if (reader.readFloat(entry.key, value)) {
                    (state.*field).set(value);
                }
            } else if constexpr (std::is_same_v<Field, int PresetState::*>) {
                reader.readInt(entry.key, state.*field);
            } else {
                // Both 2 and -1 store true and 0 stores false, while an absent or unreadable value
                // keeps the default.
                int value = 0;
                if (reader.readInt(entry.key, value)) {
                    state.*(field.field) = value != 0;
                }
            }
        },
        entry.field);
}

// Walking the table in its own order lets the index find each key right behind the previous one,
// as long as the file keeps that order too.
void readPresetKeys(ParamReader& reader, PresetState& state, KeyGroup group) {
    for (const PresetKey& entry : kPresetKeys) {
        if (entry.group == group) {
            readPresetKey(reader, state, entry);
        }
    }
}

// Reads the keys "<kind>_<number>_<field>" of one wave or shape (number 0 to 3).
template <typename Record, size_t N>
void readRecordKeys(ParamReader& reader, Record& record, std::string_view kind, int number,
                    const RecordKey<Record> (&keys)[N]) {
    // The buffer must hold the head plus the longest field name. "shapecode_0_" takes 12 bytes,
    // which leaves 52 for a name; a longer field needs a larger buffer.
    char key[64];
    std::memcpy(key, kind.data(), kind.size());
    size_t head = kind.size();
    key[head++] = '_';
    // One character is written for the number, so it must stay between 0 and 9.
    key[head++] = static_cast<char>('0' + number);
    key[head++] = '_';
    for (const RecordKey<Record>& entry : keys) {
        const size_t fieldLength = std::strlen(entry.name);
        std::memcpy(key + head, entry.name, fieldLength);
        // The view carries its own length, so the key needs no terminator and the head is built
        // once for all fields.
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
    const size_t slash = path.find_last_of(os::kPathSeparators);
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

// The file version decides where the shader versions come from. Absent or below 200, both stay 0;
// at exactly 200 one key serves both; above 200 each has its own key. From 200 up, a key that
// cannot be read counts as 2.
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
    readCodeLines(index, text, prefix, lines, sourceMap != nullptr ? &sourceMap->cuts : nullptr);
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
        sourceMap->cuts.clear();
        sourceMap->endMarkLine = 0;
    }

    PresetKeyIndex& index = presetKeyIndex();
    if (!index.open(path)) {
        bindVariables();
        return false;
    }
    if (sourceMap != nullptr && index.endMarkPosition() != std::string::npos) {
        sourceMap->endMarkLine = index.lineNumberAt(index.endMarkPosition());
    }
    ParamReader reader(index);
    readShaderVersions(reader, *this);

    readPresetKeys(reader, *this, KeyGroup::head);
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
    readPresetKeys(reader, *this, KeyGroup::motion);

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
