// The base of the kernel generators: the assembler, a function's frame, and control flow as
// functions that take the code they enclose. All offsets are in bytes.
//
// A generator derives from `jit_generator`, names its registers, and writes the kernel's body in
// `emit()`. It may use every register but rcx (the argument record), rbp and rsp.
#pragma once

#define XBYAK_NO_EXCEPTION
#define XBYAK_DONT_USE_MMAP_ALLOCATOR
#include <xbyak/xbyak.h>

#include "dnn/jit/kernel.h"
#include "dnn/window.h"

namespace qel::dnn::jit {

using Xbyak::Address, Xbyak::Label, Xbyak::Reg64, Xbyak::RegExp, Xbyak::Zmm;

enum class store_kind { ordinary, streaming };

/// The steps of the later processor's four-iteration FMA.
inline constexpr index quad = 4;

class jit_generator : public Xbyak::CodeGenerator {
 public:
  explicit jit_generator(std::uint8_t* draft);

  void preamble();
  /// Ends the function and installs it. Null after any error, such as a kernel that is too long.
  code_area finish(const char* name);

 protected:
  // Operands.

  template <class Record, class Field>
  Address argument(Field Record::*field) const {
    const Record sample{};
    const std::size_t offset = std::uintptr_t(&(sample.*field)) - std::uintptr_t(&sample);
    // The operand is as wide as the field, a pointer when the field is one.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    return Xbyak::AddressFrame(8 * sizeof(Field))[rcx + offset];
  }
  /// A value that does not fit in 32 bits is an error.
  std::int32_t immediate(index value);
  Address at(const RegExp& base, index offset = 0) { return ptr[base + immediate(offset)]; }
  /// One float in all lanes.
  Address broadcast_at(const Reg64& base, index offset);

  // Instructions.

  void advance(std::initializer_list<Reg64> pointers, index bytes);
  void clear(const Zmm& vector) { vpxord(vector, vector, vector); }
  void store(store_kind kind, const Address& to, const Zmm& vector);

  /// sum += operand(step) x the float at `offset`, and so on over `depth` steps and consecutive
  /// floats. Four steps are one instruction on a processor that has it.
  void multiply_add(const Zmm& sum, index step, index depth, const Reg64& base, index offset);

  /// Passes `count` consecutive vectors through the last four registers, and calls
  /// `use(step, steps)` when `multiply_add` can take them. At a `depth` of 1 each is loaded three
  /// steps ahead; at `quad` they come four at a time.
  template <class Use>
  void for_each_operand(const Reg64& base, index offset, index count, index depth, Use use) {
    for (index step = 0, loaded = 0; step < count; step += depth) {
      for (; loaded < std::min(step + quad, count); ++loaded)
        vmovups(operand(loaded), at(base, offset + loaded * line));
      use(step, std::min(depth, count - step));
    }
  }

  // Control flow.

  /// As often as `counter` says, which must be at least once.
  template <class Body>
  void count_down(const Reg64& counter, Body body) {
    const Label top = L();
    body();
    dec(counter);
    jnz(top);
  }

  template <class Body>
  void repeat(const Reg64& counter, index times, Body body) {
    if (times == 1) body();
    if (times <= 1) return;
    mov(counter, times);
    count_down(counter, body);
  }

  /// Branches on the zero flag.
  template <class Then, class Else>
  void if_zero(Then then, Else otherwise) {
    Label nonzero, done;
    jnz(nonzero);
    then();
    jmp(done);
    L(nonzero);
    otherwise();
    L(done);
  }

  /// Emits `body(store_kind)` twice: stores stream if `target` is aligned.
  template <class Body>
  void by_alignment(const Reg64& target, Body body) {
    test(target, line - 1);
    if_zero([&] { body(store_kind::streaming); }, [&] { body(store_kind::ordinary); });
  }

  /// Cuts the outputs of an axis into blocks, and emits `body(block)` for each; the body advances
  /// its own pointers. Whole blocks that touch no padding have the same code, and share a loop.
  template <class Body>
  void for_each_block(const window_axis& along, index width, const Reg64& counter, Body body) {
    const range inner = along.outputs_inside({0, along.kernel});
    for (index first = 0; first < along.out;) {
      const index alike =
          inner.contains(first) ? std::max<index>((inner.end - first) / width, 1) : 1;
      repeat(counter, alike, [&] { body(range{first, std::min(first + width, along.out)}); });
      first += alike * width;
    }
  }

 private:
  static Zmm operand(index step) { return Zmm(28 + step % quad); }

  bool has_four_iteration_fma_, has_streamed_ = false, out_of_range_ = false;
};

/// Assembles a kernel in a writable area, from which it is copied to an executable one.
template <class Generator, class... Parameters>
code_area generate(const char* name, const Parameters&... parameters) {
  const code_area draft = new_code_area();
  if (!draft) return nullptr;
  Xbyak::ClearError();
  Generator generator(draft.get(), parameters...);
  generator.preamble();
  generator.emit();
  return generator.finish(name);
}

}  // namespace qel::dnn::jit
