// Native code keeps the platform's calling convention: a caller's
// callee-saved registers and stack pointer survive a run that calls every kind
// of helper, and on Windows a stack walk started anywhere inside a run, in the
// generated code or in a helper it called, unwinds to the caller.
//
// Machine code of our own plays the caller: it fills the callee-saved
// registers with patterns, calls the entry and reports which changed.
#include <gtest/gtest.h>

#if defined(VORTELLE_NATIVE_X86_64)

#include <asmjit/x86.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "expr/builtins.h"
#include "expr/expr_context.h"
#include "expr/tree.h"
#include "expr/x86_64_emitter.h"
#include "expr/x86_64_executable_memory.h"

#if defined(_WIN32)
// Keeps std::min and std::max usable beside it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#endif

namespace vortelle {
namespace {

namespace x86 = asmjit::x86;

// What a callee must keep, and the first three argument registers.
#if defined(_WIN32)
const x86::Gp kKeptGp[] = {x86::rbx, x86::rbp, x86::rsi, x86::rdi,
                           x86::r12, x86::r13, x86::r14, x86::r15};
const char* const kKeptGpNames[] = {"rbx", "rbp", "rsi", "rdi", "r12", "r13", "r14", "r15"};
constexpr int kFirstKeptXmm = 6;  // xmm6-xmm15
const x86::Gp kArguments[] = {x86::rcx, x86::rdx, x86::r8};
constexpr int kShadowBytes = 32;
DWORD64 CONTEXT::*const kContextGp[] = {&CONTEXT::Rbx, &CONTEXT::Rbp, &CONTEXT::Rsi, &CONTEXT::Rdi,
                                        &CONTEXT::R12, &CONTEXT::R13, &CONTEXT::R14, &CONTEXT::R15};
#else
const x86::Gp kKeptGp[] = {x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15};
const char* const kKeptGpNames[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
constexpr int kFirstKeptXmm = 16;  // none
const x86::Gp kArguments[] = {x86::rdi, x86::rsi, x86::rdx};
constexpr int kShadowBytes = 0;
#endif
constexpr int kKeptGpCount = int(std::size(kKeptGp));
constexpr int kKeptXmmCount = 16 - kFirstKeptXmm;
constexpr std::uint32_t kStackBit = 1u << 31;

std::uint64_t gpPattern(int i) { return 0x1111111111111111ull * std::uint64_t(i + 1); }
std::uint64_t xmmPattern(int i) { return 0xA5A5A5A500000000ull + 0x01010101ull * std::uint64_t(i); }

// The registers named by the caller's report: bit i for kKeptGp[i], bit
// kKeptGpCount + j for xmm(kFirstKeptXmm + j), kStackBit for rsp.
std::string changedRegisters(std::uint32_t report) {
    std::string names;
    for (int i = 0; i < kKeptGpCount; ++i) {
        if (report & (1u << i)) names += std::string(kKeptGpNames[i]) + " ";
    }
    for (int j = 0; j < kKeptXmmCount; ++j) {
        if (report & (1u << (kKeptGpCount + j)))
            names += "xmm" + std::to_string(kFirstKeptXmm + j) + " ";
    }
    if (report & kStackBit) names += "rsp";
    return names;
}

// The caller: call(entry, frame, stackAtCall) stores rsp as it is at the call
// in *stackAtCall, runs the entry with the patterns set and returns the report.
struct Caller {
    using Function = std::uint32_t (*)(X86_64Code::Entry, std::uint64_t*, std::uintptr_t*);
    ExecutableMemory memory;
    Function call = nullptr;
    std::uintptr_t returnPoint = 0;  // where the entry returns to
};

void makeCaller(Caller& caller) {
    asmjit::CodeHolder holder;
    holder.init(asmjit::Environment::host());
    x86::Assembler a(&holder);
    for (const x86::Gp& reg : kKeptGp) a.push(reg);
    // Shadow space, the stack pointer's copy and the caller's own caller's
    // xmm registers, padded so that rsp is 16-byte aligned at the call.
    const int stackCopy = kShadowBytes;
    const int xmmSave = stackCopy + 8;
    int frame = xmmSave + 16 * kKeptXmmCount;
    if ((8 + 8 * kKeptGpCount + frame) % 16 != 0) frame += 8;
    a.sub(x86::rsp, frame);
    for (int j = 0; j < kKeptXmmCount; ++j) {
        a.movdqu(x86::ptr(x86::rsp, xmmSave + 16 * j), x86::xmm(std::uint32_t(kFirstKeptXmm + j)));
    }
    a.mov(x86::qword_ptr(x86::rsp, stackCopy), x86::rsp);
    a.mov(x86::qword_ptr(kArguments[2]), x86::rsp);
    a.mov(x86::rax, kArguments[0]);
    a.mov(kArguments[0], kArguments[1]);
    for (int i = 0; i < kKeptGpCount; ++i) a.mov(kKeptGp[i], asmjit::imm(gpPattern(i)));
    for (int j = 0; j < kKeptXmmCount; ++j) {
        const x86::Xmm xmm = x86::xmm(std::uint32_t(kFirstKeptXmm + j));
        a.mov(x86::r11, asmjit::imm(xmmPattern(j)));
        a.movq(xmm, x86::r11);
        a.punpcklqdq(xmm, xmm);
    }
    a.call(x86::rax);
    const asmjit::Label returnPoint = a.newLabel();
    a.bind(returnPoint);

    a.xor_(x86::eax, x86::eax);
    auto report = [&](std::uint32_t bit) {
        const asmjit::Label same = a.newLabel();
        a.je(same);
        a.or_(x86::eax, bit);
        a.bind(same);
    };
    for (int i = 0; i < kKeptGpCount; ++i) {
        a.mov(x86::rcx, asmjit::imm(gpPattern(i)));
        a.cmp(kKeptGp[i], x86::rcx);
        report(1u << i);
    }
    for (int j = 0; j < kKeptXmmCount; ++j) {
        const x86::Xmm xmm = x86::xmm(std::uint32_t(kFirstKeptXmm + j));
        a.mov(x86::rdx, asmjit::imm(xmmPattern(j)));
        a.movq(x86::rcx, xmm);
        a.cmp(x86::rcx, x86::rdx);
        report(1u << (kKeptGpCount + j));
        a.pshufd(x86::xmm0, xmm, asmjit::imm(0xEE));  // the high half
        a.movq(x86::rcx, x86::xmm0);
        a.cmp(x86::rcx, x86::rdx);
        report(1u << (kKeptGpCount + j));
    }
    a.cmp(x86::rsp, x86::qword_ptr(x86::rsp, stackCopy));
    report(kStackBit);

    for (int j = 0; j < kKeptXmmCount; ++j) {
        a.movdqu(x86::xmm(std::uint32_t(kFirstKeptXmm + j)), x86::ptr(x86::rsp, xmmSave + 16 * j));
    }
    a.add(x86::rsp, frame);
    for (int i = kKeptGpCount - 1; i >= 0; --i) a.pop(kKeptGp[i]);
    a.ret();

    ASSERT_TRUE(caller.memory.reserve(holder.codeSize()));
    holder.relocateToBase(reinterpret_cast<std::uint64_t>(caller.memory.data()));
    holder.copyFlattenedData(caller.memory.data(), caller.memory.size());
    ASSERT_TRUE(caller.memory.seal());
    caller.call = reinterpret_cast<Caller::Function>(caller.memory.data());
    caller.returnPoint =
        reinterpret_cast<std::uintptr_t>(caller.memory.data()) + holder.labelOffset(returnPoint);
}

// Native code made directly from a compiled tree. Members are destroyed in
// reverse order: the native code before its tree.
struct NativeProgram {
    std::unique_ptr<ExprCode> code;
    std::unique_ptr<X86_64Code> native;
};

NativeProgram nativeCodeFor(ExprContext& context, const char* text,
                            X86_64Features features = X86_64Features::host()) {
    NativeProgram program;
    program.code = context.compile(text, ExprBackend::interpreter);
    if (program.code) program.native = compileX86_64(program.code->tree(), features);
    return program;
}

// Every kind of helper call: one and two numbers (the C library, rand,
// sigmoid, pow in place), megabuf and gmegabuf access, and the block
// operations. Without roundsd, floor, ceil and gmegabuf are calls too.
constexpr const char* kEveryHelper =
    "x = sin(y) + pow(x, 2) + rand(5) + sigmoid(x, 2); x ^= 0.5;"
    "gmem[4] = 2.5; loop(3, z += megabuf(z) + gmem[z + 4]; w = atan2(z, x));"
    "memset(20, w, 4); memcpy(30, 20, 4); y = megabuf(31) + floor(w) + ceil(z)";

// The registers are kept, and the helpers got their arguments: the program
// leaves the cells as the interpreter does.
TEST(CallingConvention, RunKeepsTheCallersRegistersAcrossEveryHelperKind) {
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(makeCaller(caller));
    for (bool roundsd : {true, false}) {
        if (roundsd && !X86_64Features::host().roundsd) continue;
        SCOPED_TRACE(roundsd ? "with roundsd" : "without roundsd");
        // gmegabuf is the process's: each run starts from a clear one.
        auto clearGmegabuf = [] { std::fill_n(gmegabuf(), kGmegabufCells, 0.0); };
        ExprContext reference;
        std::unique_ptr<ExprCode> interpreted =
            reference.compile(kEveryHelper, ExprBackend::interpreter);
        ASSERT_NE(interpreted, nullptr);
        clearGmegabuf();
        seedExprRand(7);
        for (int run = 0; run < 3; ++run) interpreted->run();
        const double fromGmegabuf = gmegabuf()[4];

        clearGmegabuf();
        ExprContext context;
        NativeProgram program = nativeCodeFor(context, kEveryHelper, {.roundsd = roundsd});
        ASSERT_NE(program.native, nullptr);
        seedExprRand(7);
        std::uintptr_t stackAtCall = 0;
        std::uint32_t report = 0;
        for (int run = 0; run < 3; ++run) {
            // The caller gives each run its budget of body runs in slot 0.
            program.native->frame()[0] = kMaxBodyRunsPerRun;
            report |= caller.call(program.native->entry(), program.native->frame(), &stackAtCall);
        }
        EXPECT_EQ(report, 0u) << "changed: " << changedRegisters(report);
        for (const char* name : {"x", "y", "z", "w"}) {
            EXPECT_EQ(*context.registerVariable(name), *reference.registerVariable(name)) << name;
        }
        EXPECT_EQ(gmegabuf()[4], fromGmegabuf);
        for (int cell : {20, 23, 30, 33}) {
            EXPECT_EQ(*context.megabuf().cell(cell), *reference.megabuf().cell(cell)) << cell;
        }
    }
}

#if defined(_WIN32)

// A thread that runs the program through the caller until told to stop.
struct Runner {
    Caller* caller = nullptr;
    X86_64Code* native = nullptr;
    std::uintptr_t stackAtCall = 0;
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> report{0};
};

DWORD WINAPI runUntilStopped(void* argument) {
    auto& runner = *static_cast<Runner*>(argument);
    while (!runner.stop.load(std::memory_order_relaxed)) {
        runner.native->frame()[0] = kMaxBodyRunsPerRun;
        runner.report |= runner.caller->call(runner.native->entry(), runner.native->frame(),
                                             &runner.stackAtCall);
    }
    return 0;
}

enum class Walk { notInside, reachedCaller, lost };

struct WalkResult {
    Walk walk = Walk::notInside;
    bool startedInCode = false;  // else in a helper the code called
    std::uint32_t changed = 0;   // registers not as the caller left them
};

// Unwinds a context sampled inside a run, frame by frame as a debugger does,
// until it reaches the caller's return point. Only frames below the caller
// are walked: the caller's own code has no unwind information. Allocates
// nothing, as the sampled thread may hold the heap's lock.
WalkResult walkToCaller(CONTEXT context, const Runner& runner, std::uintptr_t code,
                        std::size_t codeBytes) {
    WalkResult result;
    const std::uintptr_t stackAtCall = runner.stackAtCall;
    if (stackAtCall == 0 || context.Rsp >= stackAtCall) return result;
    auto inCode = [&](DWORD64 pc) { return pc >= code && pc < code + codeBytes; };
    result.startedInCode = inCode(context.Rip);
    bool passedCode = false;
    for (int depth = 0; depth < 64; ++depth) {
        if (context.Rip == runner.caller->returnPoint) {
            result.walk = passedCode ? Walk::reachedCaller : Walk::lost;
            for (int i = 0; i < kKeptGpCount; ++i) {
                if (context.*kContextGp[i] != gpPattern(i)) result.changed |= 1u << i;
            }
            const M128A xmm[] = {context.Xmm6,  context.Xmm7,  context.Xmm8,  context.Xmm9,
                                 context.Xmm10, context.Xmm11, context.Xmm12, context.Xmm13,
                                 context.Xmm14, context.Xmm15};
            static_assert(std::size(xmm) == kKeptXmmCount);
            for (int j = 0; j < kKeptXmmCount; ++j) {
                const M128A& value = xmm[j];
                if (value.Low != xmmPattern(j) || DWORD64(value.High) != xmmPattern(j)) {
                    result.changed |= 1u << (kKeptGpCount + j);
                }
            }
            if (context.Rsp != stackAtCall) result.changed |= kStackBit;
            return result;
        }
        if (context.Rsp >= stackAtCall) break;  // passed the caller without seeing it
        passedCode = passedCode || inCode(context.Rip);
        DWORD64 imageBase = 0;
        RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function == nullptr) {
            if (inCode(context.Rip)) break;  // generated code must be described
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context,
                         &handlerData, &establisher, nullptr);
    }
    result.walk = Walk::lost;
    return result;
}

TEST(CallingConvention, StackWalksFromInsideARunReachTheCaller) {
    Caller caller;
    ASSERT_NO_FATAL_FAILURE(makeCaller(caller));
    ExprContext context;
    NativeProgram program = nativeCodeFor(
        context,
        "loop(200, x = sin(x) + atan2(x, 0.5) + rand(3); megabuf(i % 64) = pow(abs(x), 1.5);"
        "y += megabuf(i % 64) + gmem[i]; memset(100, x, 8); memcpy(200, 100, 8); i += 1)");
    ASSERT_NE(program.native, nullptr);
    std::int64_t budget = kMaxBodyRunsPerRun;
    program.native->run(budget);  // the megabuf blocks exist: no run allocates

    Runner runner;
    runner.caller = &caller;
    runner.native = program.native.get();
    HANDLE thread = CreateThread(nullptr, 0, runUntilStopped, &runner, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const auto code = reinterpret_cast<std::uintptr_t>(program.native->codeAddress());
    int inCode = 0, inHelpers = 0, lost = 0;
    std::uint32_t changed = 0;
    for (int sample = 0; sample < 20000 && (inCode < 50 || inHelpers < 50); ++sample) {
        if (SuspendThread(thread) == DWORD(-1)) break;
        alignas(16) CONTEXT sampled{};
        sampled.ContextFlags = CONTEXT_FULL;
        WalkResult result;
        if (GetThreadContext(thread, &sampled)) {
            result = walkToCaller(sampled, runner, code, program.native->codeBytes());
        }
        ResumeThread(thread);
        if (result.walk == Walk::notInside) continue;
        if (result.walk == Walk::lost) ++lost;
        (result.startedInCode ? inCode : inHelpers) += 1;
        changed |= result.changed;
        Sleep(0);
    }
    runner.stop = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    EXPECT_EQ(runner.report.load(), 0u) << "changed: " << changedRegisters(runner.report);
    EXPECT_GT(inCode, 0) << "no sample fell in the generated code";
    EXPECT_GT(inHelpers, 0) << "no sample fell in a helper";
    EXPECT_EQ(lost, 0) << "of " << inCode << " walks from the code and " << inHelpers
                       << " from helpers";
    EXPECT_EQ(changed, 0u) << "unwound wrongly: " << changedRegisters(changed);
}

#endif  // _WIN32

}  // namespace
}  // namespace vortelle

#else

TEST(CallingConvention, NotBuiltOnThisArchitecture) { GTEST_SKIP() << "no native back end here"; }

#endif
