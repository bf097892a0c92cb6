// The hook through which compiled trees become native machine code. The
// interpreter is always available; native code is an optional speed-up that
// must give exactly the interpreter's results.
#pragma once

#include <memory>

namespace vortelle {

struct ExprTree;
struct ExprStatement;

// The emitter walks a statement recursively, three frames per level of
// operations: about 400 bytes per level in a release build and over 6 KiB
// with the address sanitizer. The front end accepts chains 2,029 levels deep,
// which overflow an 8 MiB stack in a sanitizer build and would overflow a
// small thread stack in any build. Deeper statements are left to the
// interpreter, whose builder takes about a third of that per level and gives
// the same results. 256 levels cost about 100 KiB here (1.6 MiB sanitized);
// real presets nest far less.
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
