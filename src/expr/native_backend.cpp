// Native code for expression trees: x86-64 machine code where this build has
// the emitter, the interpreter everywhere else.
#include "expr/native_backend.h"

#include <algorithm>
#include <vector>

#include "expr/tree.h"

#if defined(VORTELLE_NATIVE_X86_64)
#include "expr/x86_64_emitter.h"
#endif

namespace vortelle {

// One forward pass does it without recursion, so measuring a very deep statement takes no machine
// stack. In `a + b * c` the product gets depth 1 and the sum 2; a lone variable or constant gives
// 0.
int exprStatementDepth(const ExprStatement& statement) {
    // Post-order: every child's depth is known before its parent's.
    std::vector<int> depth(statement.nodes.size(), 0);
    int deepest = 0;
    for (std::size_t i = 0; i < statement.nodes.size(); ++i) {
        const ExprNode& n = statement.nodes[i];
        if (n.op == ExprOp::cell) continue;
        int below = 0;
        for (int k = 0; k < n.argCount; ++k) {
            const std::int32_t child = n.args[k];
            // A child index that is negative or not below `i` adds nothing, so only depths already
            // computed are read.
            if (child >= 0 && std::size_t(child) < i) below = std::max(below, depth[child]);
        }
        depth[i] = below + 1;
        deepest = std::max(deepest, depth[i]);
    }
    return deepest;
}

#if defined(VORTELLE_NATIVE_X86_64)
std::shared_ptr<NativeCodePool> makeNativeCodePool() {
    try {
        return std::make_shared<NativeCodePool>();
    } catch (const std::bad_alloc&) {
        // A failed allocation ends up like having no pool: given this null, compileNative compiles
        // the tree without one.
        return nullptr;
    }
}

bool sealNativeCodePool(NativeCodePool& pool) { return pool.seal(); }

std::unique_ptr<NativeCode> compileNative(const ExprTree& tree,
                                          const std::shared_ptr<NativeCodePool>& pool) {
    for (const ExprStatement& statement : tree.statements) {
        // One statement that is too deep leaves the whole tree to the interpreter. Depth 256
        // itself still passes, 257 does not.
        if (exprStatementDepth(statement) > kMaxNativeDepth) return nullptr;
    }
    if (pool) return compileX86_64(tree, pool);
    return compileX86_64(tree);
}
#else
std::shared_ptr<NativeCodePool> makeNativeCodePool() { return nullptr; }
bool sealNativeCodePool(NativeCodePool&) { return false; }
std::unique_ptr<NativeCode> compileNative(const ExprTree&, const std::shared_ptr<NativeCodePool>&) {
    return nullptr;
}
#endif

}  // namespace vortelle
