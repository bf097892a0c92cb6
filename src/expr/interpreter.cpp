// Interpreter (being written).
#include "expr/interpreter.h"

namespace vortelle {

std::unique_ptr<InterpreterProgram> buildInterpreterProgram(const ExprTree&) {
    return std::make_unique<InterpreterProgram>();
}
void runInterpreterProgram(InterpreterProgram&) {}

}  // namespace vortelle
