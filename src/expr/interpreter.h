// The reference back end: runs a tree as a flat instruction array made from it
// once at compile time. Every operand is resolved before the first run to a
// slot holding its cell reference (fixed for leaves and fresh results, written
// at run time for dynamic results), so a run does no allocation, no lookup and
// no text handling: a loop over instructions and a switch over operation ids.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "expr/tree.h"

namespace vortelle {

struct InterpreterInstruction {
    std::uint16_t code = 0;      // an ExprOp, or one of the control codes in interpreter.cpp
    std::int32_t jump = 0;       // branch target (instruction index)
    std::int32_t counter = 0;    // loop/while: index into the counters
    std::int32_t cost = 1;       // loop/while: what a body run takes from the budget
    double* const* a = nullptr;  // operand reference slots, left to right
    double* const* b = nullptr;
    double* const* c = nullptr;
    double* out = nullptr;   // scratch cell of a fresh result
    double** ref = nullptr;  // slot of a dynamic result
};

struct InterpreterProgram {
    std::vector<InterpreterInstruction> code;  // ends with the end code
    std::unique_ptr<double*[]> slots;          // one reference slot per node
    std::vector<std::int32_t> counters;        // one per loop/while node
    ExprMegabuf* megabuf = nullptr;
};

std::unique_ptr<InterpreterProgram> buildInterpreterProgram(const ExprTree& tree);
// `budget` is what is left of the body runs it may make (see
// kMaxBodyRunsPerRun); it is left with what remains, below zero once spent.
void runInterpreterProgram(InterpreterProgram& program, std::int64_t& budget);

}  // namespace vortelle
