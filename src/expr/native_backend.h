// The hook through which compiled trees become native machine code. The
// interpreter is always available; native code is an optional speed-up that
// must give exactly the interpreter's results.
#pragma once

#include <memory>

namespace vortelle {

struct ExprTree;
struct ExprStatement;

// The emitter walks a statement recursively, a few frames per level of
// operations. The front end accepts chains 2,029 levels deep, which at the
// frame sizes of a sanitizer build (several KiB per level) overflow an 8 MiB
// stack and would overflow a smaller render-thread stack even in a release
// build. Deeper statements are left to the interpreter, which builds its
// program with small frames and gives the same results; real presets nest far
// less than this.
constexpr int kMaxNativeDepth = 256;

// Levels of operations in the statement (leaves do not count).
int exprStatementDepth(const ExprStatement& statement);

// Owns the machine code (and anything else it needs) of one compiled program.
// The tree it was made from outlives it (both belong to the same ExprCode).
class NativeCode {
  public:
    virtual ~NativeCode() = default;
    // Runs every statement once, in order.
    virtual void run() = 0;
};

// Null when native code is unavailable here, a statement is deeper than
// kMaxNativeDepth, or the code cannot be made; the caller then interprets the
// tree.
std::unique_ptr<NativeCode> compileNative(const ExprTree& tree);

}  // namespace vortelle
