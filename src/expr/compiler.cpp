// Front end driver (being written).
#include "expr/compiler.h"

namespace vortelle {

std::unique_ptr<ExprTree> compileExprTree(ExprContext&, const char*, std::string& error) {
    error = "Around line 0 ''";
    return nullptr;
}

}  // namespace vortelle
