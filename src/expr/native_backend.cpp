// Native code for expression trees. Not built yet on any architecture: every
// program is interpreted.
#include "expr/native_backend.h"

namespace vortelle {

std::unique_ptr<NativeCode> compileNative(const ExprTree&) { return nullptr; }

}  // namespace vortelle
