// Shared helpers of the expression tests.
#include "expr_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vortelle::testing {

std::vector<ExprBackend> availableBackends() {
    std::vector<ExprBackend> backends{ExprBackend::interpreter};
    ExprContext context;
    // A native request can fall back to the interpreter, so a trivial program is compiled and the
    // result asked which back end it really got.
    std::unique_ptr<ExprCode> code = context.compile("x = 1", ExprBackend::native);
    if (code && code->backend() == ExprBackend::native) backends.push_back(ExprBackend::native);
    return backends;
}

std::string backendName(ExprBackend backend) {
    return backend == ExprBackend::native ? "native" : "interp";
}

std::unique_ptr<ExprCode> compileWith(ExprContext& context, ExprBackend backend,
                                      const char* program) {
    std::unique_ptr<ExprCode> code = context.compile(program, backend);
    // The failure is recorded without stopping the test, so callers can receive null and must
    // check before running the code.
    EXPECT_TRUE(code) << "'" << program << "' does not compile: " << context.errorText();
    if (code) {
        EXPECT_EQ(code->backend(), backend) << program;
    }
    return code;
}

double runAndRead(ExprBackend backend, const char* program, const char* variable) {
    ExprContext context;
    std::unique_ptr<ExprCode> code = compileWith(context, backend, program);
    if (!code) return std::nan("");
    code->run();
    return *context.registerVariable(variable);
}

bool sameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Zeros of either sign compare equal, so the sign bit has to settle that case; NaN was handled
    // above because it never equals itself.
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace vortelle::testing
