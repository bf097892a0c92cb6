// ConstantTable: building from a reflection, writing values by name or handle,
// and uploading changed buffers. Each buffer keeps a CPU image that starts
// zeroed, so a variable nobody wrote reads as zero rather than as whatever the
// device's discarded memory held.
#include "gpu/constant_table.h"

#include <algorithm>
#include <cstring>

namespace vortelle {

namespace sc = shader_compiler;

namespace {

// Setters only store floats in a variable and flag it along with its buffer. Nothing reaches the
// device until commit() lays the stored values into the buffer's image and copies that image into
// mapped memory. A variable finds its buffer through bufferIndex, and a handle is a position in
// the variable list, so both lists must keep their order once build() returns. Binding does not
// upload, so commit() has to run before a draw that should see new values.
bool isMatrix(const sc::Variable& v) {
    return v.varClass == sc::VariableClass::matrixRows ||
           v.varClass == sc::VariableClass::matrixColumns;
}

}  // namespace

std::shared_ptr<ConstantTable> ConstantTable::build(gfx::Device& device,
                                                    const sc::Reflection& reflection) {
    auto table = std::make_shared<ConstantTable>();
    for (const sc::ConstantBuffer& cb : reflection.constantBuffers) {
        BufferEntry entry;
        // A reflected size of 0 becomes 16, so the buffer and its image are never empty.
        entry.size = std::max<uint32_t>(cb.size, 16);
        entry.slot = cb.slot;
        entry.buffer = device.makeBuffer(
            {.type = gfx::BufferType::constant, .usage = gfx::Usage::dynamic, .size = entry.size});
        if (!entry.buffer.valid()) return nullptr;
        entry.image.assign(entry.size, 0);
        // Taken before the push below, so it equals the position this entry will get.
        uint32_t index = uint32_t(table->buffers_.size());
        for (const sc::Variable& v : cb.variables) {
            ConstantVariable var;
            var.info = v;
            var.bufferIndex = index;
            table->variables_.push_back(std::move(var));
        }
        table->buffers_.push_back(std::move(entry));
    }
    table->resources_ = reflection.resources;
    return table;
}

ConstantHandle ConstantTable::find(std::string_view name) const {
    for (size_t i = 0; i < variables_.size(); ++i) {
        if (variables_[i].info.name == name) return {int32_t(i)};
    }
    return {};
}

const ConstantVariable* ConstantTable::variable(ConstantHandle handle) const {
    // Also catches the default index -1, so a failed find() can go straight into a setter, which
    // then returns false.
    if (handle.index < 0 || size_t(handle.index) >= variables_.size()) return nullptr;
    return &variables_[size_t(handle.index)];
}

ConstantVariable* ConstantTable::writable(ConstantHandle handle) {
    return const_cast<ConstantVariable*>(variable(handle));
}

bool ConstantTable::setVector(std::string_view name, const float v[4]) {
    return setVector(find(name), v);
}

bool ConstantTable::setVector(ConstantHandle handle, const float v[4]) {
    ConstantVariable* var = writable(handle);
    if (var == nullptr || var->info.varClass != sc::VariableClass::vector) return false;
    // A variable of size 12 takes three floats and leaves value[3] alone; the cap of 16 keeps a
    // larger one from reading past v.
    std::memcpy(var->value, v, std::min<uint32_t>(var->info.size, 16));
    var->hasValue = true;
    var->changed = true;
    buffers_[var->bufferIndex].changed = true;
    return true;
}

bool ConstantTable::setMatrix(std::string_view name, const float m[4][4]) {
    return setMatrix(find(name), m);
}

bool ConstantTable::setMatrix(ConstantHandle handle, const float m[4][4]) {
    ConstantVariable* var = writable(handle);
    if (var == nullptr || !isMatrix(var->info)) return false;
    // The size comes from the destination, because the parameter m is really a pointer. All 64
    // bytes are kept even for a smaller matrix.
    std::memcpy(var->value, m, sizeof var->value);
    var->hasValue = true;
    var->changed = true;
    buffers_[var->bufferIndex].changed = true;
    return true;
}

uint32_t ConstantTable::matrixElementOffset(const sc::Variable& v, uint32_t r, uint32_t c) {
    uint32_t stride = v.matrixStride != 0 ? v.matrixStride : 16;
    // With stride 16, element (2, 1) lies at 2 * 16 + 4 = 36 when row-major and at 16 + 2 * 4 = 24
    // otherwise.
    return v.rowMajor ? r * stride + c * 4 : c * stride + r * 4;
}

void ConstantTable::writeInto(const ConstantVariable& v, uint8_t* data, uint32_t bufferSize) const {
    const sc::Variable& info = v.info;
    if (!isMatrix(info)) {
        uint32_t bytes = std::min<uint32_t>(info.size, 16);
        // Testing the offset first keeps the subtraction from wrapping below zero. A vector that
        // does not fit is dropped whole.
        if (info.offset <= bufferSize && bytes <= bufferSize - info.offset)
            std::memcpy(data + info.offset, v.value, bytes);
        return;
    }
    // Element (r, c) of the declared matrix is m[r][c].
    for (uint32_t r = 0; r < std::min<uint32_t>(info.rows, 4); ++r) {
        for (uint32_t c = 0; c < std::min<uint32_t>(info.columns, 4); ++c) {
            uint32_t at = info.offset + matrixElementOffset(info, r, c);
            // Checked per element because the last row or column may end early: row-major 4x3 with
            // stride 16 and size 60 has its last element at 56, ending exactly at 60.
            if (at + 4 > bufferSize || at + 4 > info.offset + info.size) continue;
            std::memcpy(data + at, &v.value[r * 4 + c], 4);
        }
    }
}

void ConstantTable::commit(gfx::Context& context) {
    for (size_t b = 0; b < buffers_.size(); ++b) {
        BufferEntry& entry = buffers_[b];
        if (!entry.changed) continue;
        for (const ConstantVariable& v : variables_) {
            if (v.bufferIndex == b && v.hasValue) writeInto(v, entry.image.data(), entry.size);
        }
        void* mapped = context.map(entry.buffer);
        if (mapped == nullptr) continue;
        // The whole image goes up, since a discarding map does not preserve the values of
        // unchanged variables.
        std::memcpy(mapped, entry.image.data(), entry.size);
        context.unmap(entry.buffer);
        entry.changed = false;
        for (ConstantVariable& v : variables_) {
            if (v.bufferIndex == b) v.changed = false;
        }
    }
}

void ConstantTable::bindBuffers(gfx::Context& context, gfx::ShaderStage stage) const {
    for (const BufferEntry& entry : buffers_) {
        // The address stays valid for the table's life, as only build() adds to buffers_.
        context.setConstantBuffer(stage, int(entry.slot), &entry.buffer);
    }
}

}  // namespace vortelle
