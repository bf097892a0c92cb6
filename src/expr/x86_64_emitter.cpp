// The x86-64 emitter: one walk over each statement's nodes, emitting inline
// SSE2 code for arithmetic, compares, moves and branches and calls for the
// library functions and the stateful built-ins.
//
// Register use inside the generated code:
//   rbx        the tree's scratch area; cells within 2 GiB of it (usually the
//              variables and constants too) are addressed as [rbx + offset]
//   r12        the frame: the budget of loop body runs the caller gives
//              (slot 0, left there at the end), parked references and loop
//              counters
//   rax        the reference a dynamic node leaves for its parent
//   rsi rdi r8 the references of a node's first, second and third operand
//   xmm0       the number being computed; it is remembered which cell it was
//              last stored to or loaded from, so a parent reading the result
//              its last child just stored does not load it again
// Everything else is scratch. rbx and r12 are callee-saved, so the C library
// calls leave them alone. Only xmm0-xmm3 are used: xmm6-xmm15 are
// callee-saved on Win64 and stay the caller's.
//
// The code follows the platform's own calling convention (CallingConvention
// below, chosen when Vortelle is built): C++ calls it, and it calls the C
// library and helpers compiled by the same compiler.
#include "expr/x86_64_emitter.h"

#if defined(VORTELLE_NATIVE_X86_64)

#include <asmjit/x86.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "expr/builtins.h"
#include "expr/tree.h"

namespace vortelle {

namespace {

namespace x86 = asmjit::x86;
using asmjit::imm;
using asmjit::Label;

// The helpers the generated code calls. Wrappers around the shared inline
// definitions keep one definition of every result for both back ends.
double invsqrtHelper(double a) { return exprInvsqrt(a); }
double sigmoidHelper(double a, double b) { return exprSigmoid(a, b); }
double floorHelper(double a) { return std::floor(a); }
double ceilHelper(double a) { return std::ceil(a); }

using Unary = double (*)(double);
using Binary = double (*)(double, double);

// cmpsd predicates.
constexpr int kCmpLt = 1;
constexpr int kCmpLe = 2;
constexpr int kCmpNle = 6;

// roundsd modes: round down / up, precision exception suppressed.
constexpr int kRoundFloor = 0x9;
constexpr int kRoundCeil = 0xA;

const x86::Gp kOperandPointer[3] = {x86::rsi, x86::rdi, x86::r8};

// What the generated code must know of the platform's calling convention.
struct CallingConvention {
    // Pointer arguments in order; the entry's frame arrives in the first.
    x86::Gp pointerArguments[4];
    // Win64 gives argument i the i-th register of its class whatever the
    // classes of the others are; System V counts each class on its own.
    bool argumentsByPosition;
    // Bytes every caller reserves for the callee just above the return address.
    int shadowBytes;
    // The registers the code uses that its caller expects kept, pushed in
    // this order. rsi and rdi hold operand references, so Win64 adds them.
    x86::Gp kept[4];
    int keptCount;
    // Whether stack walks and exception dispatch need registered unwind
    // information to pass through the code's frame.
    bool unwindTables;
};

#if defined(_WIN32)
constexpr CallingConvention kConvention = {
    .pointerArguments = {x86::rcx, x86::rdx, x86::r8, x86::r9},
    .argumentsByPosition = true,
    .shadowBytes = 32,
    .kept = {x86::rbx, x86::r12, x86::rsi, x86::rdi},
    .keptCount = 4,
    .unwindTables = true,
};
#else
constexpr CallingConvention kConvention = {
    .pointerArguments = {x86::rdi, x86::rsi, x86::rdx, x86::rcx},
    .argumentsByPosition = false,
    .shadowBytes = 0,
    .kept = {x86::rbx, x86::r12},
    .keptCount = 2,
    .unwindTables = false,
};
#endif

// The frame below the pushed registers: the shadow space of every call, then
// the caller's MXCSR and the run's, padded so that rsp is 16-byte aligned at
// the calls (it is 8 off on entry, with the return address pushed).
constexpr int kMxcsrOffset = kConvention.shadowBytes;
constexpr int kFrameBytes = [] {
    const int bytes = kMxcsrOffset + 8;
    return (8 + 8 * kConvention.keptCount + bytes) % 16 == 0 ? bytes : bytes + 8;
}();

// The argument classes of a helper's signature.
enum class Arg { pointer, number };

// The register index of argument `position` within its class.
template <std::size_t N>
constexpr int argumentSlot(const Arg (&signature)[N], std::size_t position) {
    if (kConvention.argumentsByPosition) return int(position);
    int slot = 0;
    for (std::size_t i = 0; i < position; ++i) slot += signature[i] == signature[position];
    return slot;
}

template <std::size_t N>
x86::Gp pointerArgument(const Arg (&signature)[N], std::size_t position) {
    return kConvention.pointerArguments[argumentSlot(signature, position)];
}

template <std::size_t N>
x86::Xmm numberArgument(const Arg (&signature)[N], std::size_t position) {
    return x86::xmm(std::uint32_t(argumentSlot(signature, position)));
}

// The helpers taking more than numbers. Those taking only numbers (the C
// library functions, sigmoid, rand ...) get them in xmm0 and xmm1 and return
// in xmm0 under both conventions.
constexpr Arg kMegabufAccessArgs[] = {Arg::pointer, Arg::number, Arg::pointer};
constexpr Arg kGmegabufAccessArgs[] = {Arg::number, Arg::pointer};
constexpr Arg kMemoryBlockArgs[] = {Arg::pointer, Arg::number, Arg::number, Arg::number};

// memcpy and memset as the code calls them: the frame holds the budget (slot 0)
// and the megabuf (slot 1), so the helpers take one pointer and three numbers,
// which both conventions pass in registers (a fifth argument would go on the
// stack under Win64).
void nativeMemcpy(std::uint64_t* frame, double dest, double src, double count) {
    exprMemcpy(reinterpret_cast<ExprMegabuf*>(frame[1]), reinterpret_cast<std::int64_t*>(frame),
               dest, src, count);
}
void nativeMemset(std::uint64_t* frame, double dest, double value, double count) {
    exprMemset(reinterpret_cast<ExprMegabuf*>(frame[1]), reinterpret_cast<std::int64_t*>(frame),
               dest, value, count);
}
constexpr Arg kBinaryArgs[] = {Arg::number, Arg::number};
static_assert(argumentSlot(kBinaryArgs, 0) == 0 && argumentSlot(kBinaryArgs, 1) == 1);

class ErrorFlag final : public asmjit::ErrorHandler {
  public:
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
    bool failed = false;
};

// Where a node's result lives: a cell known at compile time, or a reference
// made at run time (left in rax, or parked in a frame slot).
struct Location {
    bool dynamic = false;
    double* cell = nullptr;
};

class Emitter {
  public:
    Emitter(const ExprTree& tree, x86::Assembler& a, bool hasRoundsd)
        : tree_(tree), a_(a), hasRoundsd_(hasRoundsd) {}

    bool emitProgram();
    std::size_t frameSlots() const { return std::size_t(frameSlots_); }
    // The offset of the code's function table entry, or -1 when the platform
    // needs none.
    long unwindEntry() const { return unwindEntry_; }

  private:
    bool checkTree() const;
    void emitPrologue();
    void emitEpilogue();
    void emitUnwindInfo(std::size_t codeEnd);
    void emitStatement(const ExprStatement& statement);
    void locate(int index);
    void gen(int index);

    // Operands.
    const ExprNode& node(int index) const { return statement_->nodes[std::size_t(index)]; }
    const Location& location(int index) const { return locations_[std::size_t(index)]; }
    const Location& operandLocation(const ExprNode& n, int k) const { return location(n.args[k]); }
    bool isCached(const ExprNode& n, int k) const;
    void evaluateEager(const ExprNode& n, int count);
    x86::Mem cellMem(const double* cell, const x86::Gp& temp);
    x86::Mem operand(const ExprNode& n, int k);
    void pointerTo(const ExprNode& n, int k, const x86::Gp& dst);
    void load(const x86::Xmm& dst, const ExprNode& n, int k);
    asmjit::Operand loadFirst(const ExprNode& n, int k0, int k1);
    void loadPair(const ExprNode& n, int k0, int k1);
    void branchOnTruth(const ExprNode& n, int k, bool whenTrue, const Label& target);
    int parkPointer(const x86::Gp& reg);

    // Results.
    x86::Mem scratchMem(const ExprNode& n) const { return x86::qword_ptr(x86::rbx, n.scratch * 8); }
    double* scratchCell(const ExprNode& n) const { return tree_.scratch.cells.get() + n.scratch; }
    x86::Mem slotMem(int slot) const { return x86::qword_ptr(x86::r12, slot * 8); }
    x86::Mem budgetMem() const { return slotMem(0); }
    x86::Mem megabufSlotMem() const { return slotMem(1); }
    void storeFresh(const ExprNode& n);
    void resultFromOperand(int index, const ExprNode& n, int k);
    void bind(const Label& label);
    void call(const void* function);

    // Operation groups.
    void genArithmetic(const ExprNode& n, asmjit::InstId id);
    void genCompare(const ExprNode& n, int first, int second, int predicate);
    void genEquality(const ExprNode& n, int predicate);
    void genBand(const ExprNode& n, bool both);
    void genCompound(int index, const ExprNode& n, asmjit::InstId id);
    void genCompoundInteger(int index, const ExprNode& n, bool isMod, bool isOr);
    void genCall1(const ExprNode& n, Unary function);
    void genCall2(const ExprNode& n, Binary function);
    void genRound(const ExprNode& n, int mode, Unary fallback);
    void genPowop(const ExprNode& n);
    void genMemoryBlockCall(int index, const ExprNode& n, const void* function);
    void genSet(int index, const ExprNode& n);
    void genAndOr(const ExprNode& n, bool isAnd);
    void genIf(int index, const ExprNode& n);
    void genLoop(int index, const ExprNode& n);
    void genWhile(int index, const ExprNode& n);
    void genMinMax(const ExprNode& n, bool isMin);
    void genSign(const ExprNode& n);
    void genMem(const ExprNode& n);
    void genGmem(const ExprNode& n);
    void emitMod();
    void emitBitwise(bool isOr);
    void emitConstants();

    const ExprTree& tree_;
    x86::Assembler& a_;
    const bool hasRoundsd_;
    const ExprStatement* statement_ = nullptr;
    std::vector<Location> locations_;
    std::vector<int> slots_;  // per node: the frame slot its reference is parked in, or -1
    // Slot 0 holds the budget of body runs, slot 1 the megabuf (for the
    // memory block helpers, which find both through the frame).
    int frameSlots_ = 2;
    const double* cached_ = nullptr;  // the cell whose value xmm0 holds, if known
    double* gmegabuf_ = nullptr;
    // Where each prologue instruction ends, for the unwind information.
    std::vector<std::size_t> pushEnds_;
    std::size_t prologueEnd_ = 0;
    long unwindEntry_ = -1;

    Label absMask_, signMask_, one_, closeness_, maxRuns_;
};

bool Emitter::checkTree() const {
    const double* cells = tree_.scratch.cells.get();
    for (const ExprStatement& s : tree_.statements) {
        for (const ExprNode& n : s.nodes) {
            if (n.op >= ExprOp::count) return false;
            const ExprOpInfo& info = exprOpInfo(n.op);
            if (n.op == ExprOp::cell && n.cell == nullptr) return false;
            if (n.argCount != info.argCount) return false;
            if (info.usesScratch && (cells == nullptr || n.scratch < 0 ||
                                     std::size_t(n.scratch) >= tree_.scratch.size)) {
                return false;
            }
            const bool usesMegabuf =
                n.op == ExprOp::mem || n.op == ExprOp::memcpy || n.op == ExprOp::memset;
            if (usesMegabuf && tree_.megabuf == nullptr) return false;
        }
    }
    return true;
}

bool Emitter::emitProgram() {
    if (!checkTree()) return false;
    for (const ExprStatement& s : tree_.statements) {
        for (const ExprNode& n : s.nodes) {
            if (n.op == ExprOp::gmem) gmegabuf_ = gmegabuf();
        }
    }
    absMask_ = a_.newLabel();
    signMask_ = a_.newLabel();
    one_ = a_.newLabel();
    closeness_ = a_.newLabel();
    maxRuns_ = a_.newLabel();

    // The caller puts the budget of body runs in slot 0 and reads it back.
    emitPrologue();
    if (tree_.megabuf) {
        a_.mov(x86::rax, imm(reinterpret_cast<std::uint64_t>(tree_.megabuf)));
        a_.mov(megabufSlotMem(), x86::rax);
    }

    for (const ExprStatement& s : tree_.statements) emitStatement(s);

    emitEpilogue();
    const std::size_t codeEnd = a_.offset();
    emitConstants();
    if (kConvention.unwindTables) emitUnwindInfo(codeEnd);
    return true;
}

// The caller's callee-saved registers and MXCSR are kept; exceptions are
// masked while the program runs and the caller's flags come back after. The
// prologue is pushes and one rsp adjustment only, the form unwind information
// can describe.
void Emitter::emitPrologue() {
    for (int i = 0; i < kConvention.keptCount; ++i) {
        a_.push(kConvention.kept[i]);
        pushEnds_.push_back(a_.offset());
    }
    a_.sub(x86::rsp, kFrameBytes);
    prologueEnd_ = a_.offset();
    a_.stmxcsr(x86::dword_ptr(x86::rsp, kMxcsrOffset));
    a_.mov(x86::eax, x86::dword_ptr(x86::rsp, kMxcsrOffset));
    a_.or_(x86::eax, 0x1F80);
    a_.mov(x86::dword_ptr(x86::rsp, kMxcsrOffset + 4), x86::eax);
    a_.ldmxcsr(x86::dword_ptr(x86::rsp, kMxcsrOffset + 4));
    a_.mov(x86::rbx, imm(reinterpret_cast<std::uint64_t>(tree_.scratch.cells.get())));
    a_.mov(x86::r12, kConvention.pointerArguments[0]);
}

void Emitter::emitEpilogue() {
    a_.ldmxcsr(x86::dword_ptr(x86::rsp, kMxcsrOffset));
    a_.add(x86::rsp, kFrameBytes);
    for (int i = kConvention.keptCount - 1; i >= 0; --i) a_.pop(kConvention.kept[i]);
    a_.ret();
}

// Win64 unwind information for the prologue, then the function table entry
// (where the code starts and ends, where that information is); its offsets
// count from the code's first byte, the base it is registered with. The
// epilogue needs no description: the system recognises "add rsp; pop; ret".
void Emitter::emitUnwindInfo(std::size_t codeEnd) {
    constexpr std::uint8_t kPushNonvolatile = 0;
    constexpr std::uint8_t kAllocateSmall = 2;
    static_assert(kFrameBytes >= 8 && kFrameBytes <= 128 && kFrameBytes % 8 == 0);
    a_.align(asmjit::AlignMode::kData, 4);
    const std::size_t info = a_.offset();
    const int codes = kConvention.keptCount + 1;
    a_.embedUInt8(1);  // version 1, no handler
    a_.embedUInt8(std::uint8_t(prologueEnd_));
    a_.embedUInt8(std::uint8_t(codes));
    a_.embedUInt8(0);  // no frame register
    // The codes undo the prologue from its end backwards.
    a_.embedUInt8(std::uint8_t(prologueEnd_));
    a_.embedUInt8(std::uint8_t(kAllocateSmall | ((kFrameBytes - 8) / 8) << 4));
    for (int i = kConvention.keptCount - 1; i >= 0; --i) {
        a_.embedUInt8(std::uint8_t(pushEnds_[std::size_t(i)]));
        a_.embedUInt8(std::uint8_t(kPushNonvolatile | kConvention.kept[i].id() << 4));
    }
    if (codes % 2 != 0) a_.embedUInt16(0);  // the code array has an even length
    unwindEntry_ = long(a_.offset());
    a_.embedUInt32(0);
    a_.embedUInt32(std::uint32_t(codeEnd));
    a_.embedUInt32(std::uint32_t(info));
}

void Emitter::emitConstants() {
    // 16-byte entries: andpd/orpd/xorpd read 16 aligned bytes.
    auto entry = [this](const Label& label, std::uint64_t bits) {
        a_.align(asmjit::AlignMode::kData, 16);
        a_.bind(label);
        a_.embedUInt64(bits);
        a_.embedUInt64(bits);
    };
    auto bitsOf = [](double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    entry(absMask_, 0x7FFFFFFFFFFFFFFFull);
    entry(signMask_, 0x8000000000000000ull);
    entry(one_, bitsOf(1.0));
    entry(closeness_, bitsOf(kExprCloseness));
    entry(maxRuns_, bitsOf(double(kMaxLoopRuns)));
}

void Emitter::emitStatement(const ExprStatement& statement) {
    if (statement.nodes.empty()) return;
    statement_ = &statement;
    const std::size_t count = statement.nodes.size();
    locations_.assign(count, Location{});
    slots_.assign(count, -1);
    // Post-order: every child is located before its parent.
    for (std::size_t i = 0; i < count; ++i) locate(int(i));
    cached_ = nullptr;
    gen(int(count) - 1);
}

void Emitter::locate(int index) {
    const ExprNode& n = node(index);
    const ExprOpInfo& info = exprOpInfo(n.op);
    Location& out = locations_[std::size_t(index)];
    auto sameFixedCell = [](const Location& a, const Location& b) {
        return !a.dynamic && !b.dynamic && a.cell == b.cell;
    };
    switch (info.result) {
        case ExprResultKind::leaf:
            out = {false, n.cell};
            return;
        case ExprResultKind::fresh:
            out = {false, scratchCell(n)};
            return;
        case ExprResultKind::operand:
            out = operandLocation(n, info.operandIndex);
            return;
        case ExprResultKind::dynamic:
            break;
    }
    out = {true, nullptr};
    if (n.op == ExprOp::if_ && sameFixedCell(operandLocation(n, 1), operandLocation(n, 2))) {
        out = operandLocation(n, 1);
    } else if (n.op == ExprOp::loop &&
               sameFixedCell(operandLocation(n, 0), operandLocation(n, 1))) {
        out = operandLocation(n, 0);
    } else if (n.op == ExprOp::while_) {
        out = operandLocation(n, 0);
    }
}

bool Emitter::isCached(const ExprNode& n, int k) const {
    const Location& l = operandLocation(n, k);
    return cached_ != nullptr && !l.dynamic && l.cell == cached_;
}

// Evaluates the first `count` children in order. A run-time reference that a
// later sibling's code would overwrite in rax is parked in a frame slot.
void Emitter::evaluateEager(const ExprNode& n, int count) {
    for (int k = 0; k < count; ++k) {
        const int child = n.args[k];
        gen(child);
        if (!location(child).dynamic) continue;
        bool laterCode = false;
        for (int j = k + 1; j < count; ++j)
            laterCode = laterCode || node(n.args[j]).op != ExprOp::cell;
        if (laterCode) slots_[std::size_t(child)] = parkPointer(x86::rax);
    }
}

int Emitter::parkPointer(const x86::Gp& reg) {
    const int slot = frameSlots_++;
    a_.mov(slotMem(slot), reg);
    return slot;
}

x86::Mem Emitter::cellMem(const double* cell, const x86::Gp& temp) {
    const std::intptr_t offset = reinterpret_cast<std::intptr_t>(cell) -
                                 reinterpret_cast<std::intptr_t>(tree_.scratch.cells.get());
    if (offset >= INT32_MIN && offset <= INT32_MAX) {
        return x86::qword_ptr(x86::rbx, std::int32_t(offset));
    }
    a_.mov(temp, imm(reinterpret_cast<std::uint64_t>(cell)));
    return x86::qword_ptr(temp);
}

// The memory operand of child k. Call at most once per child and operation: a
// reference still in rax is moved to the operand's register.
x86::Mem Emitter::operand(const ExprNode& n, int k) {
    const int child = n.args[k];
    const Location& l = location(child);
    const x86::Gp& reg = kOperandPointer[k];
    if (!l.dynamic) return cellMem(l.cell, reg);
    if (slots_[std::size_t(child)] >= 0) {
        a_.mov(reg, slotMem(slots_[std::size_t(child)]));
    } else {
        a_.mov(reg, x86::rax);
    }
    return x86::qword_ptr(reg);
}

void Emitter::pointerTo(const ExprNode& n, int k, const x86::Gp& dst) {
    const int child = n.args[k];
    const Location& l = location(child);
    if (l.dynamic) {
        if (slots_[std::size_t(child)] >= 0) {
            a_.mov(dst, slotMem(slots_[std::size_t(child)]));
        } else if (dst.id() != x86::rax.id()) {
            a_.mov(dst, x86::rax);
        }
        return;
    }
    const std::intptr_t offset = reinterpret_cast<std::intptr_t>(l.cell) -
                                 reinterpret_cast<std::intptr_t>(tree_.scratch.cells.get());
    if (offset >= INT32_MIN && offset <= INT32_MAX) {
        a_.lea(dst, x86::ptr(x86::rbx, std::int32_t(offset)));
    } else {
        a_.mov(dst, imm(reinterpret_cast<std::uint64_t>(l.cell)));
    }
}

void Emitter::load(const x86::Xmm& dst, const ExprNode& n, int k) {
    if (isCached(n, k)) {
        if (dst.id() != 0) a_.movapd(dst, x86::xmm0);
        return;
    }
    a_.movsd(dst, operand(n, k));
    if (dst.id() == 0) {
        const Location& l = operandLocation(n, k);
        cached_ = l.dynamic ? nullptr : l.cell;
    }
}

// xmm0 = child k0; returns child k1 as a memory operand or a register.
asmjit::Operand Emitter::loadFirst(const ExprNode& n, int k0, int k1) {
    if (isCached(n, k1) && !isCached(n, k0)) {
        a_.movapd(x86::xmm1, x86::xmm0);
        load(x86::xmm0, n, k0);
        return x86::xmm1;
    }
    load(x86::xmm0, n, k0);
    if (isCached(n, k1)) return x86::xmm0;
    return operand(n, k1);
}

// xmm0 = child k0, xmm1 = child k1.
void Emitter::loadPair(const ExprNode& n, int k0, int k1) {
    if (isCached(n, k1) && !isCached(n, k0)) {
        a_.movapd(x86::xmm1, x86::xmm0);
        load(x86::xmm0, n, k0);
        return;
    }
    load(x86::xmm0, n, k0);
    load(x86::xmm1, n, k1);
}

// Truth rule: |a| >= 0.00001 and a is not NaN. ucomisd sets CF for "below or
// unordered", which is exactly "false".
void Emitter::branchOnTruth(const ExprNode& n, int k, bool whenTrue, const Label& target) {
    load(x86::xmm1, n, k);
    a_.andpd(x86::xmm1, x86::ptr(absMask_));
    a_.ucomisd(x86::xmm1, x86::ptr(closeness_));
    if (whenTrue) {
        a_.jae(target);
    } else {
        a_.jb(target);
    }
}

void Emitter::storeFresh(const ExprNode& n) {
    a_.movsd(scratchMem(n), x86::xmm0);
    cached_ = scratchCell(n);
}

// A node whose result is child k's reference: leave that reference in rax.
void Emitter::resultFromOperand(int index, const ExprNode& n, int k) {
    if (location(index).dynamic) pointerTo(n, k, x86::rax);
}

void Emitter::bind(const Label& label) {
    a_.bind(label);
    cached_ = nullptr;
}

void Emitter::call(const void* function) {
    a_.mov(x86::rax, imm(reinterpret_cast<std::uint64_t>(function)));
    a_.call(x86::rax);
    cached_ = nullptr;
}

void Emitter::gen(int index) {
    const ExprNode& n = node(index);
    switch (n.op) {
        case ExprOp::cell:
        case ExprOp::count:
            return;
        case ExprOp::add:
            return genArithmetic(n, x86::Inst::kIdAddsd);
        case ExprOp::sub:
            return genArithmetic(n, x86::Inst::kIdSubsd);
        case ExprOp::mul:
            return genArithmetic(n, x86::Inst::kIdMulsd);
        case ExprOp::div:
            return genArithmetic(n, x86::Inst::kIdDivsd);
        case ExprOp::bitOr:
        case ExprOp::bitAnd:
            evaluateEager(n, 2);
            loadPair(n, 0, 1);
            emitBitwise(n.op == ExprOp::bitOr);
            return storeFresh(n);
        case ExprOp::mod:
            evaluateEager(n, 2);
            loadPair(n, 0, 1);
            emitMod();
            return storeFresh(n);
        case ExprOp::neg:
            evaluateEager(n, 1);
            load(x86::xmm0, n, 0);
            a_.xorpd(x86::xmm0, x86::ptr(signMask_));
            return storeFresh(n);
        case ExprOp::sequence:
        case ExprOp::exec2:
        case ExprOp::exec3:
        case ExprOp::freembuf:
            evaluateEager(n, n.argCount);
            return resultFromOperand(index, n, exprOpInfo(n.op).operandIndex);
        case ExprOp::if_:
            return genIf(index, n);
        case ExprOp::and_:
            return genAndOr(n, true);
        case ExprOp::or_:
            return genAndOr(n, false);
        case ExprOp::loop:
            return genLoop(index, n);
        case ExprOp::while_:
            return genWhile(index, n);
        case ExprOp::not_:
            evaluateEager(n, 1);
            load(x86::xmm0, n, 0);
            a_.andpd(x86::xmm0, x86::ptr(absMask_));
            a_.movsd(x86::xmm1, x86::ptr(closeness_));
            a_.cmpsd(x86::xmm1, x86::xmm0, imm(kCmpNle));
            a_.andpd(x86::xmm1, x86::ptr(one_));
            a_.movapd(x86::xmm0, x86::xmm1);
            return storeFresh(n);
        case ExprOp::equal:
            return genEquality(n, kCmpNle);
        case ExprOp::noteq:
            return genEquality(n, kCmpLe);
        // An unordered pair counts as less-than; cmpsd's NLE and LE give that.
        case ExprOp::below:
            return genCompare(n, 1, 0, kCmpNle);
        case ExprOp::above:
            return genCompare(n, 0, 1, kCmpNle);
        case ExprOp::beleq:
            return genCompare(n, 0, 1, kCmpLe);
        case ExprOp::aboeq:
            return genCompare(n, 1, 0, kCmpLe);
        case ExprOp::set:
            return genSet(index, n);
        case ExprOp::addop:
            return genCompound(index, n, x86::Inst::kIdAddsd);
        case ExprOp::subop:
            return genCompound(index, n, x86::Inst::kIdSubsd);
        case ExprOp::mulop:
            return genCompound(index, n, x86::Inst::kIdMulsd);
        case ExprOp::divop:
            return genCompound(index, n, x86::Inst::kIdDivsd);
        case ExprOp::modop:
            return genCompoundInteger(index, n, true, false);
        case ExprOp::orop:
            return genCompoundInteger(index, n, false, true);
        case ExprOp::andop:
            return genCompoundInteger(index, n, false, false);
        case ExprOp::powop:
            return genPowop(n);
        case ExprOp::sin:
            return genCall1(n, &::sin);
        case ExprOp::cos:
            return genCall1(n, &::cos);
        case ExprOp::tan:
            return genCall1(n, &::tan);
        case ExprOp::asin:
            return genCall1(n, &::asin);
        case ExprOp::acos:
            return genCall1(n, &::acos);
        case ExprOp::atan:
            return genCall1(n, &::atan);
        case ExprOp::exp:
            return genCall1(n, &::exp);
        case ExprOp::log:
            return genCall1(n, &::log);
        case ExprOp::log10:
            return genCall1(n, &::log10);
        case ExprOp::rand:
            return genCall1(n, &exprRand);
        case ExprOp::invsqrt:
            return genCall1(n, &invsqrtHelper);
        case ExprOp::atan2:
            return genCall2(n, &::atan2);
        case ExprOp::pow:
            return genCall2(n, &::pow);
        case ExprOp::sigmoid:
            return genCall2(n, &sigmoidHelper);
        case ExprOp::floor:
            return genRound(n, kRoundFloor, &floorHelper);
        case ExprOp::ceil:
            return genRound(n, kRoundCeil, &ceilHelper);
        case ExprOp::sqr:
            evaluateEager(n, 1);
            load(x86::xmm0, n, 0);
            a_.mulsd(x86::xmm0, x86::xmm0);
            return storeFresh(n);
        case ExprOp::sqrt:
            evaluateEager(n, 1);
            load(x86::xmm0, n, 0);
            a_.andpd(x86::xmm0, x86::ptr(absMask_));
            a_.sqrtsd(x86::xmm0, x86::xmm0);
            return storeFresh(n);
        case ExprOp::abs:
            evaluateEager(n, 1);
            load(x86::xmm0, n, 0);
            a_.andpd(x86::xmm0, x86::ptr(absMask_));
            return storeFresh(n);
        case ExprOp::min:
            return genMinMax(n, true);
        case ExprOp::max:
            return genMinMax(n, false);
        case ExprOp::sign:
            return genSign(n);
        case ExprOp::band:
            return genBand(n, true);
        case ExprOp::bor:
            return genBand(n, false);
        case ExprOp::mem:
            return genMem(n);
        case ExprOp::gmem:
            return genGmem(n);
        case ExprOp::memcpy:
            return genMemoryBlockCall(index, n, reinterpret_cast<const void*>(&nativeMemcpy));
        case ExprOp::memset:
            return genMemoryBlockCall(index, n, reinterpret_cast<const void*>(&nativeMemset));
    }
}

void Emitter::genArithmetic(const ExprNode& n, asmjit::InstId id) {
    evaluateEager(n, 2);
    const asmjit::Operand second = loadFirst(n, 0, 1);
    a_.emit(id, x86::xmm0, second);
    storeFresh(n);
}

// xmm0 = (child `first` <predicate> child `second`) ? 1.0 : 0.0.
void Emitter::genCompare(const ExprNode& n, int first, int second, int predicate) {
    evaluateEager(n, 2);
    const asmjit::Operand other = loadFirst(n, first, second);
    a_.emit(x86::Inst::kIdCmpsd, x86::xmm0, other, imm(predicate));
    a_.andpd(x86::xmm0, x86::ptr(one_));
    storeFresh(n);
}

// _equal: |b - a| below the closeness or unordered; _noteq the opposite.
void Emitter::genEquality(const ExprNode& n, int predicate) {
    evaluateEager(n, 2);
    const asmjit::Operand a = loadFirst(n, 1, 0);
    a_.emit(x86::Inst::kIdSubsd, x86::xmm0, a);
    a_.andpd(x86::xmm0, x86::ptr(absMask_));
    a_.movsd(x86::xmm1, x86::ptr(closeness_));
    a_.cmpsd(x86::xmm1, x86::xmm0, imm(predicate));
    a_.andpd(x86::xmm1, x86::ptr(one_));
    a_.movapd(x86::xmm0, x86::xmm1);
    storeFresh(n);
}

// band/bor: each magnitude strictly above the closeness (NaN is not).
void Emitter::genBand(const ExprNode& n, bool both) {
    evaluateEager(n, 2);
    loadPair(n, 0, 1);
    a_.andpd(x86::xmm0, x86::ptr(absMask_));
    a_.andpd(x86::xmm1, x86::ptr(absMask_));
    a_.movsd(x86::xmm2, x86::ptr(closeness_));
    a_.movapd(x86::xmm3, x86::xmm2);
    a_.cmpsd(x86::xmm2, x86::xmm0, imm(kCmpLt));
    a_.cmpsd(x86::xmm3, x86::xmm1, imm(kCmpLt));
    if (both) {
        a_.andpd(x86::xmm2, x86::xmm3);
    } else {
        a_.orpd(x86::xmm2, x86::xmm3);
    }
    a_.andpd(x86::xmm2, x86::ptr(one_));
    a_.movapd(x86::xmm0, x86::xmm2);
    storeFresh(n);
}

// xmm0 = |xmm0| mod |xmm1| over 32-bit unsigned magnitudes; cvttsd2si's
// "integer indefinite" 0x80000000 is exactly the 2^31 that large values and
// NaN count as. Clobbers rax, rcx, rdx.
void Emitter::emitMod() {
    const Label done = a_.newLabel();
    a_.andpd(x86::xmm0, x86::ptr(absMask_));
    a_.andpd(x86::xmm1, x86::ptr(absMask_));
    a_.cvttsd2si(x86::eax, x86::xmm0);
    a_.cvttsd2si(x86::ecx, x86::xmm1);
    a_.xorpd(x86::xmm0, x86::xmm0);
    a_.test(x86::ecx, x86::ecx);
    a_.jz(done);
    a_.xor_(x86::edx, x86::edx);
    a_.div(x86::edx, x86::eax, x86::ecx);
    a_.cvtsi2sd(x86::xmm0, x86::rdx);
    bind(done);
}

// xmm0 = int64(xmm0) | (or &) int64(xmm1); out-of-range and NaN convert to
// -2^63 exactly as the 64-bit cvttsd2si does. Clobbers rax, rcx.
void Emitter::emitBitwise(bool isOr) {
    a_.cvttsd2si(x86::rax, x86::xmm0);
    a_.cvttsd2si(x86::rcx, x86::xmm1);
    if (isOr) {
        a_.or_(x86::rax, x86::rcx);
    } else {
        a_.and_(x86::rax, x86::rcx);
    }
    a_.cvtsi2sd(x86::xmm0, x86::rax);
    cached_ = nullptr;
}

// _set: the target takes the value, with zero, denormals, infinities and NaN
// (exponent all 0 or all 1) stored as +0; the result is the value's cell.
void Emitter::genSet(int index, const ExprNode& n) {
    evaluateEager(n, 2);
    load(x86::xmm0, n, 1);
    const x86::Mem target = operand(n, 0);
    a_.movq(x86::rcx, x86::xmm0);
    a_.mov(x86::rdx, x86::rcx);
    a_.shr(x86::rdx, 52);
    a_.and_(x86::edx, 0x7FF);
    a_.sub(x86::edx, 1);
    a_.xor_(x86::r9d, x86::r9d);
    a_.cmp(x86::edx, 0x7FD);
    a_.cmova(x86::rcx, x86::r9);
    a_.mov(target, x86::rcx);
    cached_ = nullptr;
    if (location(index).dynamic) a_.mov(x86::rax, kOperandPointer[1]);
}

void Emitter::genCompound(int index, const ExprNode& n, asmjit::InstId id) {
    evaluateEager(n, 2);
    const x86::Mem target = operand(n, 0);
    asmjit::Operand value;
    if (isCached(n, 1)) {
        a_.movapd(x86::xmm1, x86::xmm0);
        value = x86::xmm1;
    } else {
        value = operand(n, 1);
    }
    a_.movsd(x86::xmm0, target);
    a_.emit(id, x86::xmm0, value);
    a_.movsd(target, x86::xmm0);
    const Location& t = operandLocation(n, 0);
    cached_ = t.dynamic ? nullptr : t.cell;
    if (location(index).dynamic) a_.mov(x86::rax, kOperandPointer[0]);
}

void Emitter::genCompoundInteger(int index, const ExprNode& n, bool isMod, bool isOr) {
    evaluateEager(n, 2);
    const x86::Mem target = operand(n, 0);
    if (isCached(n, 1)) {
        a_.movapd(x86::xmm1, x86::xmm0);
    } else {
        a_.movsd(x86::xmm1, operand(n, 1));
    }
    a_.movsd(x86::xmm0, target);
    if (isMod) {
        emitMod();
    } else {
        emitBitwise(isOr);
    }
    a_.movsd(target, x86::xmm0);
    const Location& t = operandLocation(n, 0);
    cached_ = t.dynamic ? nullptr : t.cell;
    if (location(index).dynamic) a_.mov(x86::rax, kOperandPointer[0]);
}

void Emitter::genCall1(const ExprNode& n, Unary function) {
    evaluateEager(n, 1);
    load(x86::xmm0, n, 0);
    call(reinterpret_cast<const void*>(function));
    storeFresh(n);
}

void Emitter::genCall2(const ExprNode& n, Binary function) {
    evaluateEager(n, 2);
    loadPair(n, 0, 1);
    call(reinterpret_cast<const void*>(function));
    storeFresh(n);
}

void Emitter::genRound(const ExprNode& n, int mode, Unary fallback) {
    if (!hasRoundsd_) return genCall1(n, fallback);
    evaluateEager(n, 1);
    load(x86::xmm0, n, 0);
    a_.roundsd(x86::xmm0, x86::xmm0, imm(mode));
    storeFresh(n);
}

// The target's reference must survive the call, so a run-time one is parked.
void Emitter::genPowop(const ExprNode& n) {
    evaluateEager(n, 2);
    const Location& t = operandLocation(n, 0);
    const x86::Mem target = operand(n, 0);
    const int slot = t.dynamic ? parkPointer(kOperandPointer[0]) : -1;
    if (isCached(n, 1)) {
        a_.movapd(x86::xmm1, x86::xmm0);
    } else {
        a_.movsd(x86::xmm1, operand(n, 1));
    }
    a_.movsd(x86::xmm0, target);
    call(reinterpret_cast<const void*>(static_cast<Binary>(&::pow)));
    if (t.dynamic) {
        a_.mov(x86::rax, slotMem(slot));
        a_.movsd(x86::qword_ptr(x86::rax), x86::xmm0);
    } else {
        a_.movsd(cellMem(t.cell, x86::rcx), x86::xmm0);
        cached_ = t.cell;
    }
}

// memcpy(dest, src, count) and memset(dest, value, count): the helper takes
// the frame (the budget and the megabuf) and three numbers; the result is
// dest's own cell.
void Emitter::genMemoryBlockCall(int index, const ExprNode& n, const void* function) {
    evaluateEager(n, 3);
    const bool keepDest = location(index).dynamic;
    pointerTo(n, 0, kOperandPointer[0]);
    const int slot = keepDest ? parkPointer(kOperandPointer[0]) : -1;
    // The pointer argument last: under System V it is rdi, an operand register.
    a_.movsd(numberArgument(kMemoryBlockArgs, 1), x86::qword_ptr(kOperandPointer[0]));
    a_.movsd(numberArgument(kMemoryBlockArgs, 2), operand(n, 1));
    a_.movsd(numberArgument(kMemoryBlockArgs, 3), operand(n, 2));
    a_.mov(pointerArgument(kMemoryBlockArgs, 0), x86::r12);
    call(function);
    if (keepDest) a_.mov(x86::rax, slotMem(slot));
}

void Emitter::genAndOr(const ExprNode& n, bool isAnd) {
    evaluateEager(n, 1);
    const Label decided = a_.newLabel();  // the result opposite to the fall-through
    const Label store = a_.newLabel();
    branchOnTruth(n, 0, !isAnd, decided);
    gen(n.args[1]);
    branchOnTruth(n, 1, !isAnd, decided);
    if (isAnd) {
        a_.movsd(x86::xmm0, x86::ptr(one_));
    } else {
        a_.xorpd(x86::xmm0, x86::xmm0);
    }
    a_.jmp(store);
    bind(decided);
    if (isAnd) {
        a_.xorpd(x86::xmm0, x86::xmm0);
    } else {
        a_.movsd(x86::xmm0, x86::ptr(one_));
    }
    bind(store);
    storeFresh(n);
}

void Emitter::genIf(int index, const ExprNode& n) {
    evaluateEager(n, 1);
    const Label otherwise = a_.newLabel();
    const Label done = a_.newLabel();
    branchOnTruth(n, 0, false, otherwise);
    gen(n.args[1]);
    resultFromOperand(index, n, 1);
    a_.jmp(done);
    bind(otherwise);
    gen(n.args[2]);
    resultFromOperand(index, n, 2);
    bind(done);
}

// The count is n truncated; below 1 nothing runs and the result is n's cell;
// NaN and anything above the cap run the cap. The counter lives in the frame
// because the body may call out. Every body run also takes its cost from the
// budget (exprBodyCost), and none starts once it is spent.
void Emitter::genLoop(int index, const ExprNode& n) {
    evaluateEager(n, 1);
    const Label haveCount = a_.newLabel();
    const Label none = a_.newLabel();
    const Label top = a_.newLabel();
    const Label finished = a_.newLabel();
    const Label done = a_.newLabel();
    load(x86::xmm1, n, 0);
    a_.mov(x86::ecx, kMaxLoopRuns);
    a_.ucomisd(x86::xmm1, x86::ptr(maxRuns_));
    a_.jp(haveCount);
    a_.ja(haveCount);
    a_.ucomisd(x86::xmm1, x86::ptr(one_));
    a_.jb(none);
    a_.cvttsd2si(x86::ecx, x86::xmm1);
    bind(haveCount);
    a_.cmp(budgetMem(), 0);
    a_.jle(none);
    const int counter = frameSlots_++;
    a_.mov(x86::dword_ptr(x86::r12, counter * 8), x86::ecx);
    bind(top);
    a_.sub(budgetMem(), imm(exprBodyCost(*statement_, n.args[1])));
    gen(n.args[1]);
    a_.dec(x86::dword_ptr(x86::r12, counter * 8));
    a_.jz(finished);
    a_.cmp(budgetMem(), 0);
    a_.jg(top);
    bind(finished);
    resultFromOperand(index, n, 1);
    a_.jmp(done);
    bind(none);
    resultFromOperand(index, n, 0);
    bind(done);
}

void Emitter::genWhile(int index, const ExprNode& n) {
    const Label top = a_.newLabel();
    const Label done = a_.newLabel();
    const int counter = frameSlots_++;
    a_.mov(x86::dword_ptr(x86::r12, counter * 8), kMaxLoopRuns);
    bind(top);
    a_.sub(budgetMem(), imm(exprBodyCost(*statement_, n.args[0])));
    gen(n.args[0]);
    branchOnTruth(n, 0, false, done);
    a_.dec(x86::dword_ptr(x86::r12, counter * 8));
    a_.jz(done);
    a_.cmp(budgetMem(), 0);
    a_.jg(top);
    bind(done);
    resultFromOperand(index, n, 0);
}

// min: a when a < b or unordered, else b; max: b in that case, else a.
void Emitter::genMinMax(const ExprNode& n, bool isMin) {
    evaluateEager(n, 2);
    pointerTo(n, 0, x86::rsi);
    pointerTo(n, 1, x86::rdi);
    a_.movsd(x86::xmm0, x86::qword_ptr(x86::rsi));
    cached_ = nullptr;
    a_.ucomisd(x86::xmm0, x86::qword_ptr(x86::rdi));
    if (isMin) {
        a_.mov(x86::rax, x86::rdi);
        a_.cmovb(x86::rax, x86::rsi);
    } else {
        a_.mov(x86::rax, x86::rsi);
        a_.cmovb(x86::rax, x86::rdi);
    }
}

// sign: the argument itself when it is +-0 (so -0 stays -0), otherwise its
// scratch cell holding +-1 by the sign bit (NaN included). The scratch cell is
// written only in that case: it may be the live result of an earlier loop.
void Emitter::genSign(const ExprNode& n) {
    evaluateEager(n, 1);
    const Label nonzero = a_.newLabel();
    const Label done = a_.newLabel();
    pointerTo(n, 0, x86::rsi);
    a_.movsd(x86::xmm0, x86::qword_ptr(x86::rsi));
    a_.xorpd(x86::xmm1, x86::xmm1);
    a_.mov(x86::rax, x86::rsi);
    a_.ucomisd(x86::xmm0, x86::xmm1);
    a_.jne(nonzero);
    a_.jnp(done);
    bind(nonzero);
    a_.andpd(x86::xmm0, x86::ptr(signMask_));
    a_.orpd(x86::xmm0, x86::ptr(one_));
    a_.movsd(scratchMem(n), x86::xmm0);
    a_.lea(x86::rax, scratchMem(n));
    bind(done);
}

void Emitter::genMem(const ExprNode& n) {
    evaluateEager(n, 1);
    load(numberArgument(kMegabufAccessArgs, 1), n, 0);
    a_.mov(pointerArgument(kMegabufAccessArgs, 0),
           imm(reinterpret_cast<std::uint64_t>(tree_.megabuf)));
    a_.lea(pointerArgument(kMegabufAccessArgs, 2), scratchMem(n));
    call(reinterpret_cast<const void*>(&exprMegabufAccess));
}

// gmegabuf: index + 0.00001 rounded down to 32 bits, its low 20 bits. Without
// roundsd the shared helper computes it.
void Emitter::genGmem(const ExprNode& n) {
    evaluateEager(n, 1);
    if (gmegabuf_ == nullptr || !hasRoundsd_) {
        load(numberArgument(kGmegabufAccessArgs, 0), n, 0);
        a_.lea(pointerArgument(kGmegabufAccessArgs, 1), scratchMem(n));
        call(reinterpret_cast<const void*>(&exprGmegabufAccess));
        return;
    }
    load(x86::xmm0, n, 0);
    a_.addsd(x86::xmm0, x86::ptr(closeness_));
    a_.roundsd(x86::xmm0, x86::xmm0, imm(kRoundFloor));
    cached_ = nullptr;
    a_.cvttsd2si(x86::eax, x86::xmm0);
    a_.and_(x86::eax, int(kGmegabufCells - 1));
    a_.mov(x86::rcx, imm(reinterpret_cast<std::uint64_t>(gmegabuf_)));
    a_.lea(x86::rax, x86::ptr(x86::rcx, x86::rax, 3));
}

// Emits `tree` into `code`, flattened with its links resolved, ready to be
// relocated and copied. The error handler and logger are detached again, as
// the code may be placed after they are gone.
bool emitInto(const ExprTree& tree, X86_64Features features, asmjit::Logger* logger,
              asmjit::CodeHolder& code, std::size_t* frameSlots, long* unwindEntry) {
    ErrorFlag errors;
    if (code.init(asmjit::Environment::host()) != asmjit::kErrorOk) return false;
    code.setErrorHandler(&errors);
    if (logger) code.setLogger(logger);
    bool ok = false;
    {
        x86::Assembler a(&code);
        Emitter emitter(tree, a, features.roundsd);
        ok = emitter.emitProgram() && !errors.failed;
        if (frameSlots) *frameSlots = emitter.frameSlots();
        if (unwindEntry) *unwindEntry = emitter.unwindEntry();
    }
    ok = ok && code.flatten() == asmjit::kErrorOk &&
         code.resolveUnresolvedLinks() == asmjit::kErrorOk;
    code.resetErrorHandler();
    code.resetLogger();
    return ok;
}

// Relocates `code` to `target` and copies it there; false when it does not
// fit in `capacity` bytes.
bool place(asmjit::CodeHolder& code, std::uint8_t* target, std::size_t capacity,
           std::size_t* codeBytes) {
    if (code.relocateToBase(reinterpret_cast<std::uint64_t>(target)) != asmjit::kErrorOk) {
        return false;
    }
    *codeBytes = code.codeSize();
    if (*codeBytes > capacity) return false;
    return code.copyFlattenedData(target, capacity, asmjit::CopySectionFlags::kPadTargetBuffer) ==
           asmjit::kErrorOk;
}

// Pooled code starts on a cache line of its own.
constexpr std::size_t kPoolAlignment = 64;

std::size_t alignedSize(std::size_t bytes) {
    return (bytes + kPoolAlignment - 1) / kPoolAlignment * kPoolAlignment;
}

}  // namespace

struct NativeCodePool::Pending {
    asmjit::CodeHolder code;
    long unwindEntry = -1;
};

NativeCodePool::NativeCodePool() = default;
NativeCodePool::~NativeCodePool() = default;

long NativeCodePool::add(std::unique_ptr<Pending> code) {
    if (closed_) return -1;
    pending_.push_back(std::move(code));
    return static_cast<long>(pending_.size() - 1);
}

bool NativeCodePool::seal() {
    if (closed_) return sealed_;
    closed_ = true;
    offsets_.assign(pending_.size(), 0);
    sizes_.assign(pending_.size(), 0);
    std::size_t total = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        offsets_[i] = total;
        const std::size_t bytes = alignedSize(pending_[i]->code.codeSize());
        if (bytes > SIZE_MAX - total) return false;
        total += bytes;
    }
    bool ok = total == 0 || memory_.reserve(total);
    for (std::size_t i = 0; ok && i < pending_.size(); ++i) {
        const std::size_t next = i + 1 < pending_.size() ? offsets_[i + 1] : total;
        ok = place(pending_[i]->code, memory_.data() + offsets_[i], next - offsets_[i], &sizes_[i]);
    }
    ok = ok && (total == 0 || memory_.seal());
    for (std::size_t i = 0; ok && i < pending_.size(); ++i) {
        const long entry = pending_[i]->unwindEntry;
        if (entry >= 0)
            ok = memory_.addFunctionTable(offsets_[i], offsets_[i] + std::size_t(entry));
    }
    // The assembled forms are no longer needed either way.
    pending_.clear();
    pending_.shrink_to_fit();
    if (!ok) {
        memory_ = ExecutableMemory();
        offsets_.clear();
        sizes_.clear();
    }
    sealed_ = ok;
    return ok;
}

NativeCodePool::Entry NativeCodePool::entry(long index) const {
    if (!sealed_ || index < 0 || std::size_t(index) >= offsets_.size()) return nullptr;
    return reinterpret_cast<Entry>(memory_.data() + offsets_[index]);
}

std::size_t NativeCodePool::codeBytes(long index) const {
    if (!sealed_ || index < 0 || std::size_t(index) >= sizes_.size()) return 0;
    return sizes_[index];
}

X86_64Code::X86_64Code(ExecutableMemory memory, Entry entry, std::size_t codeBytes,
                       std::size_t frameSlots)
    : memory_(std::move(memory)),
      entry_(entry),
      codeBytes_(codeBytes),
      frame_(frameSlots > 0 ? frameSlots : 1, 0) {}

X86_64Code::X86_64Code(std::shared_ptr<NativeCodePool> pool, long index, std::size_t frameSlots)
    : pool_(std::move(pool)),
      poolIndex_(index),
      entry_(nullptr),
      codeBytes_(0),
      frame_(frameSlots > 0 ? frameSlots : 1, 0) {}

bool X86_64Code::ready() {
    if (entry_ == nullptr && pool_) {
        entry_ = pool_->entry(poolIndex_);
        codeBytes_ = pool_->codeBytes(poolIndex_);
    }
    return entry_ != nullptr;
}

const void* X86_64Code::codeAddress() const {
    if (entry_ == nullptr && pool_) return reinterpret_cast<const void*>(pool_->entry(poolIndex_));
    return reinterpret_cast<const void*>(entry_);
}

std::size_t X86_64Code::codeBytes() const {
    if (entry_ == nullptr && pool_) return pool_->codeBytes(poolIndex_);
    return codeBytes_;
}

X86_64Features X86_64Features::host() {
    return {.roundsd = asmjit::CpuInfo::host().features().x86().hasSSE4_1()};
}

std::unique_ptr<X86_64Code> compileX86_64(const ExprTree& tree, X86_64Features features) {
    try {
        asmjit::CodeHolder code;
        std::size_t frameSlots = 0;
        long unwindEntry = -1;
        if (!emitInto(tree, features, nullptr, code, &frameSlots, &unwindEntry)) return nullptr;
        ExecutableMemory memory;
        std::size_t codeBytes = 0;
        if (!memory.reserve(code.codeSize())) return nullptr;
        if (!place(code, memory.data(), memory.size(), &codeBytes)) return nullptr;
        if (!memory.seal()) return nullptr;
        if (unwindEntry >= 0 && !memory.addFunctionTable(0, std::size_t(unwindEntry))) {
            return nullptr;
        }
        auto entry = reinterpret_cast<X86_64Code::Entry>(memory.data());
        return std::make_unique<X86_64Code>(std::move(memory), entry, codeBytes, frameSlots);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<X86_64Code> compileX86_64(const ExprTree& tree,
                                          const std::shared_ptr<NativeCodePool>& pool) {
    try {
        if (!pool || pool->closed_) return nullptr;
        auto pending = std::make_unique<NativeCodePool::Pending>();
        std::size_t frameSlots = 0;
        if (!emitInto(tree, X86_64Features::host(), nullptr, pending->code, &frameSlots,
                      &pending->unwindEntry)) {
            return nullptr;
        }
        const long index = pool->add(std::move(pending));
        if (index < 0) return nullptr;
        return std::make_unique<X86_64Code>(pool, index, frameSlots);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string disassembleX86_64(const ExprTree& tree) {
    try {
        asmjit::StringLogger logger;
        asmjit::CodeHolder code;
        if (!emitInto(tree, X86_64Features::host(), &logger, code, nullptr, nullptr)) return {};
        return std::string(logger.data(), logger.dataSize());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace vortelle

#endif  // VORTELLE_NATIVE_X86_64
