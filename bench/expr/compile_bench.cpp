// What the front end costs: compiling 200-statement programs (on the
// interpreter, so that only rewriting, scanning, name lookup and parsing are
// measured, and once on the native back end for the whole figure), and
// binding the ~100 names the engine registers in a per-frame context. The
// reference is copying the program text and counting its statements: the
// least any compiler has to do with it. The ratios are printed after the table.
//
//   build-*/bench/bench_expr_compile_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/timing_reporter.h"
#include "expr/expr_context.h"

namespace {

using vortelle::ExprBackend;
using vortelle::ExprCode;
using vortelle::ExprContext;

// Per-frame style code: conditionals, built-ins and the preset variables.
std::string plainProgram() {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        const std::string v = "v" + std::to_string(i % 23);
        const std::string u = "v" + std::to_string((i * 5 + 1) % 23);
        text += v + " = if(above(bass_att, 1.2), " + u + " * 1.01, " + v + ") + sin(time * 1.7 + " +
                std::to_string(i) + ") * 0.01 + q1 * min(" + u + ", 2);\n";
    }
    return text;
}

// The same amount of code written with the operators the rewriting pass
// turns into calls: compound assignment, comparisons, `?:`, `[]`, `!`, `%`, `^`.
std::string operatorProgram() {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "v%d += (bass_att > 1.2 && treb < 0.9) ? v%d ^ 2 : -v%d %% 7; // step %d\n"
                      "buf[%d] = !(v%d == q%d) * Frame_Count_%d;\n",
                      i % 23, (i * 5 + 1) % 23, i % 11, i, i, i % 17, i % 32 + 1, i % 40);
        text += line;
    }
    return text;
}

const char* const kPerFrameNames[] = {
    "zoom",
    "zoomexp",
    "rot",
    "warp",
    "cx",
    "cy",
    "dx",
    "dy",
    "sx",
    "sy",
    "time",
    "fps",
    "bass",
    "mid",
    "treb",
    "bass_att",
    "mid_att",
    "treb_att",
    "frame",
    "decay",
    "wave_a",
    "wave_r",
    "wave_g",
    "wave_b",
    "wave_x",
    "wave_y",
    "wave_mystery",
    "wave_mode",
    "progress",
    "ob_size",
    "ob_r",
    "ob_g",
    "ob_b",
    "ob_a",
    "ib_size",
    "ib_r",
    "ib_g",
    "ib_b",
    "ib_a",
    "mv_x",
    "mv_y",
    "mv_dx",
    "mv_dy",
    "mv_l",
    "mv_r",
    "mv_g",
    "mv_b",
    "mv_a",
    "monitor",
    "echo_zoom",
    "echo_alpha",
    "echo_orient",
    "wave_usedots",
    "wave_thick",
    "wave_additive",
    "wave_brighten",
    "darken_center",
    "gamma",
    "wrap",
    "invert",
    "brighten",
    "darken",
    "solarize",
    "meshx",
    "meshy",
    "pixelsx",
    "pixelsy",
    "aspectx",
    "aspecty",
    "blur1_min",
    "blur2_min",
    "blur3_min",
    "blur1_max",
    "blur2_max",
    "blur3_max",
    "blur1_edge_darken",
};

void compileProgram(benchmark::State& state, const std::string& text, ExprBackend backend) {
    ExprContext context;
    for (auto _ : state) {
        std::unique_ptr<ExprCode> code = context.compile(text.c_str(), backend);
        if (!code || code->backend() != backend) {
            state.SkipWithError("the program does not compile for this back end");
            return;
        }
        benchmark::DoNotOptimize(code.get());
    }
    state.SetLabel(std::to_string(text.size()) + " bytes, " +
                   std::to_string(context.variableCount()) + " variables");
}

void BM_CopyProgramText(benchmark::State& state) {
    const std::string text = plainProgram();
    for (auto _ : state) {
        std::string copy = text;
        int statements = 0;
        for (char c : copy) statements += c == ';';
        benchmark::DoNotOptimize(statements);
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_Compile200PlainInterpreter(benchmark::State& state) {
    compileProgram(state, plainProgram(), ExprBackend::interpreter);
}
void BM_Compile200OperatorsInterpreter(benchmark::State& state) {
    compileProgram(state, operatorProgram(), ExprBackend::interpreter);
}
void BM_Compile200PlainNative(benchmark::State& state) {
    compileProgram(state, plainProgram(), ExprBackend::native);
}

// Clearing and registering the per-frame names, plus 32 q and 8 t variables,
// as a preset load does for every context.
void BM_BindPerFrameNames(benchmark::State& state) {
    std::vector<std::string> names(std::begin(kPerFrameNames), std::end(kPerFrameNames));
    for (int i = 1; i <= 32; ++i) names.push_back("q" + std::to_string(i));
    for (int i = 1; i <= 8; ++i) names.push_back("t" + std::to_string(i));
    ExprContext context;
    for (auto _ : state) {
        context.clearVariables();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(context.registerVariable(name.c_str()));
    }
    state.SetLabel(std::to_string(names.size()) + " names");
}

BENCHMARK(BM_CopyProgramText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile200PlainInterpreter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile200OperatorsInterpreter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile200PlainNative)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BindPerFrameNames)->Unit(benchmark::kMicrosecond);

// Each compile against copying the program text, run beside it.
void printRatios(const vortelle::bench::TimingReporter& reporter) {
    const double reference = reporter.nanoseconds("BM_CopyProgramText");
    if (reference <= 0) return;
    for (const auto& [name, time] : reporter.all()) {
        if (name == "BM_CopyProgramText" || name == "BM_BindPerFrameNames") continue;
        std::printf("%s / copying the text: %.1fx\n", name.c_str(), time / reference);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vortelle::bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
