// `vortelle expr`: compiles one expression program in a fresh context, runs
// it a number of times and prints every variable of the context, so programs
// can be tried and checked from the shell.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "expr/expr_context.h"

namespace vortelle::app {

namespace {

constexpr const char* kCommand = "expr";

// fread comes up short both at the end of input and on an error, so ferror decides which it was.
bool readAll(FILE* in, std::string& text) {
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    return !std::ferror(in);
}

}  // namespace

int runExprCommand(int argc, char** argv) {
    ExprBackend backend = defaultExprBackend();
    long long runs = 1;
    const CommandLine line{
        .command = kCommand,
        .synopsis = "[--backend native|interp] [--runs N] [PROGRAM]",
        .description =
            "Compiles PROGRAM (or standard input when it is absent) in a fresh context,\n"
            "runs it N times (default 1) and prints every variable as 'name = value'.\n",
        .options =
            {
                customOption("--backend", "native|interp",
                             "back end that runs the code (default: native where available, "
                             "or VORTELLE_EXPR_BACKEND)",
                             [&backend](const std::string& value) {
                                 if (value == "native") {
                                     backend = ExprBackend::native;
                                 } else if (value == "interp") {
                                     backend = ExprBackend::interpreter;
                                 } else {
                                     return std::string("native or interp");
                                 }
                                 return std::string();
                             }),
                wholeNumberOption("--runs", "N", "number of runs, {range}", {0}, runs),
            },
    };
    std::vector<std::string> operands;
    if (const int code = line.parse(argc, argv, operands); code != 0) return code < 0 ? 0 : code;
    if (operands.size() > 1) {
        return line.error("more than one program given ('" + operands[1] + "')");
    }

    std::string text;
    if (!operands.empty()) {
        text = operands[0];
    } else if (!readAll(stdin, text)) {
        return failure(kCommand,
                       std::string("cannot read standard input: ") + std::strerror(errno));
    }

    ExprContext context;
    std::unique_ptr<ExprCode> code = context.compile(text.c_str(), backend);
    if (!code && !context.errorText().empty()) {
        std::fprintf(stderr, "vortelle expr: %s\n", context.errorText().c_str());
        return 1;
    }
    if (code) {
        for (long long run = 0; run < runs; ++run) code->run();
    }
    for (std::size_t i = 0; i < context.variableCount(); ++i) {
        std::printf("%s = %.17g\n", context.variableName(i).c_str(), *context.variableCell(i));
    }
    return 0;
}

}  // namespace vortelle::app
