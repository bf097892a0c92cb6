// What only the native back end can get wrong: code spread over many pages,
// long and deeply nested programs with references parked across siblings,
// the protection of its pages, and the state of the caller it runs in.
#include <gtest/gtest.h>

#if defined(VORTELLE_NATIVE_X86_64)

#include <xmmintrin.h>

#include <cfenv>
#include <string>

#include "common/memory_mappings.h"
#include "expr/expr_context.h"
#include "expr/native_backend.h"
#include "expr/tree.h"
#include "expr/x86_64_emitter.h"
#include "expr/x86_64_executable_memory.h"
#include "program_generator.h"

namespace vortelle {
namespace {

using testing::firstDifference;
using testing::ProgramOutcome;
using testing::runProgram;

// Runs `text` with both back ends (three runs each) and expects the same bits.
void expectSameAsInterpreter(const std::string& text) {
    const ProgramOutcome interpreted = runProgram(text, ExprBackend::interpreter, 3);
    ASSERT_TRUE(interpreted.compiled) << interpreted.error << "\n" << text.substr(0, 200);
    const ProgramOutcome native = runProgram(text, ExprBackend::native, 3);
    ASSERT_EQ(native.backend, ExprBackend::native);
    EXPECT_EQ(firstDifference(interpreted, native), "") << text.substr(0, 400);
}

// Native code made directly from a compiled tree, so a test can look at it.
// Members are destroyed in reverse order: the native code before its tree.
struct NativeProgram {
    std::unique_ptr<ExprCode> code;
    std::unique_ptr<X86_64Code> native;
};

NativeProgram nativeCodeFor(ExprContext& context, const char* text) {
    NativeProgram program;
    program.code = context.compile(text, ExprBackend::interpreter);
    if (program.code) program.native = compileX86_64(program.code->tree());
    return program;
}

// The permissions column of the mapping holding `address` ("" when none does).
std::string mappingPermissions(const void* address) { return testing::mappingOf(address).second; }

// The start of the mapping holding `address`, 0 when none does.
std::uintptr_t mappingStart(const void* address) { return testing::mappingOf(address).first; }

std::string manyStatements(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string v = "v" + std::to_string(i % 300);
        const std::string u = "v" + std::to_string((i * 7 + 3) % 300);
        text += v + " = " + u + " * 0.5 + sin(" + v + ") - if(below(" + u + ", 3), x, " + v +
                " + 1); " + u + " += min(" + v + ", y) * 0.25;\n";
    }
    return text;
}

TEST(NativeCode, ProgramLargerThanOneBlockRunsLikeTheInterpreter) {
    ExprContext context;
    const std::string text = manyStatements(1200);
    NativeProgram program = nativeCodeFor(context, text.c_str());
    ASSERT_NE(program.native, nullptr);
    EXPECT_GT(program.native->codeBytes(), std::size_t(4 * 65536));
    expectSameAsInterpreter(text);
}

TEST(NativeCode, DeepNestingAndParkedReferences) {
    // Nesting just inside the depth native code is made for.
    const int depth = kMaxNativeDepth - 6;
    // Each megabuf result waits in the frame while its right sibling runs.
    std::string mins = "loop(700, megabuf(i) = 900 - i * 1.5; i += 1); r = ";
    std::string maxes = "loop(700, megabuf(i) = sin(i); i += 1); r = ";
    for (int i = 0; i < depth; ++i) {
        mins += "min(megabuf(" + std::to_string(i) + "), ";
        maxes += "max(" + std::string(i % 2 ? "gmem[" : "megabuf(") + std::to_string(i) +
                 (i % 2 ? "], " : "), ");
    }
    mins += "x";
    maxes += "y";
    for (int i = 0; i < depth; ++i) {
        mins += ")";
        maxes += ")";
    }
    maxes += "; r = 7";  // assigns through the chosen reference
    expectSameAsInterpreter(mins);
    expectSameAsInterpreter(maxes);

    std::string calls = "r = ";
    for (int i = 0; i < depth; ++i) calls += i % 3 ? "sin(" : "atan2(0.5, ";
    calls += "x";
    for (int i = 0; i < depth; ++i) calls += ")";
    expectSameAsInterpreter(calls);

    // References chosen by nested conditionals, assigned through.
    std::string conditionals = "a = 0; ";
    for (int i = 0; i < 200; ++i) conditionals += "if(below(a, " + std::to_string(i % 7) + "), ";
    conditionals += "x";
    for (int i = 0; i < 200; ++i) conditionals += i % 2 ? ", y)" : ", megabuf(3))";
    conditionals += " += 5";
    expectSameAsInterpreter(conditionals);

    expectSameAsInterpreter(
        "n = 0; loop(3, loop(3, loop(3, loop(3, n += 1; c = 0;"
        " while(exec2(m += n, below(c += 1, 2)))))))");
}

// The emitter recurses per level, so one statement deeper than the bound
// sends the whole program to the interpreter; its neighbours are no deeper.
TEST(NativeCode, StatementsBeyondTheDepthBoundAreInterpreted) {
    auto calls = [](int levels) {
        std::string text = "r = ";  // the assignment is one level
        for (int i = 1; i < levels; ++i) text += "sin(";
        text += "x";
        for (int i = 1; i < levels; ++i) text += ")";
        return text;
    };
    for (int levels : {kMaxNativeDepth, kMaxNativeDepth + 1}) {
        const std::string text = "x = 0.5; y = 1; " + calls(levels) + "; y = r * 2";
        ExprContext context;
        std::unique_ptr<ExprCode> code = context.compile(text.c_str(), ExprBackend::native);
        ASSERT_TRUE(code);
        EXPECT_EQ(exprStatementDepth(code->tree().statements[2]), levels);
        const ExprBackend expected =
            levels > kMaxNativeDepth ? ExprBackend::interpreter : ExprBackend::native;
        EXPECT_EQ(code->backend(), expected) << levels << " levels";
        EXPECT_EQ(firstDifference(runProgram(text, ExprBackend::interpreter, 2),
                                  runProgram(text, ExprBackend::native, 2)),
                  "");
    }
}

TEST(NativeCode, CodePagesAreNeverWritable) {
    ExprContext context;
    NativeProgram program = nativeCodeFor(context, manyStatements(200).c_str());
    ASSERT_NE(program.native, nullptr);
    const void* start = program.native->codeAddress();
    const void* last = static_cast<const char*>(start) + program.native->codeBytes() - 1;
    EXPECT_EQ(mappingPermissions(start), "r-xp");
    EXPECT_EQ(mappingPermissions(last), "r-xp");
    program.native.reset();
    EXPECT_EQ(mappingPermissions(start), "") << "the code pages stay mapped after release";
}

TEST(NativeCode, ExecutableMemoryIsWritableOnlyUntilSealed) {
    ExecutableMemory memory;
    ASSERT_TRUE(memory.reserve(100));
    EXPECT_EQ(memory.size(), std::size_t(4096));
    EXPECT_EQ(mappingPermissions(memory.data()), "rw-p");
    memory.data()[0] = 0xC3;  // ret
    ASSERT_TRUE(memory.seal());
    EXPECT_EQ(mappingPermissions(memory.data()), "r-xp");
    ExecutableMemory moved = std::move(memory);
    EXPECT_EQ(memory.data(), nullptr);
    reinterpret_cast<void (*)()>(moved.data())();
}

// Two contexts sharing a pool, as a preset's contexts do over one load.
TEST(NativeCode, PooledProgramsShareOneMappingThatIsNeverWritableOnceExecutable) {
    std::shared_ptr<NativeCodePool> pool = makeNativeCodePool();
    ASSERT_NE(pool, nullptr);
    ExprContext first, second;
    first.setCodePool(pool);
    second.setCodePool(pool);
    std::unique_ptr<ExprCode> large = first.compile(manyStatements(200).c_str());
    std::unique_ptr<ExprCode> counter = first.compile("x = x + 1;");
    std::unique_ptr<ExprCode> other = second.compile("y = y + 2;");
    ASSERT_TRUE(large && counter && other);
    double* x = first.registerVariable("x");
    double* y = second.registerVariable("y");

    // Before sealing nothing is mapped, and the code runs interpreted.
    EXPECT_EQ(pool->data(), nullptr);
    EXPECT_EQ(counter->nativeCodeAddress(), nullptr);
    EXPECT_EQ(counter->backend(), ExprBackend::interpreter);
    counter->run();
    EXPECT_EQ(*x, 1.0);

    ASSERT_TRUE(sealNativeCodePool(*pool));
    const auto* base = static_cast<const std::uint8_t*>(pool->data());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(mappingPermissions(base), "r-xp");
    EXPECT_EQ(mappingPermissions(base + pool->size() - 1), "r-xp");
    for (const ExprCode* code : {large.get(), counter.get(), other.get()}) {
        const auto* address = static_cast<const std::uint8_t*>(code->nativeCodeAddress());
        ASSERT_NE(address, nullptr);
        EXPECT_TRUE(address >= base && address < base + pool->size());
        EXPECT_EQ(mappingStart(address), mappingStart(base)) << "one mapping for the whole pool";
    }
    EXPECT_GT(pool->size(), std::size_t(4096)) << "the large program spans pages";
    EXPECT_EQ(counter->backend(), ExprBackend::native);
    counter->run();
    other->run();
    EXPECT_EQ(*x, 2.0);
    EXPECT_EQ(*y, 2.0);

    // A sealed pool takes nothing more: later code is interpreted, correctly.
    std::unique_ptr<ExprCode> late = first.compile("x = x * 3;");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->backend(), ExprBackend::interpreter);
    late->run();
    EXPECT_EQ(*x, 6.0);

    // The mapping lives as long as any program made in it.
    first.setCodePool(nullptr);
    second.setCodePool(nullptr);
    pool.reset();
    large.reset();
    other.reset();
    EXPECT_EQ(mappingPermissions(base), "r-xp");
    counter->run();
    EXPECT_EQ(*x, 7.0);
    counter.reset();
    EXPECT_EQ(mappingPermissions(base), "") << "the pool stays mapped after its last program";
}

TEST(NativeCode, SealingAnEmptyPoolMapsNothing) {
    std::shared_ptr<NativeCodePool> pool = makeNativeCodePool();
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(sealNativeCodePool(*pool));
    EXPECT_EQ(pool->data(), nullptr);
}

struct FloatingPointEnvironment {
    FloatingPointEnvironment() { std::fegetenv(&saved); }
    ~FloatingPointEnvironment() { std::fesetenv(&saved); }
    std::fenv_t saved;
};

TEST(NativeCode, RunKeepsTheCallersFloatingPointState) {
    FloatingPointEnvironment restore;
    ExprContext context;
    std::unique_ptr<ExprCode> code = context.compile(
        "x = 1 / 10; y = 0 / 0; z = 1 / 0 + log(0); w = x * 1.e300 * 1.e300", ExprBackend::native);
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->backend(), ExprBackend::native);
    double* x = context.registerVariable("x");

    // The caller's rounding mode applies and is still set afterwards.
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    code->run();
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    const double down = *x;
    std::fesetround(FE_TONEAREST);
    code->run();
    EXPECT_LT(down, *x);

    // Flags raised inside the run do not leak out; the caller's own survive.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_UNDERFLOW);
    code->run();
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_UNDERFLOW);

    // Exceptions are masked while it runs even when the caller unmasked them.
    const unsigned unmasked =
        _MM_MASK_MASK & ~(_MM_MASK_DIV_ZERO | _MM_MASK_INVALID | _MM_MASK_OVERFLOW);
    _MM_SET_EXCEPTION_MASK(unmasked);
    code->run();
    EXPECT_EQ(_MM_GET_EXCEPTION_MASK(), unmasked);
    _MM_SET_EXCEPTION_MASK(_MM_MASK_MASK);
    EXPECT_EQ(*context.registerVariable("y"), 0.0);
}

}  // namespace
}  // namespace vortelle

#else

TEST(NativeCode, NotBuiltOnThisArchitecture) { GTEST_SKIP() << "no native back end here"; }

#endif
