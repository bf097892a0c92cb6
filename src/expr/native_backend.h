// The hook through which compiled trees become native machine code. The
// interpreter is always available; native code is an optional speed-up that
// must give exactly the interpreter's results.
#pragma once

#include <memory>

namespace vortelle {

struct ExprTree;

// Owns the machine code (and anything else it needs) of one compiled program.
// The tree it was made from outlives it (both belong to the same ExprCode).
class NativeCode {
  public:
    virtual ~NativeCode() = default;
    // Runs every statement once, in order.
    virtual void run() = 0;
};

// Null when native code is unavailable here or cannot be made for this tree;
// the caller then interprets the tree.
std::unique_ptr<NativeCode> compileNative(const ExprTree& tree);

}  // namespace vortelle
