// libFuzzer target for preset shader bodies through the shader compiler layer: the
// input is a preset's warp or composite shader text (its lines become the 0x01-separated
// text the preset reader makes; a text without the keyword is put inside a
// `shader_body { ... }` block), assembled with the engine's include text and wrapping as
// a preset load does, screened and compiled to GLSL with its reflection. No GL device is
// involved. Whatever the text, the compile must end in a result, never a crash, a hang
// or a stack overflow (the screening limits are there for that), and:
// - a failure carries at least one message, and its lines map back into the text;
// - a success binds its samplers and textures to the 16 slots the device has.
// The seeds in fuzz/shader_compiler/corpus/ start it at the limits: macro doubling past
// the expansion budget, loops past the trip cap, an array past the storage limit.
//   build-fuzz/fuzz/fuzz_shader_compiler_preset_body_fuzz -max_len=512
//       -dict=fuzz/shader_compiler/preset_body.dict CORPUS_DIR
//       fuzz/shader_compiler/corpus                                 (one command line)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gpu/shader_build.h"
#include "gpu/shader_sources.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace {

using namespace vortelle;
namespace sc = shader_compiler;

const std::string& includeText() {
    static const std::string text = [] {
        EngineShaderTexts texts;
        if (!readEngineShaderTexts(VORTELLE_SOURCE_DIR "/", texts)) __builtin_trap();
        return texts.include;
    }();
    return text;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the pass and the profile; the rest is the shader text.
    const ShaderKind kind = data[0] & 1 ? ShaderKind::composite : ShaderKind::warp;
    const char* profile = presetShaderProfile(2 + (data[0] >> 1) % 4);
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (text.find("shader_body") == std::string::npos) text = "shader_body\n{\n" + text + "\n}";
    for (char& c : text) {
        if (c == '\n') c = kLineSeparator;
    }

    std::string source;
    ShaderLineMap lines;
    if (!assembleShaderSource(includeText(), text, "PS", profile, kind, source, &lines)) return 0;
    sc::CompiledShader compiled =
        sc::compile({.source = source, .entry = "PS", .profile = profile});
    if (!compiled.ok) {
        check(!compiled.messages.empty());
        check(!describeShaderMessages(compiled.messages, lines).empty());
        int textLines = 1;
        for (char c : text) textLines += c == kLineSeparator;
        for (const sc::Message& m : compiled.messages) {
            const ShaderLineMap::Origin origin = lines.origin(m.line);
            if (m.line > 0 && origin.part == ShaderLineMap::Part::text)
                check(origin.line >= 1 && origin.line <= textLines);
        }
        return 0;
    }
    check(!compiled.code.glsl.empty());
    for (const sc::BoundResource& r : compiled.reflection.resources) {
        if (r.kind != sc::ResourceKind::constantBuffer) check(r.bindPoint < 16);
    }
    return 0;
}
