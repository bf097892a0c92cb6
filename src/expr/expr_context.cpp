// The context's variable table and memory, the process-wide registers and
// gmegabuf, and ExprCode's choice of back end.
#include "expr/expr_context.h"

#include <algorithm>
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

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// ASCII only: names compare the same whatever locale the host has set.
unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// `reg` and two digits, any case: the index of the shared register, else -1.
int registerIndex(const char* name, std::size_t length) {
    if (length != 5) return -1;
    if (upper(name[0]) != 'R' || upper(name[1]) != 'E' || upper(name[2]) != 'G') return -1;
    if (!isDigit(name[3]) || !isDigit(name[4])) return -1;
    return (name[3] - '0') * 10 + (name[4] - '0');
}

// The index starts large enough for what the engine binds to one context, so
// binding and compiling an ordinary preset never rehashes.
constexpr std::size_t kFirstIndexCapacity = 256;
// Clearing keeps an index up to this size for the rebinding that follows;
// a larger one (a program with thousands of names) is released.
constexpr std::size_t kKeptIndexCapacity = 4096;

// Upper-cases the ASCII letters of eight bytes at once. Every byte is
// classified on its low seven bits, where adding the offsets cannot carry into
// the next byte; bytes with the top bit set are left alone.
std::uint64_t upperWord(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    const std::uint64_t low7 = word & ~kHigh;
    const std::uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;
    const std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;
    const std::uint64_t isLower = atLeastA & ~aboveZ & ~word & kHigh;
    return word ^ (isLower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

}  // namespace

ExprContext::NameKey ExprContext::keyOf(const char* name, std::size_t length) {
    unsigned char bytes[kNameLength] = {};
    std::memcpy(bytes, name, length < std::size_t(kNameLength) ? length : kNameLength);
    NameKey key;
    std::memcpy(&key.low, bytes, sizeof key.low);
    std::memcpy(&key.high, bytes + sizeof key.low, sizeof key.high);
    key.low = upperWord(key.low);
    key.high = upperWord(key.high);
    return key;
}

std::size_t ExprContext::probe(const NameKey& key) const {
    // Names differ mostly in their last few characters (q1..q32), so both
    // words are mixed into every bit before the slot is taken.
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ull;
    h ^= key.high + (h >> 29);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    const std::size_t mask = indexCapacity_ - 1;
    for (std::size_t slot = std::size_t(h) & mask;; slot = (slot + 1) & mask) {
        const IndexSlot& entry = index_[slot];
        if (entry.entry == 0 || entry.key == key) return slot;
    }
}

double* ExprContext::cellOf(std::size_t index) const {
    return &variableBlocks_[index / kBlockEntries]->values[index % kBlockEntries];
}

// Doubles the index (or makes the first one) and re-places every entry.
bool ExprContext::growIndex() {
    const std::size_t capacity = indexCapacity_ ? indexCapacity_ * 2 : kFirstIndexCapacity;
    std::unique_ptr<IndexSlot[]> grown(new (std::nothrow) IndexSlot[capacity]);
    if (!grown) return false;
    std::unique_ptr<IndexSlot[]> old = std::move(index_);
    const std::size_t oldCapacity = indexCapacity_;
    index_ = std::move(grown);
    indexCapacity_ = capacity;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].entry != 0) index_[probe(old[i].key)] = old[i];
    }
    return true;
}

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

const void* ExprCode::nativeCodeAddress() const {
    return native_ ? native_->codeAddress() : nullptr;
}

ExprBackend ExprCode::backend() const {
    return nativeReady_ || (native_ && native_->codeAddress()) ? ExprBackend::native
                                                               : ExprBackend::interpreter;
}

void ExprCode::run() {
    std::int64_t budget = kMaxBodyRunsPerRun;
    run(budget);
}

void ExprCode::run(std::int64_t& budget) {
    if (nativeReady_ || (native_ && (nativeReady_ = native_->ready()))) {
        native_->run(budget);
        return;
    }
    if (!interpreter_ && native_) interpreter_ = buildInterpreterProgram(*tree_);
    if (interpreter_) runInterpreterProgram(*interpreter_, budget);
}

ExprContext::ExprContext() : backend_(defaultExprBackend()) {}
ExprContext::~ExprContext() = default;

double* ExprContext::findVariable(const char* name, std::size_t length) const {
    if (indexCapacity_ == 0) return nullptr;
    const IndexSlot& slot = index_[probe(keyOf(name, length))];
    return slot.entry ? cellOf(slot.entry - 1) : nullptr;
}

double* ExprContext::variable(const char* name, std::size_t length) {
    const int reg = registerIndex(name, length);
    if (reg >= 0) return &gRegisters[reg];
    const NameKey key = keyOf(name, length);
    std::size_t slot = 0;
    if (indexCapacity_ != 0) {
        slot = probe(key);
        if (index_[slot].entry) return cellOf(index_[slot].entry - 1);
    }
    const std::size_t index = variableCount_;
    if (index + 1 >= std::size_t(UINT32_MAX)) return nullptr;
    // At most half full, so probes stay short and always meet a free slot.
    if ((index + 1) * 2 > indexCapacity_) {
        if (!growIndex()) return nullptr;
        slot = probe(key);
    }
    if (index / kBlockEntries >= variableBlocks_.size()) {
        auto block = std::unique_ptr<VariableBlock>(new (std::nothrow) VariableBlock());
        if (!block) return nullptr;
        variableBlocks_.push_back(std::move(block));
    }
    VariableBlock& block = *variableBlocks_[index / kBlockEntries];
    char* name16 = block.names[index % kBlockEntries];
    std::memset(name16, 0, kNameLength);
    std::memcpy(name16, name, length < std::size_t(kNameLength) ? length : kNameLength);
    block.values[index % kBlockEntries] = 0.0;
    index_[slot] = {key, std::uint32_t(index + 1)};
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
    if (indexCapacity_ > kKeptIndexCapacity) {
        index_.reset();
        indexCapacity_ = 0;
    } else {
        std::fill(index_.get(), index_.get() + indexCapacity_, IndexSlot{});
    }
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

void ExprContext::setCodePool(std::shared_ptr<NativeCodePool> pool) { codePool_ = std::move(pool); }

std::unique_ptr<ExprCode> ExprContext::compile(const char* text, ExprBackend backend) {
    errorText_.clear();
    errorProblem_.clear();
    if (!text || !*text) return nullptr;
    std::unique_ptr<ExprTree> tree = compileExprTree(*this, text, errorText_, errorProblem_);
    if (!tree) return nullptr;
    std::unique_ptr<ExprCode> code(new (std::nothrow) ExprCode());
    if (!code) return nullptr;
    code->tree_ = std::move(tree);
    if (backend == ExprBackend::native) code->native_ = compileNative(*code->tree_, codePool_);
    if (!code->native_) {
        code->interpreter_ = buildInterpreterProgram(*code->tree_);
        if (!code->interpreter_) return nullptr;
    }
    return code;
}

}  // namespace vortelle
