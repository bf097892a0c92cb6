// libFuzzer target for the shader preprocessor, against glslang's own: whatever the
// text, preprocessSource ends within its budget in a result, never a crash or a
// hang; and when it succeeds and glslang's preprocessor succeeds on the same text,
// both make the same text on the same lines (blanks aside). glslang only runs on texts ours
// accepted, so its expansion is bounded as long as the two agree, and a
// disagreement that let it run away shows as a timeout or out-of-memory here.
//   build-fuzz/fuzz/fuzz_shader_compiler_preprocess_fuzz -max_len=512
//       -dict=fuzz/shader_compiler/preset_body.dict CORPUS_DIR fuzz/shader_compiler/corpus
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shader_compiler/hlsl_tokens.h"
#include "platform/shader_compiler/preprocess.h"

namespace {

namespace sc = vortelle::shader_compiler;

bool glslangPreprocess(const std::string& text, std::string* out) {
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
    glslang::TShader shader(EShLangFragment);
    const char* strings = text.c_str();
    const int length = int(text.size());
    shader.setStringsWithLengths(&strings, &length, 1);
    shader.setEntryPoint("PS");
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                   EShMsgReadHlsl | EShMsgHlslDX9Compatible);
    glslang::TShader::ForbidIncluder includer;
    return shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, out,
                             includer);
}

// Each line without its blanks: the two space tokens differently (glslang glues
// some, this preprocessor separates all), but the same text must stay on the same line.
std::vector<std::string> linesWithoutBlanks(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != ' ' && c != '\t' && c != '\r')
            lines.back() += c;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Any text at all ends in a result within the budget.
    const sc::Preprocessed ours = sc::preprocessSource(text, 1u << 16);
    if (!ours.problem.empty()) return 0;
    // Only some texts are compared with glslang's preprocessor:
    // Printable text: glslang turns other bytes into a bad token that fails the
    // compile anyway, and ends a string at a NUL. It also drops a ' from what its
    // preprocessor writes out (HLSL has no character literals), which the text
    // handed on keeps for it to judge.
    for (char c : text) {
        if ((c < ' ' || c > '~') && c != '\n' && c != '\t' && c != '\r') return 0;
        if (c == '\'' || c == '\\') return 0;  // (line continuations: the unit tests)
    }
    // glslang predefines GL_ extension names and __VERSION__ and __FILE__; they are
    // left in the text for it, where it expands them (once: they hold one number),
    // and are not known to #if here.
    if (text.find("GL_") != std::string::npos || text.find("__") != std::string::npos) return 0;
    // Numbers are read as C preprocessing numbers (over any letters after them),
    // which glslang reads shorter: leave number forms to the unit tests.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') continue;
        size_t j = i;
        while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.')) ++j;
        if (j < text.size() &&
            (std::isalpha(static_cast<unsigned char>(text[j])) || text[j] == '_'))
            return 0;
        i = j;
    }
    // Directives left for the compiler (#line, #version, #pragma) it reads as it likes.
    for (const sc::Token& t : sc::tokenize(ours.text)) {
        if (t.directive >= 0) return 0;
    }
    std::string theirs;
    // A character glslang has no token for fails its compile anyway.
    if (!glslangPreprocess(text, &theirs) || theirs.find("<bad token>") != std::string::npos)
        return 0;
    if (linesWithoutBlanks(ours.text) != linesWithoutBlanks(theirs)) {
        std::fprintf(stderr, "ours:\n%s\nglslang's:\n%s\n", ours.text.c_str(), theirs.c_str());
        __builtin_trap();
    }
    return 0;
}
