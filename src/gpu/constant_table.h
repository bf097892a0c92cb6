// ConstantTable: a compiled shader's constant buffers and bound resources as its
// reflection describes them, with a CPU value store per variable. Callers write
// constants by name (or through a handle resolved once by CShaderParams), and
// commit() uploads every buffer that changed with one map-discard.
//
//     std::shared_ptr<ConstantTable> table = ConstantTable::build(device, compiled.reflection);
//     table->setVector("_c3", bass_mid_treb);      // false when the shader has no such vector
//     table->commit(device.context());             // uploads only what changed
//     for (size_t i = 0; i < table->bufferCount(); ++i)
//         ctx.setConstantBuffer(gfx::ShaderStage::pixel, table->bufferSlot(i), table->buffer(i));
//
// Matrices are given as the engine's 4x4 m[row][column], and element (r, c) of
// the shader's matrix becomes m[r][c] for every row and column it declares (a
// float4x3 takes the first three columns). commit() writes each element through
// the layout the compiler reflected (row- or column-major, any stride), so
// `mul(float4(p, 1), M)` in a shader is the row vector (p, 1) times m, whatever
// the layout.
//
// Tables are shared between shader records (a failed preset shader uses the
// fallback's table), hence build() returns a shared_ptr. Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

// A variable resolved once by name; index into ConstantTable::variables(), -1 = none.
struct ConstantHandle {
    int32_t index = -1;
    explicit operator bool() const { return index >= 0; }
    bool operator==(const ConstantHandle&) const = default;
};

// One variable of a constant buffer, with the value store the engine writes.
struct ConstantVariable {
    shader_compiler::Variable info;  // name, offset, size, class, type, layout, used
    uint32_t bufferIndex = 0;        // which of the table's buffers holds it
    bool changed = false;
    bool hasValue = false;
    float value[16] = {};  // 4 floats for a vector, m[row][column] row after row for a matrix
};

class ConstantTable {
  public:
    // Builds the table from a reflection and creates one dynamic constant buffer
    // per reflected buffer. Null when a buffer cannot be created.
    static std::shared_ptr<ConstantTable> build(gfx::Device& device,
                                                const shader_compiler::Reflection& reflection);

    ConstantTable() = default;
    ConstantTable(const ConstantTable&) = delete;
    ConstantTable& operator=(const ConstantTable&) = delete;

    // Writes the first variable of that exact name (buffers in order, variables in
    // order) when it is of vector class; copies at most its size from v. Returns
    // whether a variable was written.
    bool setVector(std::string_view name, const float v[4]);
    bool setVector(ConstantHandle handle, const float v[4]);
    // The same for a variable of matrix class; m is m[row][column].
    bool setMatrix(std::string_view name, const float m[4][4]);
    bool setMatrix(ConstantHandle handle, const float m[4][4]);

    // Uploads every buffer in which a variable changed since the last commit.
    // Buffers that cannot be mapped are skipped and stay pending.
    void commit(gfx::Context& context);

    // The first variable of that exact name, or no handle.
    ConstantHandle find(std::string_view name) const;
    const std::vector<ConstantVariable>& variables() const { return variables_; }
    const ConstantVariable* variable(ConstantHandle handle) const;
    const std::vector<shader_compiler::BoundResource>& resources() const { return resources_; }

    size_t bufferCount() const { return buffers_.size(); }
    const gfx::Buffer* buffer(size_t i) const { return &buffers_[i].buffer; }
    int bufferSlot(size_t i) const { return int(buffers_[i].slot); }
    uint32_t bufferSize(size_t i) const { return buffers_[i].size; }
    // Binds every buffer to its reflected slot of the given stage.
    void bindBuffers(gfx::Context& context, gfx::ShaderStage stage) const;

    // Byte offset, from the variable's start, of HLSL element (r, c) of a matrix.
    static uint32_t matrixElementOffset(const shader_compiler::Variable& v, uint32_t r, uint32_t c);

  private:
    struct BufferEntry {
        gfx::Buffer buffer;
        uint32_t size = 0;
        uint32_t slot = 0;
        bool changed = false;
        std::vector<uint8_t> image;  // what the buffer holds, zero where nothing was written
    };
    ConstantVariable* writable(ConstantHandle handle);
    void writeInto(const ConstantVariable& v, uint8_t* data, uint32_t bufferSize) const;

    std::vector<BufferEntry> buffers_;
    std::vector<ConstantVariable> variables_;
    std::vector<shader_compiler::BoundResource> resources_;
};

}  // namespace vortelle
