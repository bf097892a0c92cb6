// Native code for expression trees: x86-64 machine code where this build has
// the emitter, the interpreter everywhere else.
#include "expr/native_backend.h"

#if defined(VORTELLE_NATIVE_X86_64)
#include "expr/x86_64_emitter.h"
#endif

namespace vortelle {

#if defined(VORTELLE_NATIVE_X86_64)
std::unique_ptr<NativeCode> compileNative(const ExprTree& tree) { return compileX86_64(tree); }
#else
std::unique_ptr<NativeCode> compileNative(const ExprTree&) { return nullptr; }
#endif

}  // namespace vortelle
