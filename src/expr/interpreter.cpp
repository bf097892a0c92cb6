// The interpreter. At build time each statement's nodes become instructions
// in evaluation order; the lazy constructs become branches:
//
//   _and(a, b):  [a] andCheck(a -> out=0, jump L) [b] truth(b -> out) L:
//   _if(c, a, b): [c] ifCheck(c, jump E) [a] refJump(a, jump L) E: [b] ref(b) L:
//   loop(n, b):  [n] loopStart(n, jump L) B: [b] loopNext(b, jump B) L:
//   while(b):    whileStart B: [b] whileNext(b, jump B)
//
// Every node has a reference slot. Leaves and fresh results have fixed cells,
// so their slots are filled once here; results that are another node's (the
// operand kind) share that node's slot; dynamic results are written into
// their slot when they run.
#include "expr/interpreter.h"

#include <cmath>
#include <new>

#include "expr/builtins.h"

namespace vortelle {

namespace {

// The operations take the first values, in list order, so an ExprOp can be cast straight to its
// Code. The control codes start after codeEnd and have no ExprOp counterpart.
enum Code : std::uint16_t {
#define VORTELLE_EXPR_CODE(id, name, args, kind, operand, scratch, builtin) code_##id,
    VORTELLE_EXPR_OPERATIONS(VORTELLE_EXPR_CODE)
#undef VORTELLE_EXPR_CODE
        codeEnd,
    codeAndCheck,
    codeOrCheck,
    codeTruth,
    codeIfCheck,
    codeRefJump,
    codeRef,
    codeLoopStart,
    codeLoopNext,
    codeWhileStart,
    codeWhileNext,
};
// node() casts ExprOp to Code without a table, so the build must stop if the two enums disagree in
// length.
static_assert(codeEnd == std::uint16_t(ExprOp::count));

// Turns the node trees of all statements into one instruction array. Instructions hold addresses
// of slots, not values, so operands are looked up anew each time an instruction runs.
class Builder {
  public:
    Builder(const ExprTree& tree, InterpreterProgram& program) : tree_(tree), program_(program) {}

    bool build();

  private:
    using Slot = double* const*;

    // Returns an index, not a pointer, because a later push_back may move the array. Callers use
    // it to fill in out, ref, jump and counter once these are known.
    std::size_t emit(Code code, Slot a = nullptr, Slot b = nullptr, Slot c = nullptr) {
        InterpreterInstruction instruction;
        instruction.code = code;
        instruction.a = a;
        instruction.b = b;
        instruction.c = c;
        program_.code.push_back(instruction);
        return program_.code.size() - 1;
    }
    // The index the next instruction will get, used as a jump target. It may lie one past the
    // current end, which is valid because build() still appends codeEnd.
    std::int32_t here() const { return std::int32_t(program_.code.size()); }
    void node(int index);

    const ExprTree& tree_;
    InterpreterProgram& program_;
    const ExprStatement* statement_ = nullptr;
    std::size_t base_ = 0;          // global slot index of the statement's node 0
    // For a node that passes on an operand's reference this is the operand's slot, not its own. An
    // entry is null until node() has handled that node.
    std::vector<double**> slotOf_;  // per global node: the slot holding its reference
};

void Builder::node(int index) {
    const ExprNode& n = statement_->nodes[std::size_t(index)];
    const std::size_t global = base_ + std::size_t(index);
    double** own = &program_.slots[global];
    auto slot = [&](int arg) -> Slot { return slotOf_[base_ + std::size_t(n.args[arg])]; };
    double* cell = n.scratch >= 0 ? tree_.scratch.cells.get() + n.scratch : nullptr;
    const ExprOpInfo& info = exprOpInfo(n.op);

    switch (info.result) {
        case ExprResultKind::leaf:
            *own = n.cell;
            slotOf_[global] = own;
            return;
        case ExprResultKind::fresh:
            *own = cell;
            slotOf_[global] = own;
            break;
        case ExprResultKind::dynamic:
            slotOf_[global] = own;
            break;
        case ExprResultKind::operand:
            break;
    }

    switch (n.op) {
        case ExprOp::and_:
        case ExprOp::or_: {
            node(n.args[0]);
            const std::size_t check =
                emit(n.op == ExprOp::and_ ? codeAndCheck : codeOrCheck, slot(0));
            program_.code[check].out = cell;
            node(n.args[1]);
            const std::size_t truth = emit(codeTruth, slot(1));
            program_.code[truth].out = cell;
            program_.code[check].jump = here();
            return;
        }
        case ExprOp::if_: {
            node(n.args[0]);
            const std::size_t check = emit(codeIfCheck, slot(0));
            node(n.args[1]);
            const std::size_t thenEnd = emit(codeRefJump, slot(1));
            program_.code[thenEnd].ref = own;
            program_.code[check].jump = here();
            node(n.args[2]);
            const std::size_t elseEnd = emit(codeRef, slot(2));
            program_.code[elseEnd].ref = own;
            program_.code[thenEnd].jump = here();
            return;
        }
        case ExprOp::loop: {
            node(n.args[0]);
            const std::int32_t counter = std::int32_t(program_.counters.size());
            program_.counters.push_back(0);
            const std::int32_t cost = exprBodyCost(*statement_, n.args[1]);
            const std::size_t start = emit(codeLoopStart, slot(0));
            program_.code[start].ref = own;
            program_.code[start].counter = counter;
            program_.code[start].cost = cost;
            const std::int32_t body = here();
            node(n.args[1]);
            const std::size_t next = emit(codeLoopNext, slot(1));
            program_.code[next].ref = own;
            program_.code[next].counter = counter;
            program_.code[next].cost = cost;
            program_.code[next].jump = body;
            program_.code[start].jump = here();
            return;
        }
        case ExprOp::while_: {
            const std::int32_t counter = std::int32_t(program_.counters.size());
            program_.counters.push_back(0);
            const std::int32_t cost = exprBodyCost(*statement_, n.args[0]);
            const std::size_t start = emit(codeWhileStart);
            program_.code[start].counter = counter;
            program_.code[start].cost = cost;
            const std::int32_t body = here();
            node(n.args[0]);
            const std::size_t next = emit(codeWhileNext, slot(0));
            program_.code[next].ref = own;
            program_.code[next].counter = counter;
            program_.code[next].cost = cost;
            program_.code[next].jump = body;
            return;
        }
        default:
            break;
    }

    for (int i = 0; i < n.argCount; ++i) node(n.args[i]);
    if (info.result == ExprResultKind::operand) {
        slotOf_[global] = slotOf_[base_ + std::size_t(n.args[info.operandIndex])];
        // The sequence, exec2/exec3 and freembuf only pass a reference on.
        if (n.op == ExprOp::sequence || n.op == ExprOp::exec2 || n.op == ExprOp::exec3 ||
            n.op == ExprOp::freembuf) {
            return;
        }
    }
    const std::size_t at =
        emit(Code(n.op), n.argCount > 0 ? slot(0) : nullptr, n.argCount > 1 ? slot(1) : nullptr,
             n.argCount > 2 ? slot(2) : nullptr);
    program_.code[at].out = cell;
    program_.code[at].ref = own;
}

// Counts first and then emits, because instructions store addresses inside the slot array, which
// therefore must have its final size before the first node is built.
bool Builder::build() {
    std::size_t total = 0;
    std::size_t operations = 0;
    for (const ExprStatement& statement : tree_.statements) {
        total += statement.nodes.size();
        operations += std::size_t(statement.operationCount);
    }
    // About one instruction per operation; the lazy constructs add a few.
    program_.code.reserve(operations + operations / 8 + 1);
    program_.slots.reset(new (std::nothrow) double*[total ? total : 1]());
    if (!program_.slots) return false;
    slotOf_.assign(total, nullptr);
    program_.megabuf = tree_.megabuf;
    for (const ExprStatement& statement : tree_.statements) {
        statement_ = &statement;
        // The root is the last node of a statement, and the recursion reaches the others from
        // there.
        if (!statement.nodes.empty()) node(int(statement.nodes.size()) - 1);
        // Gives each statement its own slot range: after statements of 3 and 5 nodes, the second
        // one's node 0 used slot 3 and the next would start at 8.
        base_ += statement.nodes.size();
    }
    // The run loop has no bounds check and stops only here. A lazy construct at the very end also
    // jumps to this instruction.
    emit(codeEnd);
    return true;
}

}  // namespace

// The result refers to the tree's scratch cells, variable cells and megabuf by address, so it must
// not be run after any of them is gone. Null means an allocation failed.
std::unique_ptr<InterpreterProgram> buildInterpreterProgram(const ExprTree& tree) {
    std::unique_ptr<InterpreterProgram> program(new (std::nothrow) InterpreterProgram());
    if (!program) return nullptr;
    Builder builder(tree, *program);
    if (!builder.build()) return nullptr;
    return program;
}

void runInterpreterProgram(InterpreterProgram& program, std::int64_t& budgetLeft) {
    const InterpreterInstruction* const code = program.code.data();
    std::int32_t* const counters = program.counters.data();
    ExprMegabuf* const megabuf = program.megabuf;
    // Body runs left to all loops of this run; a while's first run may take
    // it below zero, which only stops further runs. Kept in a local while the
    // run lasts and handed back at its end.
    std::int64_t budget = budgetLeft;
    const InterpreterInstruction* in = code;
    for (;; ++in) {
        switch (Code(in->code)) {
            case code_add:
                *in->out = **in->a + **in->b;
                break;
            case code_sub:
                *in->out = **in->a - **in->b;
                break;
            case code_mul:
                *in->out = **in->a * **in->b;
                break;
            case code_div:
                *in->out = **in->a / **in->b;
                break;
            case code_bitOr:
                *in->out = exprBitOr(**in->a, **in->b);
                break;
            case code_bitAnd:
                *in->out = exprBitAnd(**in->a, **in->b);
                break;
            case code_neg:
                *in->out = -**in->a;
                break;
            case code_not_:
                *in->out = exprTrue(**in->a) ? 0.0 : 1.0;
                break;
            case code_equal:
                *in->out = exprEqual(**in->a, **in->b);
                break;
            case code_noteq:
                *in->out = exprNotEqual(**in->a, **in->b);
                break;
            case code_below:
                *in->out = exprBelow(**in->a, **in->b);
                break;
            case code_above:
                *in->out = exprAbove(**in->a, **in->b);
                break;
            case code_beleq:
                *in->out = exprBelowEqual(**in->a, **in->b);
                break;
            case code_aboeq:
                *in->out = exprAboveEqual(**in->a, **in->b);
                break;
            case code_set: {
                const double value = **in->b;
                **in->a = exprSanitize(value);
                break;
            }
            case code_mod:
                *in->out = exprMod(**in->a, **in->b);
                break;
            case code_mulop:
                **in->a = **in->a * **in->b;
                break;
            case code_divop:
                **in->a = **in->a / **in->b;
                break;
            case code_orop:
                **in->a = exprBitOr(**in->a, **in->b);
                break;
            case code_andop:
                **in->a = exprBitAnd(**in->a, **in->b);
                break;
            case code_addop:
                **in->a = **in->a + **in->b;
                break;
            case code_subop:
                **in->a = **in->a - **in->b;
                break;
            case code_modop:
                **in->a = exprMod(**in->a, **in->b);
                break;
            case code_sin:
                *in->out = std::sin(**in->a);
                break;
            case code_cos:
                *in->out = std::cos(**in->a);
                break;
            case code_tan:
                *in->out = std::tan(**in->a);
                break;
            case code_asin:
                *in->out = std::asin(**in->a);
                break;
            case code_acos:
                *in->out = std::acos(**in->a);
                break;
            case code_atan:
                *in->out = std::atan(**in->a);
                break;
            case code_atan2:
                *in->out = std::atan2(**in->a, **in->b);
                break;
            case code_sqr:
                *in->out = **in->a * **in->a;
                break;
            case code_sqrt:
                *in->out = exprSqrt(**in->a);
                break;
            case code_pow:
                *in->out = std::pow(**in->a, **in->b);
                break;
            case code_powop:
                **in->a = std::pow(**in->a, **in->b);
                break;
            case code_exp:
                *in->out = std::exp(**in->a);
                break;
            case code_log:
                *in->out = std::log(**in->a);
                break;
            case code_log10:
                *in->out = std::log10(**in->a);
                break;
            case code_abs:
                *in->out = std::fabs(**in->a);
                break;
            case code_min:
                *in->ref = exprMin(*in->a, *in->b);
                break;
            case code_max:
                *in->ref = exprMax(*in->a, *in->b);
                break;
            case code_sign:
                *in->ref = exprSign(*in->a, in->out);
                break;
            case code_rand:
                *in->out = exprRand(**in->a);
                break;
            case code_floor:
                *in->out = std::floor(**in->a);
                break;
            case code_ceil:
                *in->out = std::ceil(**in->a);
                break;
            case code_invsqrt:
                *in->out = exprInvsqrt(**in->a);
                break;
            case code_sigmoid:
                *in->out = exprSigmoid(**in->a, **in->b);
                break;
            case code_band:
                *in->out = exprBand(**in->a, **in->b);
                break;
            case code_bor:
                *in->out = exprBor(**in->a, **in->b);
                break;
            case code_mem:
                *in->ref = exprMegabufAccess(megabuf, **in->a, in->out);
                break;
            case code_gmem:
                *in->ref = exprGmegabufAccess(**in->a, in->out);
                break;
            case code_memcpy:
                exprMemcpy(megabuf, &budget, **in->a, **in->b, **in->c);
                break;
            case code_memset:
                exprMemset(megabuf, &budget, **in->a, **in->b, **in->c);
                break;

            case codeAndCheck:
                if (!exprTrue(**in->a)) {
                    *in->out = 0.0;
                    in = code + in->jump - 1;
                }
                break;
            case codeOrCheck:
                if (exprTrue(**in->a)) {
                    *in->out = 1.0;
                    in = code + in->jump - 1;
                }
                break;
            case codeTruth:
                *in->out = exprTrue(**in->a) ? 1.0 : 0.0;
                break;
            case codeIfCheck:
                if (!exprTrue(**in->a)) in = code + in->jump - 1;
                break;
            case codeRefJump:
                *in->ref = *in->a;
                in = code + in->jump - 1;
                break;
            case codeRef:
                *in->ref = *in->a;
                break;
            case codeLoopStart: {
                const int runs = exprLoopCount(**in->a);
                counters[in->counter] = runs;
                if (runs == 0 || budget <= 0) {
                    *in->ref = *in->a;
                    in = code + in->jump - 1;
                } else {
                    budget -= in->cost;
                }
                break;
            }
            case codeLoopNext:
                *in->ref = *in->a;
                if (--counters[in->counter] > 0 && budget > 0) {
                    budget -= in->cost;
                    in = code + in->jump - 1;
                }
                break;
            case codeWhileStart:
                counters[in->counter] = kMaxLoopRuns;
                budget -= in->cost;
                break;
            case codeWhileNext:
                *in->ref = *in->a;
                if (exprTrue(**in->a) && --counters[in->counter] > 0 && budget > 0) {
                    budget -= in->cost;
                    in = code + in->jump - 1;
                }
                break;
            case codeEnd:
                budgetLeft = budget;
                return;

            // Never emitted: leaves, pure reference passing and the constructs
            // that became the control codes above.
            case code_cell:
            case code_sequence:
            case code_exec2:
            case code_exec3:
            case code_freembuf:
            case code_if_:
            case code_and_:
            case code_or_:
            case code_loop:
            case code_while_:
                break;
        }
    }
}

}  // namespace vortelle
