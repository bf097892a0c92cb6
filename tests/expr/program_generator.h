// Random well-formed expression programs for tests that compare the two back
// ends. A program mixes nested calls, assignments (also to references such as
// `if(c, x, 2) = e`), compound assignments, small loops, while loops bounded by
// their own counter, megabuf and gmegabuf access, short-circuit logic, NaN and
// infinities (0/0, 1/0) and the shared registers.
//
// Every memory access stays inside the windows listed below, so a test can
// compare all memory a program may have touched by comparing those windows.
// The generator is deterministic for a seed.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expr/expr_context.h"
#include "expr/tree.h"

namespace vortelle::testing {

struct MemoryWindow {
    int first;
    int count;
};

// Cells of megabuf a generated program may touch.
const std::vector<MemoryWindow>& generatedMegabufWindows();
// Cells of gmegabuf a generated program may touch (as indices 0..1048575).
const std::vector<MemoryWindow>& generatedGmegabufWindows();

// Names of the ordinary variables and registers programs use, with the values
// a test should give them before a run (NaN, infinities, -0 and a denormal
// among them, which no assignment can store).
struct GeneratedVariable {
    const char* name;
    double initial;
};
const std::vector<GeneratedVariable>& generatedVariables();

// What one back end made of a program: compiled in a fresh context whose
// generated variables start at their initial values, with the registers and
// the gmegabuf windows cleared, then run `runs` times sharing one budget of
// `budget` body runs (what is left of it is the last value).
struct ProgramOutcome {
    bool compiled = false;
    ExprBackend backend = ExprBackend::interpreter;
    std::string error;
    std::string tree;                // dump of the parsed program
    std::vector<std::string> names;  // variables in table order, registers, memory windows
    std::vector<double> values;
    std::set<int> ops;  // the operations the program contains
};
ProgramOutcome runProgram(const std::string& text, ExprBackend backend, int runs,
                          std::int64_t budget = kMaxBodyRunsPerRun);

// The first cell whose bits differ (NaN payloads aside), or an empty text.
std::string firstDifference(const ProgramOutcome& expected, const ProgramOutcome& actual);

class ProgramGenerator {
  public:
    explicit ProgramGenerator(std::uint64_t seed) : random_(seed) {}

    // One program of 1 to `maxStatements` statements.
    std::string program(int maxStatements = 6);

  private:
    int below(int n) { return int(random_() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    const char* pick(const std::vector<const char*>& choices) {
        return choices[std::size_t(below(int(choices.size())))];
    }

    std::string statement();
    std::string expression(int depth);
    std::string atom();
    std::string literal();
    std::string variable();
    std::string target(int depth);
    std::string megabufIndex(int depth);
    std::string gmegabufIndex(int depth);
    std::string call(int depth);
    std::string loopExpression(int depth);
    std::string whileExpression(int depth);
    std::string memoryBlockCall(int depth);
    std::string body(int depth);

    std::mt19937_64 random_;
    int loopDepth_ = 0;
    int counters_ = 0;
};

}  // namespace vortelle::testing
