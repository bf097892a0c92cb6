// The GLSL patches; see glsl_patch.h.
#include "platform/shader_compiler/glsl_patch.h"

#include <algorithm>
#include <string_view>

#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

// Continues after the inserted text, so a replacement that contains the searched text is not
// replaced again.
void replaceAll(std::string* text, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = text->find(from, at)) != std::string::npos) {
        text->replace(at, from.size(), to);
        at += to.size();
    }
}

constexpr std::string_view kPassVaryings[] = {"COLOR0", "TEXCOORD0", "TEXCOORD1"};
constexpr std::string_view kTarget0 = "layout(location = 0) out vec4 o_target0;";
constexpr std::string_view kNeverSet = "vortelle_never_set";

}  // namespace

std::string varyingName(std::string_view semanticKey) { return "v_" + std::string(semanticKey); }

bool readEveryPassVarying(std::string* glsl) {
    const size_t output = glsl->find(kTarget0);
    const size_t close = glsl->rfind('}');
    if (output == std::string::npos || close == std::string::npos || close < output) {
        return false;
    }
    std::string declarations = "uniform float " + std::string(kNeverSet) + ";\n";
    std::string reads = "    if (" + std::string(kNeverSet) + " != 0.0)\n    {\n";
    for (std::string_view key : kPassVaryings) {
        const std::string name = varyingName(key);
        const std::string declaration = "in vec4 " + name + ";";
        if (glsl->find(declaration) == std::string::npos) declarations += declaration + "\n";
        reads += "        o_target0 += " + name + ";\n";
    }
    reads += "    }\n";
    // The closing brace is main's: the compiler writes main last.
    glsl->insert(close, reads);
    glsl->insert(output, declarations);
    return true;
}

// Works in place: for a vecsize of 2, "in vec2 a;" with outer name b becomes "in vec4 b;" and a
// global "vec2 a;". The shader body keeps using the old name. A false result can leave the text
// partly rewritten.
bool widenVaryings(std::string* glsl, const std::vector<Widened>& inputs,
                   const std::vector<Widened>& outputs) {
    if (inputs.empty() && outputs.empty()) return true;
    auto rewrite = [&](const Widened& w, const char* storage) {
        // The leading space and the semicolon make the whole name match, so a name ending in 1 is
        // not found inside one ending in 10.
        std::string needle = formatString(" %s;", w.inner.c_str());
        size_t at = glsl->find(needle);
        if (at == std::string::npos) return false;
        size_t lineStart = glsl->rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        std::string line = glsl->substr(lineStart, at + needle.size() - lineStart);
        size_t storageAt = line.find(formatString("%s ", storage));
        if (storageAt == std::string::npos) return false;
        // Whatever stands before the storage word, such as a layout or interpolation qualifier,
        // moves to the vec4 variable, since the private copy is no longer part of the interface.
        std::string qualifiers = line.substr(0, storageAt);
        std::string type = w.vecsize == 1 ? "float" : formatString("vec%u", w.vecsize);
        std::string replacement = formatString("%s%s vec4 %s;\n%s %s;", qualifiers.c_str(), storage,
                                               w.outer.c_str(), type.c_str(), w.inner.c_str());
        glsl->replace(lineStart, line.size(), replacement);
        return true;
    };
    for (const Widened& w : inputs) {
        if (!rewrite(w, "in")) return false;
    }
    for (const Widened& w : outputs) {
        if (!rewrite(w, "out")) return false;
    }
    if (glsl->find("void main()") == std::string::npos) return false;
    // Renaming the original main lets a wrapper surround it, so an early return in the shader
    // still reaches the output copies.
    replaceAll(glsl, "void main()", "void vortelle_stage_main()");
    std::string wrapper = "\nvoid main()\n{\n";
    // Indexed by vecsize; a full vec4 needs no swizzle.
    static const char* kSwizzle[] = {"", ".x", ".xy", ".xyz", ""};
    for (const Widened& w : inputs) {
        wrapper += formatString("    %s = %s%s;\n", w.inner.c_str(), w.outer.c_str(),
                                kSwizzle[std::min(w.vecsize, 4u)]);
    }
    wrapper += "    vortelle_stage_main();\n";
    // Zeros that fill an output up to four components: a vec2 is written as vec4(a, 0.0, 0.0).
    static const char* kPad[] = {"", ", 0.0, 0.0, 0.0", ", 0.0, 0.0", ", 0.0", ""};
    for (const Widened& w : outputs) {
        wrapper += formatString("    %s = vec4(%s%s);\n", w.outer.c_str(), w.inner.c_str(),
                                kPad[std::min(w.vecsize, 4u)]);
    }
    wrapper += "}\n";
    *glsl += wrapper;
    return true;
}

}  // namespace vortelle::shader_compiler
