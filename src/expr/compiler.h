// The front end's driver: program text -> rewritten text -> statements ->
// parsed, resolved tree. The context supplies and creates the variables.
#pragma once

#include <memory>
#include <string>

#include "expr/tree.h"

namespace vortelle {

class ExprContext;

// Null with `error` empty when the text holds no statement; null with `error`
// set ("Around line %d '%s'") when a statement fails, and `problem` saying
// what is wrong there ("unexpected ')'"), for tools.
std::unique_ptr<ExprTree> compileExprTree(ExprContext& context, const char* text,
                                          std::string& error, std::string& problem);

}  // namespace vortelle
