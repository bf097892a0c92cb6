// A typical per-vertex program over the 1,813 vertices of a 49 x 37 warp mesh,
// run by the native back end, by the interpreter and, as the reference, as the
// same formulas written in C++: per vertex the engine writes x, y, rad and
// ang, runs the code and reads the motion outputs back. The same again for a
// program of arithmetic, compares and selections only, whose time is the
// generated code's own: the first is mostly the C library's, which differs
// from platform to platform. A last group compiles a 200-statement program.
// The ratios to the references are printed after the table.
//
//   build-*/bench/bench_expr_per_vertex_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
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

// Both dimensions must be at least 2, because meshVertices divides by each one minus 1. Being odd,
// they also put one vertex exactly at the centre: column 24 of 48 and row 18 of 36 both give 0.5.
constexpr int kMeshWidth = 49;
constexpr int kMeshHeight = 37;
constexpr int kVertices = kMeshWidth * kMeshHeight;

// About 20 statements: zoom, rotation and warp that depend on the position
// and the music, a few user variables, trigonometry, pow and conditionals.
const char* const kPerVertexProgram =
    "rx = x - 0.5; ry = y - 0.5;"
    "d = sqrt(rx*rx + ry*ry);"
    "zoom = 1 + 0.05*sin(time*0.7 + rad*6)*bass_att;"
    "rot = 0.02*cos(ang*3 + time) + if(above(rad, 0.5), 0.01, -0.01);"
    "warp = pow(rad, 1.5)*0.3 + 0.1*treb;"
    "cx = 0.5 + 0.1*sin(time*0.33);"
    "cy = 0.5 + 0.1*cos(time*0.27);"
    "dx = 0.01*sin(y*8 + time)*mid;"
    "dy = 0.01*cos(x*8 - time);"
    "sx = 1 + 0.02*sin(ang*2);"
    "sy = 1 + 0.02*cos(ang*2);"
    "inner = below(d, 0.2);"
    "zoom = zoom + inner*0.03;"
    "rot = rot*(1 - inner) + inner*0.05;"
    "t1 = atan2(ry, rx);"
    "warp = warp + 0.05*sin(t1*4 + time*2);"
    "zoom = max(0.8, min(zoom, 1.2));"
    "dx = dx + 0.003*sign(rx);"
    "dy = dy + 0.003*sign(ry);"
    "q1 = q1*0.999 + (bass > 1.3 ? 0.001 : 0);";

// The same kind of motion without any library call.
const char* const kArithmeticProgram =
    "rx = x - 0.5; ry = y - 0.5;"
    "d = rx*rx + ry*ry;"
    "zoom = 1 + 0.05*rad*bass_att - 0.02*d;"
    "rot = 0.02*ang*treb + if(above(rad, 0.5), 0.01, -0.01);"
    "warp = rad*0.3 + 0.1*treb;"
    "cx = 0.5 + 0.1*rx*bass;"
    "cy = 0.5 + 0.1*ry*bass;"
    "dx = 0.01*ry*mid;"
    "dy = -0.01*rx*mid;"
    "sx = 1 + 0.02*(ang - 1);"
    "sy = 1 + 0.02*(1 - ang);"
    "inner = below(d, 0.04);"
    "zoom = zoom + inner*0.03;"
    "rot = rot*(1 - inner) + inner*0.05;"
    "zoom = max(0.8, min(zoom, 1.2));"
    "dx = dx + 0.003*sign(rx);"
    "dy = dy + 0.003*sign(ry);";

// meshVertices fills this by position, so the member order has to match its braces.
struct MeshVertex {
    double x, y, rad, ang;
};

std::vector<MeshVertex> meshVertices() {
    std::vector<MeshVertex> mesh;
    for (int j = 0; j < kMeshHeight; ++j) {
        for (int i = 0; i < kMeshWidth; ++i) {
            // Dividing by the width minus 1 makes the grid include both edges: i = 0 gives 0 and i
            // = 48 gives 1.
            const double x = double(i) / (kMeshWidth - 1);
            const double y = double(j) / (kMeshHeight - 1);
            const double u = (x - 0.5) * 2, v = (y - 0.5) * 2;
            // The factor 0.7071 scales the distance so that a corner, where u and v are both 1 or
            // -1, gets a rad of about 1; the centre gets 0. The angle is in radians.
            mesh.push_back({x, y, std::sqrt(u * u + v * v) * 0.7071, std::atan2(v, u)});
        }
    }
    return mesh;
}

// The outputs the engine reads after each vertex.
struct Motion {
    double zoom, rot, warp, cx, cy, dx, dy, sx, sy;
};

// Both sides of the comparison use these defaults, so they see the same inputs. The values also
// decide branches: bass 1.4 is above the 1.3 the program tests for.
struct Frame {
    double time = 12.5, bass = 1.4, bassAtt = 1.1, mid = 0.9, treb = 0.7;
};

// The reference: the program's formulas in C++. Not inlined into the vertex
// loop, so that, like the compiled program, it does all its work per vertex.
struct CppState {
    // The one value carried from vertex to vertex, which is why it lives outside Motion and is
    // passed by reference.
    double q1 = 0.0;
};

// Follows kPerVertexProgram statement by statement. A change to one has to be made in the other,
// or the printed ratios compare different work.
__attribute__((noinline)) Motion cppPerVertex(const MeshVertex& p, const Frame& f, CppState& s) {
    const double rx = p.x - 0.5, ry = p.y - 0.5;
    const double d = std::sqrt(std::fabs(rx * rx + ry * ry));
    Motion m;
    m.zoom = 1 + 0.05 * std::sin(f.time * 0.7 + p.rad * 6) * f.bassAtt;
    // The comparison is strict, so a rad of exactly 0.5 takes -0.01.
    m.rot = 0.02 * std::cos(p.ang * 3 + f.time) + (p.rad > 0.5 ? 0.01 : -0.01);
    m.warp = std::pow(p.rad, 1.5) * 0.3 + 0.1 * f.treb;
    m.cx = 0.5 + 0.1 * std::sin(f.time * 0.33);
    m.cy = 0.5 + 0.1 * std::cos(f.time * 0.27);
    m.dx = 0.01 * std::sin(p.y * 8 + f.time) * f.mid;
    m.dy = 0.01 * std::cos(p.x * 8 - f.time);
    m.sx = 1 + 0.02 * std::sin(p.ang * 2);
    m.sy = 1 + 0.02 * std::cos(p.ang * 2);
    // Used as a 0 or 1 factor instead of a branch. Within 0.2 of the centre zoom gains 0.03 and
    // rot is replaced by 0.05; elsewhere both keep their values.
    const double inner = d < 0.2 ? 1.0 : 0.0;
    m.zoom = m.zoom + inner * 0.03;
    m.rot = m.rot * (1 - inner) + inner * 0.05;
    const double t1 = std::atan2(ry, rx);
    m.warp = m.warp + 0.05 * std::sin(t1 * 4 + f.time * 2);
    // The clamp comes after the inner term has been added. With the Frame defaults zoom stays
    // between 0.945 and 1.085, so neither limit is reached, but the work is still done.
    m.zoom = std::max(0.8, std::min(m.zoom, 1.2));
    // The middle case matters: in the centre column rx is exactly 0, so dx gets no push there.
    m.dx = m.dx + 0.003 * (rx > 0 ? 1.0 : rx < 0 ? -1.0 : 0.0);
    m.dy = m.dy + 0.003 * (ry > 0 ? 1.0 : ry < 0 ? -1.0 : 0.0);
    // With bass at 1.4 each call adds 0.001, so q1 goes from 0 to 0.001, then 0.001999, and creeps
    // towards 1.
    s.q1 = s.q1 * 0.999 + (f.bass > 1.3 ? 0.001 : 0.0);
    return m;
}

__attribute__((noinline)) Motion cppArithmeticPerVertex(const MeshVertex& p, const Frame& f) {
    const double rx = p.x - 0.5, ry = p.y - 0.5;
    const double d = rx * rx + ry * ry;
    Motion m;
    m.zoom = 1 + 0.05 * p.rad * f.bassAtt - 0.02 * d;
    m.rot = 0.02 * p.ang * f.treb + (p.rad > 0.5 ? 0.01 : -0.01);
    m.warp = p.rad * 0.3 + 0.1 * f.treb;
    m.cx = 0.5 + 0.1 * rx * f.bass;
    m.cy = 0.5 + 0.1 * ry * f.bass;
    m.dx = 0.01 * ry * f.mid;
    m.dy = -0.01 * rx * f.mid;
    m.sx = 1 + 0.02 * (p.ang - 1);
    m.sy = 1 + 0.02 * (1 - p.ang);
    const double inner = d < 0.04 ? 1.0 : 0.0;
    m.zoom = m.zoom + inner * 0.03;
    m.rot = m.rot * (1 - inner) + inner * 0.05;
    m.zoom = std::max(0.8, std::min(m.zoom, 1.2));
    m.dx = m.dx + 0.003 * (rx > 0 ? 1.0 : rx < 0 ? -1.0 : 0.0);
    m.dy = m.dy + 0.003 * (ry > 0 ? 1.0 : ry < 0 ? -1.0 : 0.0);
    return m;
}

void setVertexCounter(benchmark::State& state) {
    // The rate flag gives vertices per second and the invert flag turns that into seconds per
    // vertex. An iteration of 181.3 us over 1,813 vertices shows as 100 ns.
    state.counters["per_vertex"] = benchmark::Counter(
        kVertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PerVertexCpp(benchmark::State& state) {
    const std::vector<MeshVertex> mesh = meshVertices();
    const Frame frame;
    CppState cpp;
    for (auto _ : state) {
        double sum = 0;
        for (const MeshVertex& p : mesh) {
            const Motion m = cppPerVertex(p, frame, cpp);
            // Every output goes into the sum, which is then handed to DoNotOptimize, so the
            // compiler cannot drop any of the results as unused.
            sum += m.zoom + m.rot + m.warp + m.cx + m.cy + m.dx + m.dy + m.sx + m.sy;
        }
        benchmark::DoNotOptimize(sum);
    }
    setVertexCounter(state);
}

void BM_PerVertexArithmeticCpp(benchmark::State& state) {
    const std::vector<MeshVertex> mesh = meshVertices();
    const Frame frame;
    for (auto _ : state) {
        double sum = 0;
        for (const MeshVertex& p : mesh) {
            const Motion m = cppArithmeticPerVertex(p, frame);
            sum += m.zoom + m.rot + m.warp + m.cx + m.cy + m.dx + m.dy + m.sx + m.sy;
        }
        benchmark::DoNotOptimize(sum);
    }
    setVertexCounter(state);
}

// The engine's side: cells bound once, written and read around every run.
struct BoundProgram {
    // Declared before code, so it is destroyed after it.
    ExprContext context;
    // These pointers are taken before compile and used after it, so they rely on the cells staying
    // where they are.
    double *x, *y, *rad, *ang;
    double *zoom, *rot, *warp, *cx, *cy, *dx, *dy, *sx, *sy;
    std::unique_ptr<ExprCode> code;

    BoundProgram(ExprBackend backend, const char* program) {
        x = context.registerVariable("x");
        y = context.registerVariable("y");
        rad = context.registerVariable("rad");
        ang = context.registerVariable("ang");
        const Frame frame;
        *context.registerVariable("time") = frame.time;
        *context.registerVariable("bass") = frame.bass;
        *context.registerVariable("bass_att") = frame.bassAtt;
        *context.registerVariable("mid") = frame.mid;
        *context.registerVariable("treb") = frame.treb;
        zoom = context.registerVariable("zoom");
        rot = context.registerVariable("rot");
        warp = context.registerVariable("warp");
        cx = context.registerVariable("cx");
        cy = context.registerVariable("cy");
        dx = context.registerVariable("dx");
        dy = context.registerVariable("dy");
        sx = context.registerVariable("sx");
        sy = context.registerVariable("sy");
        code = context.compile(program, backend);
    }
};

void perVertexProgram(benchmark::State& state, ExprBackend backend, const char* text) {
    const std::vector<MeshVertex> mesh = meshVertices();
    BoundProgram program(backend, text);
    if (!program.code || program.code->backend() != backend) {
        state.SkipWithError("the program does not compile for this back end");
        return;
    }
    for (auto _ : state) {
        double sum = 0;
        for (const MeshVertex& p : mesh) {
            *program.x = p.x;
            *program.y = p.y;
            *program.rad = p.rad;
            *program.ang = p.ang;
            program.code->run();
            sum += *program.zoom + *program.rot + *program.warp + *program.cx + *program.cy +
                   *program.dx + *program.dy + *program.sx + *program.sy;
        }
        benchmark::DoNotOptimize(sum);
    }
    setVertexCounter(state);
}

void BM_PerVertexNative(benchmark::State& state) {
    perVertexProgram(state, ExprBackend::native, kPerVertexProgram);
}
void BM_PerVertexInterpreter(benchmark::State& state) {
    perVertexProgram(state, ExprBackend::interpreter, kPerVertexProgram);
}
void BM_PerVertexArithmeticNative(benchmark::State& state) {
    perVertexProgram(state, ExprBackend::native, kArithmeticProgram);
}
void BM_PerVertexArithmeticInterpreter(benchmark::State& state) {
    perVertexProgram(state, ExprBackend::interpreter, kArithmeticProgram);
}

// 200 statements in the style of per-frame code.
std::string twoHundredStatements() {
    // Targets cycle through v0 to v22, while the second operand jumps by 5: i = 0 pairs v0 with
    // v1, i = 1 pairs v1 with v6. Adding i inside sin makes each statement different.
    std::string text;
    for (int i = 0; i < 200; ++i) {
        const std::string v = "v" + std::to_string(i % 23);
        const std::string u = "v" + std::to_string((i * 5 + 1) % 23);
        text += v + " = if(above(bass_att, 1.2), " + u + " * 1.01, " + v + ") + sin(time * 1.7 + " +
                std::to_string(i) + ") * 0.01 + q1 * min(" + u + ", 2);\n";
    }
    return text;
}

void compileProgram(benchmark::State& state, ExprBackend backend) {
    const std::string text = twoHundredStatements();
    ExprContext context;
    for (auto _ : state) {
        // The code is released at the end of each iteration, so the time covers destroying it as
        // well as compiling.
        std::unique_ptr<ExprCode> code = context.compile(text.c_str(), backend);
        if (!code || code->backend() != backend) {
            state.SkipWithError("the program does not compile for this back end");
            return;
        }
        benchmark::DoNotOptimize(code.get());
    }
}

void BM_Compile200StatementsNative(benchmark::State& state) {
    compileProgram(state, ExprBackend::native);
}
void BM_Compile200StatementsInterpreter(benchmark::State& state) {
    compileProgram(state, ExprBackend::interpreter);
}

BENCHMARK(BM_PerVertexCpp);
BENCHMARK(BM_PerVertexNative);
BENCHMARK(BM_PerVertexInterpreter);
BENCHMARK(BM_PerVertexArithmeticCpp);
BENCHMARK(BM_PerVertexArithmeticNative);
BENCHMARK(BM_PerVertexArithmeticInterpreter);
BENCHMARK(BM_Compile200StatementsNative)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile200StatementsInterpreter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vortelle::bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto t = [&](const char* name) { return reporter.nanoseconds(name); };
    auto ratios = [&](const char* reference, std::initializer_list<const char*> names) {
        if (!reporter.has(reference)) return;
        const double cpp = t(reference);
        for (const char* name : names) {
            if (reporter.has(name)) {
                std::printf("%-34s %.1f ns per vertex, %.2fx the C++ reference (%.1f ns)\n", name,
                            t(name) / kVertices, t(name) / cpp, cpp / kVertices);
            }
        }
    };
    ratios("BM_PerVertexCpp", {"BM_PerVertexNative", "BM_PerVertexInterpreter"});
    ratios("BM_PerVertexArithmeticCpp",
           {"BM_PerVertexArithmeticNative", "BM_PerVertexArithmeticInterpreter"});
    benchmark::Shutdown();
    return 0;
}
