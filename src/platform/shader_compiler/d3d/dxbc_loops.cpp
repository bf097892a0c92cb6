// The loop scan of DXBC; see dxbc_loops.h. The container is "DXBC", a 16-byte
// checksum, a version, its total size, the chunk count and one offset per chunk;
// each chunk is a four-character code, its size and its data. A program chunk is a
// version token, its length in tokens, then instructions whose first token carries
// the opcode (bits 0-10) and the instruction's length in tokens (bits 24-30), except
// custom data, whose length is its second token.
#include "platform/shader_compiler/d3d/dxbc_loops.h"

#include <algorithm>
#include <cstring>

namespace vortelle::shader_compiler {

namespace {

constexpr uint32_t kLoopOpcode = 48;
constexpr uint32_t kCustomDataOpcode = 53;

uint32_t word(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

bool programHasLoop(const uint8_t* program, size_t bytes) {
    if (bytes < 8) return true;
    const size_t tokens = std::min<size_t>(word(program + 4), bytes / 4);
    for (size_t i = 2; i < tokens;) {
        const uint32_t token = word(program + i * 4);
        const uint32_t opcode = token & 0x7ff;
        if (opcode == kLoopOpcode) return true;
        size_t length = (token >> 24) & 0x7f;
        if (opcode == kCustomDataOpcode) {
            if (i + 1 >= tokens) return true;
            length = word(program + (i + 1) * 4);
        }
        if (length == 0) return true;
        i += length;
    }
    return false;
}

}  // namespace

bool dxbcHasLoop(const uint8_t* dxbc, size_t size) {
    if (size < 32 || std::memcmp(dxbc, "DXBC", 4) != 0) return true;
    const uint32_t chunks = word(dxbc + 28);
    if (chunks > (size - 32) / 4) return true;
    bool sawProgram = false;
    for (uint32_t c = 0; c < chunks; ++c) {
        const size_t offset = word(dxbc + 32 + c * 4);
        if (offset > size || size - offset < 8) return true;
        const uint8_t* chunk = dxbc + offset;
        const size_t bytes = word(chunk + 4);
        if (bytes > size - offset - 8) return true;
        if (std::memcmp(chunk, "SHDR", 4) != 0 && std::memcmp(chunk, "SHEX", 4) != 0) continue;
        sawProgram = true;
        if (programHasLoop(chunk + 8, bytes)) return true;
    }
    return !sawProgram;
}

}  // namespace vortelle::shader_compiler
