/*
 * Emits the frame around a kernel's body, and the instructions whose form depends on the processor
 * or the offset. `preamble` saves registers, leaves the argument record in rcx and sets rbp; after
 * the body, `finish` undoes this in reverse and installs the code. Errors and streaming stores met
 * in between are only noted, for `finish` to act on.
 */
#include "dnn/jit/generator.h"

#include <iterator>

#include "qel/core/services.h"
#include "simd/processor.h"

namespace qel::dnn::jit {
namespace {

#ifdef _WIN64
constexpr bool windows_convention = true;
#else
constexpr bool windows_convention = false;
#endif

// What a function must keep. Only Windows asks for rdi, rsi and xmm6 to xmm15.
constexpr int kept_registers[] = {Reg64::RBX, Reg64::RBP, Reg64::R12, Reg64::R13,
                                  Reg64::R14, Reg64::R15, Reg64::RDI, Reg64::RSI};
constexpr int first_kept_vector = 6, kept_vectors = 10, xmm_bytes = 16;

/// The value of rbp: the span of the 8-bit displacements of a broadcast.
constexpr index short_span = 1024;

}  // namespace

jit_generator::jit_generator(std::uint8_t* draft)
    : CodeGenerator(code_capacity, draft),
      has_four_iteration_fma_(qel_serv_cpuisvog() && simd::has_four_iteration_fma()) {
  // A short jump reaches only 127 bytes, so jumps to labels not yet placed get 32-bit
  // displacements.
  setDefaultJmpNEAR(true);
}

void jit_generator::preamble() {
  for (const int kept : kept_registers) push(Reg64(kept));
  if (windows_convention) {
    sub(rsp, kept_vectors * xmm_bytes);
    for (int i = 0; i < kept_vectors; ++i)
      vmovups(ptr[rsp + i * xmm_bytes], Xbyak::Xmm(first_kept_vector + i));
  } else {
    mov(rcx, rdi);
  }
  // Writing ebp clears the upper half, so all of rbp is 1024.
  mov(ebp, short_span);
}

code_area jit_generator::finish(const char* name) {
  // Streaming stores are weakly ordered; the fence puts them before any store that follows the
  // call.
  if (has_streamed_) sfence();
  vzeroupper();
  if (windows_convention) {
    for (int i = 0; i < kept_vectors; ++i)
      vmovups(Xbyak::Xmm(first_kept_vector + i), ptr[rsp + i * xmm_bytes]);
    add(rsp, kept_vectors * xmm_bytes);
  }
  for (auto kept = std::rbegin(kept_registers); kept != std::rend(kept_registers); ++kept)
    pop(Reg64(*kept));
  ret();
  if (out_of_range_ || Xbyak::GetError() || hasUndefinedLabel()) return nullptr;
  return install(getCode(), getSize(), name);
}

std::int32_t jit_generator::immediate(index value) {
  // The flag stays set, so one bad value makes `finish` return null.
  out_of_range_ |= value != std::int32_t(value);
  return std::int32_t(value);
}

// With rbp or 2 rbp as an index, the short displacements reach three times as far.
Address jit_generator::broadcast_at(const Reg64& base, index offset) {
  // A short displacement holds -128 to 127 floats. Offset 1600 gives 2 spans and 1600 - 2048 =
  // -448 bytes, or -112 floats.
  const index spans = (offset + short_span / 2) / short_span;
  if (spans != 1 && spans != 2) return ptr_b[base + immediate(offset)];
  return ptr_b[base + rbp * int(spans) + (offset - spans * short_span)];
}

void jit_generator::advance(std::initializer_list<Reg64> pointers, index bytes) {
  for (const Reg64& pointer : pointers) add(pointer, immediate(bytes));
}

void jit_generator::store(store_kind kind, const Address& to, const Zmm& vector) {
  if (kind == store_kind::ordinary) return vmovups(to, vector);
  vmovntps(to, vector);
  has_streamed_ = true;
}

void jit_generator::multiply_add(const Zmm& sum, index step, index depth, const Reg64& base,
                                 index offset) {
  // The instruction reads zmm28 to zmm31 as one group, so `step` must be a multiple of four here.
  if (depth == quad && has_four_iteration_fma_)
    return v4fmaddps(sum, operand(step), at(base, offset));
  for (index i = 0; i < depth; ++i)
    vfmadd231ps(sum, operand(step + i), broadcast_at(base, offset + i * float_bytes));
}

}  // namespace qel::dnn::jit
