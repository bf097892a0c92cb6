// The hook through which compiled trees become native machine code. The
// interpreter is always available; native code is an optional speed-up that
// must give exactly the interpreter's results.
#pragma once

#include <cstdint>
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
    // False while the code waits for its pool to be sealed (or after sealing
    // failed); the caller then interprets the tree.
    virtual bool ready() = 0;
    // Runs every statement once, in order, with `budget` body runs left (see
    // kMaxBodyRunsPerRun), which it leaves with what remains. Only when ready().
    virtual void run(std::int64_t& budget) = 0;
    // Where the machine code lives, for tests that look at its mapping; null
    // while not ready.
    virtual const void* codeAddress() const = 0;
};

// Gathers the machine code of many programs into one mapping. Code compiled
// into a pool is assembled at once but placed only when the pool is sealed:
// one mapping for all of it, filled while read-write, then switched to
// read-execute with one call, so no page is ever writable and executable at
// once. Each program keeps the pool alive; the mapping goes with the last of
// them and the pool's own holders.
class NativeCodePool;

// Null where this build has no native back end.
std::shared_ptr<NativeCodePool> makeNativeCodePool();
// Places and seals the code added so far; later additions are refused. False
// when the memory cannot be made, in which case the pooled programs stay
// interpreted. Sealing an empty pool maps nothing.
bool sealNativeCodePool(NativeCodePool& pool);

// Null when native code is unavailable here, a statement is deeper than
// kMaxNativeDepth, or the code cannot be made; the caller then interprets the
// tree. With a pool, the code joins it and is ready once the pool is sealed;
// without one, it gets a mapping of its own and is ready at once.
std::unique_ptr<NativeCode> compileNative(const ExprTree& tree,
                                          const std::shared_ptr<NativeCodePool>& pool);

}  // namespace vortelle
