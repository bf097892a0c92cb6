// Source assembly of engine and preset shaders.
#include "gpu/shader_assembly.h"

#include <algorithm>

#include "gpu/shader_sources.h"
#include "support/format.h"

namespace vortelle {

namespace {

constexpr std::string_view kWarpMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig _uv.zw\n";
constexpr std::string_view kCompositeMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig "
    "_uv.xy\n#define hue_shader _vDiffuse.xyz\n";
constexpr std::string_view kWarpParameters =
    "float4 _vDiffuse : COLOR, float4 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, out float4 "
    "_return_value : COLOR0";
constexpr std::string_view kCompositeParameters =
    "float4 _vDiffuse : COLOR, float2 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, out float4 "
    "_return_value : COLOR0";
constexpr std::string_view kStartStatement = "    float3 ret = 0;\n";
constexpr std::string_view kEndStatement = "    _return_value = float4(ret.xyz, _vDiffuse.w);\n";
constexpr std::string_view kBodyKeyword = "shader_body";

bool isPixelProfile(std::string_view profile) { return !profile.empty() && profile[0] == 'p'; }

bool isWrapped(std::string_view profile, ShaderKind kind) {
    return isPixelProfile(profile) && (kind == ShaderKind::warp || kind == ShaderKind::composite);
}

// Appends to the assembled source left to right, noting for every line it starts
// which part, and which line of it, the line comes from.
class SourceBuilder {
  public:
    using Part = ShaderLineMap::Part;

    SourceBuilder(std::string& out, ShaderLineMap* map) : out_(out), map_(map) {
        out_.clear();
        if (map_) map_->lines.clear();
    }

    // Engine text (the include, the macro block), its line breaks as they are.
    void append(std::string_view s, Part part) {
        int line = 1;
        for (char c : s) {
            put(c, part, line);
            if (c == '\n') ++line;
        }
    }

    // Shader text, whose 0x01 line separators become CR LF.
    void appendText(std::string_view s) {
        for (char c : s) {
            if (c == kLineSeparator) {
                put('\r', Part::text, textLine_);
                put('\n', Part::text, textLine_);
                ++textLine_;
            } else {
                put(c, Part::text, textLine_);
            }
        }
    }

    // Wrapping put into the shader text: its lines are those of the text line it is in.
    void insert(std::string_view s) {
        for (char c : s) put(c, Part::text, textLine_);
    }

  private:
    void put(char c, Part part, int line) {
        if (lineStart_ && map_) map_->lines.push_back({part, line});
        lineStart_ = c == '\n';
        out_.push_back(c);
    }

    std::string& out_;
    ShaderLineMap* map_;
    bool lineStart_ = true;
    int textLine_ = 1;
};

}  // namespace

const char* presetShaderProfile(int version) {
    switch (version) {
        case 2:
            return "ps_4_0_level_9_1";
        case 3:
        case 4:
            return "ps_4_0_level_9_3";
        case 5:
            return "ps_4_0";
        default:
            return "ps_0_0";
    }
}

ShaderLineMap::Origin ShaderLineMap::origin(int assembledLine) const {
    if (lines.empty()) return {};
    const size_t index = size_t(std::clamp(assembledLine - 1, 0, int(lines.size()) - 1));
    return lines[index];
}

bool assembleShaderSource(std::string_view include, std::string_view text, std::string_view entry,
                          std::string_view profile, ShaderKind kind, std::string& out,
                          ShaderLineMap* lines) {
    SourceBuilder source(out, lines);
    out.reserve(include.size() + text.size() * 2 + 512);
    source.append(include, ShaderLineMap::Part::include);
    if (!isWrapped(profile, kind)) {
        source.appendText(text);
        return true;
    }
    source.append(kind == ShaderKind::warp ? kWarpMacros : kCompositeMacros,
                  ShaderLineMap::Part::macros);
    // The body wrapping: shader_body becomes the function header, and the block it
    // opens gets the start statement after its "{" and the end statement before the
    // first "}" after that. The separators are single bytes, so positions in the text
    // are positions in what it becomes.
    const size_t keyword = text.find(kBodyKeyword);
    if (keyword == std::string_view::npos) return false;
    const size_t open = text.find('{', keyword + kBodyKeyword.size());
    if (open == std::string_view::npos) return false;
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) return false;
    std::string header = "void ";
    header += entry;
    header += "( ";
    header += kind == ShaderKind::warp ? kWarpParameters : kCompositeParameters;
    header += " )\n";
    source.appendText(text.substr(0, keyword));
    source.insert(header);
    source.appendText(
        text.substr(keyword + kBodyKeyword.size(), open + 1 - keyword - kBodyKeyword.size()));
    source.insert(kStartStatement);
    source.appendText(text.substr(open + 1, close - open - 1));
    source.insert(kEndStatement);
    source.appendText(text.substr(close));
    return true;
}

std::string describeShaderMessages(const std::vector<shader_compiler::Message>& messages,
                                   const ShaderLineMap& lines) {
    std::string out;
    for (const shader_compiler::Message& m : messages) {
        if (!out.empty()) out += '\n';
        if (m.line > 0) {
            const ShaderLineMap::Origin origin = lines.origin(m.line);
            const char* part = origin.part == ShaderLineMap::Part::text      ? ""
                               : origin.part == ShaderLineMap::Part::include ? "include "
                                                                             : "macros ";
            out += formatString("%sline %d: ", part, origin.line);
        }
        out += m.text;
    }
    return out;
}

}  // namespace vortelle
