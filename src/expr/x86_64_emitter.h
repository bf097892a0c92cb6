// The x86-64 back end: translates a resolved tree into machine code that
// computes exactly what the interpreter computes.
//
// Every operand is a cell whose address is fixed at compile time (variables,
// registers, constants, scratch cells) or chosen at run time (the result of
// `_if`, `min`, memory access ...). Fixed cells are addressed directly; a
// run-time reference travels in rax from the node that makes it to the node
// that reads it, and is parked in a slot of the code's frame when a later
// sibling's code has to run first. Arithmetic, compares, moves and branches are
// inlined; the C library functions and the built-ins with state are called.
#pragma once

#if defined(VORTELLE_NATIVE_X86_64)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/native_backend.h"
#include "expr/x86_64_executable_memory.h"

namespace vortelle {

struct ExprTree;

class X86_64Code;

// See NativeCodePool in native_backend.h.
class NativeCodePool {
  public:
    using Entry = void (*)(std::uint64_t* frame);

    NativeCodePool();
    ~NativeCodePool();
    NativeCodePool(const NativeCodePool&) = delete;
    NativeCodePool& operator=(const NativeCodePool&) = delete;

    bool seal();
    bool sealed() const { return sealed_; }
    // The mapping, for tests that look at it; null before sealing.
    const void* data() const { return memory_.data(); }
    std::size_t size() const { return memory_.size(); }

  private:
    friend class X86_64Code;
    friend std::unique_ptr<X86_64Code> compileX86_64(const ExprTree&,
                                                     const std::shared_ptr<NativeCodePool>&);
    struct Pending;

    // The index of the added code, or -1 once sealed.
    long add(std::unique_ptr<Pending> code);
    // The entry of added code and its size; null until sealed.
    Entry entry(long index) const;
    std::size_t codeBytes(long index) const;

    std::vector<std::unique_ptr<Pending>> pending_;
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> sizes_;
    ExecutableMemory memory_;
    bool closed_ = false;  // sealing was tried
    bool sealed_ = false;  // and succeeded
};

class X86_64Code final : public NativeCode {
  public:
    using Entry = void (*)(std::uint64_t* frame);

    X86_64Code(ExecutableMemory memory, Entry entry, std::size_t codeBytes, std::size_t frameSlots);
    // Code waiting in a pool: ready once the pool is sealed.
    X86_64Code(std::shared_ptr<NativeCodePool> pool, long index, std::size_t frameSlots);
    bool ready() override;
    // The code reads the budget from frame slot 0 and leaves what remains there.
    void run(std::int64_t& budget) override {
        frame_[0] = std::uint64_t(budget);
        entry_(frame_.data());
        budget = std::int64_t(frame_[0]);
    }

    const void* codeAddress() const override;
    std::size_t codeBytes() const;
    // The raw entry and its argument, for tests that call it from their own
    // machine code to check what it preserves.
    Entry entry() const { return entry_; }
    std::uint64_t* frame() { return frame_.data(); }

  private:
    ExecutableMemory memory_;
    std::shared_ptr<NativeCodePool> pool_;
    long poolIndex_ = -1;
    Entry entry_;
    std::size_t codeBytes_;
    // The budget of body runs (slot 0), parked references and loop counters;
    // the code addresses it through r12.
    std::vector<std::uint64_t> frame_;
};

// What the code may use beyond x86-64's baseline; tests choose less than the
// host has, to run the fallbacks.
struct X86_64Features {
    bool roundsd = false;  // SSE4.1: floor, ceil and gmegabuf inline
    static X86_64Features host();
};

// Null when the tree cannot be translated here (no executable memory, an
// assembler failure); the caller then interprets it.
std::unique_ptr<X86_64Code> compileX86_64(const ExprTree& tree,
                                          X86_64Features features = X86_64Features::host());
// The same, with the code joining `pool`; null also when the pool is sealed.
std::unique_ptr<X86_64Code> compileX86_64(const ExprTree& tree,
                                          const std::shared_ptr<NativeCodePool>& pool);

// The instructions compileX86_64 would emit for `tree`, as assembly text.
std::string disassembleX86_64(const ExprTree& tree);

}  // namespace vortelle

#endif  // VORTELLE_NATIVE_X86_64
