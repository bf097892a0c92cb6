// The expression language's public face: a context holds the named variables
// and the megabuf memory that compiled programs work on; `compile` turns a
// program text into an `ExprCode` that runs against those cells.
//
// Usage:
//   ExprContext context;
//   double* zoom = context.registerVariable("zoom");   // stable until clearVariables()
//   std::unique_ptr<ExprCode> code = context.compile("zoom = zoom * 1.01;");
//   if (!code) report(context.errorText());            // empty text: nothing to compile
//   *zoom = 1; code->run();                            // reads and writes *zoom
//
// Code refers to the context's cells by address, so destroy every ExprCode of a
// context before clearing its variables or destroying it.
//
// Beside the contexts there is process-wide state shared by every program: the
// registers reg00..reg99, the gmegabuf memory and the random generator. None of
// it is locked, so programs are compiled and run on one thread at a time: the
// engine's render thread in the plug-in (preset loads included, which compile
// and run init programs), a tool's main thread elsewhere. The preset layer's
// key index (preset_keys.h) keeps to the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortelle {

struct ExprTree;
class NativeCode;
class NativeCodePool;
struct InterpreterProgram;

// Which back end runs compiled code. `native` falls back to the interpreter
// where no native code can be made (other architectures, no executable memory).
enum class ExprBackend : std::uint8_t {
    native = 0,
    interpreter = 1,
};

// The process default: the interpreter when the environment variable
// VORTELLE_EXPR_BACKEND is "interp", otherwise native. Read once per process.
ExprBackend defaultExprBackend();

// Registers reg00..reg99, process-wide, 0 at start and never reset.
constexpr int kExprRegisterCount = 100;
double* exprRegisters();

// gmegabuf: 1,048,576 doubles shared by every program, created zero-filled on
// first use and never released. Null when it cannot be allocated.
constexpr std::size_t kGmegabufCells = 1u << 20;
double* gmegabuf();

// megabuf of one context: 128 blocks of 65,536 doubles, each created zero-filled
// on first touch (reads included).
struct ExprMegabuf {
    static constexpr int kBlocks = 128;
    static constexpr int kBlockCells = 65536;
    static constexpr int kCells = kBlocks * kBlockCells;

    // The cell at `index` (0..kCells-1), creating its block; null when the index
    // is out of range or memory runs out.
    double* cell(int index);
    // The block holding `index`, created when absent; null when memory runs out.
    double* block(int blockIndex);

    std::unique_ptr<std::unique_ptr<double[]>[]> blocks;
};

// One compiled program. Runs all its statements once per call; nothing is
// passed in or out except through cells. Not reentrant: the scratch area is
// shared by all runs.
class ExprCode {
  public:
    ~ExprCode();
    ExprCode(const ExprCode&) = delete;
    ExprCode& operator=(const ExprCode&) = delete;

    // Code whose native form waits for its pool to be sealed runs interpreted
    // (the interpreter is made on the first such run). On its own a run has
    // kMaxBodyRunsPerRun loop body runs; with `budget` it takes them from
    // there and leaves what remains (below zero once spent), so that runs can
    // share one budget.
    void run();
    void run(std::int64_t& budget);

    // The back end that actually runs this code.
    ExprBackend backend() const;
    // The parsed program, for debugging dumps and tests.
    const ExprTree& tree() const { return *tree_; }
    // Where its native code lives, for tests of the mappings; null without
    // native code or while it waits for its pool.
    const void* nativeCodeAddress() const;

  private:
    friend class ExprContext;
    ExprCode();

    std::unique_ptr<ExprTree> tree_;
    std::unique_ptr<NativeCode> native_;
    bool nativeReady_ = false;  // native_ was found ready; it stays so
    std::unique_ptr<InterpreterProgram> interpreter_;
};

class ExprContext {
  public:
    // Longest significant variable name; longer names share their first 16 characters.
    static constexpr int kNameLength = 16;
    // Error texts are cut to this many characters.
    static constexpr int kMaxErrorText = 255;

    ExprContext();
    ~ExprContext();
    ExprContext(const ExprContext&) = delete;
    ExprContext& operator=(const ExprContext&) = delete;

    // The cell of the variable `name` (case-insensitive, first 16 characters),
    // created with value 0 when absent; `regNN` yields the shared register. The
    // pointer stays valid until clearVariables() or destruction.
    double* registerVariable(const char* name);
    // Forgets every variable; all cells obtained before become invalid.
    void clearVariables();

    // Compiles `text` with the context's back end. Null with an empty error text
    // for an absent or empty program; null with errorText() set on failure.
    std::unique_ptr<ExprCode> compile(const char* text);
    std::unique_ptr<ExprCode> compile(const char* text, ExprBackend backend);
    const std::string& errorText() const { return errorText_; }
    // After a failed compile, what is wrong at the place errorText names
    // ("unexpected ')'", "unknown function 'sinn'"), for tools; the engine
    // keeps to errorText.
    const std::string& errorProblem() const { return errorProblem_; }

    // The back end used by compile(text); starts as defaultExprBackend().
    void setBackend(ExprBackend backend) { backend_ = backend; }
    ExprBackend backend() const { return backend_; }

    // Native code compiled from now on joins `pool` (see native_backend.h),
    // which several contexts may share, and runs natively once the pool is
    // sealed; null (the start) gives every program a mapping of its own.
    void setCodePool(std::shared_ptr<NativeCodePool> pool);

    // Variables in table order (order of first mention).
    std::size_t variableCount() const { return variableCount_; }
    std::string variableName(std::size_t index) const;
    double* variableCell(std::size_t index) const;
    // The cell of an existing variable, or null; creates nothing.
    double* findVariable(const char* name, std::size_t length) const;
    // As registerVariable, for a name that is not NUL-terminated (used by the compiler).
    double* variable(const char* name, std::size_t length);

    ExprMegabuf& megabuf() { return megabuf_; }

  private:
    static constexpr int kBlockEntries = 64;
    struct VariableBlock {
        char names[kBlockEntries][kNameLength];
        double values[kBlockEntries];
    };

    // A name as the table compares it: its first 16 characters folded to
    // upper case, zero-padded, read as two words. Equal keys, same variable.
    struct NameKey {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool operator==(const NameKey&) const = default;
    };
    // One slot of the open-addressing index over the table; `entry` is the
    // variable's index plus one, 0 for a free slot.
    struct IndexSlot {
        NameKey key;
        std::uint32_t entry = 0;
    };

    static NameKey keyOf(const char* name, std::size_t length);
    // The slot holding `key`, or the free slot where it belongs. The index is
    // never full, so the probe always ends.
    std::size_t probe(const NameKey& key) const;
    double* cellOf(std::size_t index) const;
    bool growIndex();

    std::vector<std::unique_ptr<VariableBlock>> variableBlocks_;
    std::size_t variableCount_ = 0;
    std::unique_ptr<IndexSlot[]> index_;
    std::size_t indexCapacity_ = 0;  // a power of two, or 0 before the first variable
    ExprMegabuf megabuf_;
    std::string errorText_;
    std::string errorProblem_;
    ExprBackend backend_;
    std::shared_ptr<NativeCodePool> codePool_;
};

}  // namespace vortelle
