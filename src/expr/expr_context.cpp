// The context's variable table and memory, the process-wide registers and
// gmegabuf, and ExprCode's choice of back end.
#include "expr/expr_context.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "expr/compiler.h"
#include "expr/interpreter.h"
#include "expr/native_backend.h"
#include "expr/tree.h"

namespace vortelle {

namespace {

double gRegisters[kExprRegisterCount];

// Case-insensitive compare of a stored 16-byte name slot with a name.
bool nameMatches(const char* slot, const char* name, std::size_t length) {
    if (length > std::size_t(ExprContext::kNameLength)) length = ExprContext::kNameLength;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(slot[i])) !=
            std::toupper(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return length == std::size_t(ExprContext::kNameLength) || slot[length] == '\0';
}

// `reg` and two digits, any case: the index of the shared register, else -1.
int registerIndex(const char* name, std::size_t length) {
    if (length != 5) return -1;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'R' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'E' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'G') {
        return -1;
    }
    if (!std::isdigit(static_cast<unsigned char>(name[3])) ||
        !std::isdigit(static_cast<unsigned char>(name[4]))) {
        return -1;
    }
    return (name[3] - '0') * 10 + (name[4] - '0');
}

}  // namespace

ExprBackend defaultExprBackend() {
    static const ExprBackend backend = [] {
        const char* value = std::getenv("VORTELLE_EXPR_BACKEND");
        return (value && std::strcmp(value, "interp") == 0) ? ExprBackend::interpreter
                                                            : ExprBackend::native;
    }();
    return backend;
}

double* exprRegisters() { return gRegisters; }

double* gmegabuf() {
    static double* memory = [] {
        return static_cast<double*>(std::calloc(kGmegabufCells, sizeof(double)));
    }();
    return memory;
}

double* ExprMegabuf::block(int blockIndex) {
    if (blockIndex < 0 || blockIndex >= kBlocks) return nullptr;
    if (!blocks) {
        blocks.reset(new (std::nothrow) std::unique_ptr<double[]>[kBlocks]);
        if (!blocks) return nullptr;
    }
    std::unique_ptr<double[]>& slot = blocks[blockIndex];
    if (!slot) slot.reset(new (std::nothrow) double[kBlockCells]());
    return slot.get();
}

double* ExprMegabuf::cell(int index) {
    if (index < 0 || index >= kCells) return nullptr;
    double* memory = block(index / kBlockCells);
    return memory ? memory + index % kBlockCells : nullptr;
}

ExprCode::ExprCode() = default;
ExprCode::~ExprCode() = default;

void ExprCode::run() {
    if (native_) {
        native_->run();
    } else if (interpreter_) {
        runInterpreterProgram(*interpreter_);
    }
}

ExprContext::ExprContext() : backend_(defaultExprBackend()) {}
ExprContext::~ExprContext() = default;

double* ExprContext::findVariable(const char* name, std::size_t length) const {
    for (std::size_t i = 0; i < variableCount_; ++i) {
        VariableBlock& block = *variableBlocks_[i / kBlockEntries];
        if (nameMatches(block.names[i % kBlockEntries], name, length)) {
            return &block.values[i % kBlockEntries];
        }
    }
    return nullptr;
}

double* ExprContext::variable(const char* name, std::size_t length) {
    const int reg = registerIndex(name, length);
    if (reg >= 0) return &gRegisters[reg];
    if (double* cell = findVariable(name, length)) return cell;
    const std::size_t index = variableCount_;
    if (index / kBlockEntries >= variableBlocks_.size()) {
        auto block = std::unique_ptr<VariableBlock>(new (std::nothrow) VariableBlock());
        if (!block) return nullptr;
        variableBlocks_.push_back(std::move(block));
    }
    VariableBlock& block = *variableBlocks_[index / kBlockEntries];
    char* slot = block.names[index % kBlockEntries];
    std::memset(slot, 0, kNameLength);
    std::memcpy(slot, name, length < std::size_t(kNameLength) ? length : kNameLength);
    block.values[index % kBlockEntries] = 0.0;
    ++variableCount_;
    return &block.values[index % kBlockEntries];
}

double* ExprContext::registerVariable(const char* name) {
    if (!name) return nullptr;
    return variable(name, std::strlen(name));
}

void ExprContext::clearVariables() {
    variableBlocks_.clear();
    variableCount_ = 0;
}

std::string ExprContext::variableName(std::size_t index) const {
    if (index >= variableCount_) return {};
    const char* slot = variableBlocks_[index / kBlockEntries]->names[index % kBlockEntries];
    return std::string(slot, strnlen(slot, kNameLength));
}

double* ExprContext::variableCell(std::size_t index) const {
    if (index >= variableCount_) return nullptr;
    return &variableBlocks_[index / kBlockEntries]->values[index % kBlockEntries];
}

std::unique_ptr<ExprCode> ExprContext::compile(const char* text) { return compile(text, backend_); }

std::unique_ptr<ExprCode> ExprContext::compile(const char* text, ExprBackend backend) {
    errorText_.clear();
    if (!text || !*text) return nullptr;
    std::unique_ptr<ExprTree> tree = compileExprTree(*this, text, errorText_);
    if (!tree) return nullptr;
    std::unique_ptr<ExprCode> code(new (std::nothrow) ExprCode());
    if (!code) return nullptr;
    code->tree_ = std::move(tree);
    if (backend == ExprBackend::native) code->native_ = compileNative(*code->tree_);
    if (!code->native_) {
        code->interpreter_ = buildInterpreterProgram(*code->tree_);
        if (!code->interpreter_) return nullptr;
    }
    return code;
}

}  // namespace vortelle
