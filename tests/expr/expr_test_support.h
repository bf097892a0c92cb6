// Helpers for the expression tests: the back ends present in this build and a
// one-call way to compile and run a program with a chosen one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expr/expr_context.h"

namespace vortelle::testing {

// The interpreter, plus the native back end where it makes code here.
std::vector<ExprBackend> availableBackends();
std::string backendName(ExprBackend backend);

// Compiles `program` in `context` with `backend`; fails the test when the
// code does not come out on that back end.
std::unique_ptr<ExprCode> compileWith(ExprContext& context, ExprBackend backend,
                                      const char* program);

// Runs `program` once in a fresh context and returns the value of `variable`.
double runAndRead(ExprBackend backend, const char* program, const char* variable);

// Exact comparison that tells -0 from +0 and accepts NaN for NaN.
bool sameNumber(double a, double b);

}  // namespace vortelle::testing
