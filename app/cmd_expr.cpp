// `vortelle expr`: compiles one expression program in a fresh context, runs
// it a number of times and prints every variable of the context, so programs
// can be tried and checked from the shell.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "expr/expr_context.h"

namespace vortelle::app {

namespace {

void printExprUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle expr [--backend native|interp] [--runs N] [PROGRAM]\n"
                 "\n"
                 "Compiles PROGRAM (or standard input when it is absent) in a fresh context,\n"
                 "runs it N times (default 1) and prints every variable as 'name = value'.\n"
                 "\n"
                 "options:\n"
                 "  --backend native|interp  back end that runs the code (default: native\n"
                 "                           where available, or VORTELLE_EXPR_BACKEND)\n"
                 "  --runs N                 number of runs, 0 or more\n"
                 "  --help                   show this help\n");
}

// `format` must hold exactly one %s, which `detail` fills. Returns 2, the exit code for a wrong
// command line; failures in reading or compiling give 1.
int usageError(const char* format, const char* detail) {
    std::fprintf(stderr, "vortelle expr: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\nTry 'vortelle expr --help'.\n");
    return 2;
}

// fread comes up short both at the end of input and on an error, so ferror decides which it was.
bool readAll(FILE* in, std::string& text) {
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    return !std::ferror(in);
}

}  // namespace

// Options and the program may come in any order, and a repeated option overrides the earlier one.
int runExprCommand(int argc, char** argv) {
    ExprBackend backend = defaultExprBackend();
    long long runs = 1;
    const char* program = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printExprUsage(stdout);
            return 0;
        }
        if (std::strcmp(arg, "--backend") == 0 || std::strcmp(arg, "--runs") == 0) {
            if (i + 1 >= argc) return usageError("option '%s' needs a value", arg);
            const char* value = argv[++i];
            // Only the two names matched above get here, so their third character, 'b' or 'r',
            // tells them apart.
            if (arg[2] == 'b') {
                if (std::strcmp(value, "native") == 0) {
                    backend = ExprBackend::native;
                } else if (std::strcmp(value, "interp") == 0) {
                    backend = ExprBackend::interpreter;
                } else {
                    return usageError("unknown back end '%s' (use native or interp)", value);
                }
            } else {
                char* end = nullptr;
                // strtoll sets errno on overflow but never clears it, so it is zeroed first. The
                // check also refuses an empty value, trailing text as in "10x", and negative
                // counts; 0 compiles the program without running it.
                errno = 0;
                runs = std::strtoll(value, &end, 10);
                if (errno || end == value || *end || runs < 0) {
                    return usageError("bad run count '%s'", value);
                }
            }
            continue;
        }
        // Only two dashes followed by more text make an unknown option. An expression that starts
        // with a minus, such as "-1+2", is taken as the program.
        if (arg[0] == '-' && arg[1] == '-' && arg[2] != 0) {
            return usageError("unknown option '%s'", arg);
        }
        if (program) return usageError("more than one program given ('%s')", arg);
        program = arg;
    }

    std::string text;
    // An empty argument still counts as a program, so standard input is read only when none was
    // given.
    if (program) {
        text = program;
    } else if (!readAll(stdin, text)) {
        std::fprintf(stderr, "vortelle expr: cannot read standard input: %s\n",
                     std::strerror(errno));
        return 1;
    }

    // Declared before the code compiled in it, so the code is destroyed first.
    ExprContext context;
    std::unique_ptr<ExprCode> code = context.compile(text.c_str(), backend);
    // No code is an error only when the context has an error text. Without one, there is nothing
    // to run and the variables are still printed.
    if (!code && !context.errorText().empty()) {
        std::fprintf(stderr, "vortelle expr: %s\n", context.errorText().c_str());
        return 1;
    }
    if (code) {
        // All runs share the one context, and nothing here resets its variables in between.
        for (long long run = 0; run < runs; ++run) code->run();
    }
    for (std::size_t i = 0; i < context.variableCount(); ++i) {
        // 17 significant digits are enough to restore a double exactly, so 0.1 prints as
        // 0.10000000000000001.
        std::printf("%s = %.17g\n", context.variableName(i).c_str(), *context.variableCell(i));
    }
    return 0;
}

}  // namespace vortelle::app
