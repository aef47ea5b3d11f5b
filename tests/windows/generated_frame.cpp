// The frame of the generated kernels keeps what Windows asks a function to keep: rbx, rbp, rdi,
// rsi, r12 to r15 and xmm6 to xmm15. The kernels' own bodies need AVX-512, so here the frame
// encloses a body that overwrites every register that a body may use, with AVX2 instructions only,
// and a caller that marks the registers before the call reads them after it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dnn/jit/generator.h"

namespace {

using namespace qel::dnn::jit;

struct record {
  std::uint64_t* reached;
};

constexpr std::uint64_t reached_mark = 0x600d;

class clobbering_generator : public jit_generator {
 public:
  using jit_generator::jit_generator;

  void emit() {
    // The record is where the body expects it.
    mov(rax, argument(&record::reached));
    mov(qword[rax], reached_mark);
    for (const Reg64& r : {rax, rdx, rbx, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15})
      mov(r, -1);
    for (int i = 0; i < 16; ++i) vpcmpeqd(Xbyak::Ymm(i), Xbyak::Ymm(i), Xbyak::Ymm(i));
  }
};

// What the caller set before the call, in the order that `call_marked` stores it after.
constexpr int general_count = 8, vector_count = 10, mark_count = general_count + 2 * vector_count;

constexpr std::uint64_t mark(int i) { return 0x0123456789abcdefULL * std::uint64_t(i + 1); }

}  // namespace

// Sets rbx, rbp, rdi, rsi, r12 to r15 (in this order) to mark(0) to mark(7), both halves of xmm6 to
// xmm15 to mark(8) to mark(17), calls kernel(argument), and stores those registers in `after`, as
// general_count + 2 * vector_count words. Its own caller's registers survive.
extern "C" void call_marked(const void* kernel, const void* argument, std::uint64_t* after);

asm(R"(
  .text
  .globl call_marked
call_marked:
  push %rbx
  push %rbp
  push %rdi
  push %rsi
  push %r12
  push %r13
  push %r14
  push %r15
  sub $200, %rsp
  mov %r8, 192(%rsp)
  movdqu %xmm6, 32(%rsp)
  movdqu %xmm7, 48(%rsp)
  movdqu %xmm8, 64(%rsp)
  movdqu %xmm9, 80(%rsp)
  movdqu %xmm10, 96(%rsp)
  movdqu %xmm11, 112(%rsp)
  movdqu %xmm12, 128(%rsp)
  movdqu %xmm13, 144(%rsp)
  movdqu %xmm14, 160(%rsp)
  movdqu %xmm15, 176(%rsp)
  mov %rcx, %rax
  mov %rdx, %rcx
  mov $0x0123456789abcdef, %r11
  mov %r11, %rbx
  lea (%rbx, %r11), %rbp
  lea (%rbp, %r11), %rdi
  lea (%rdi, %r11), %rsi
  lea (%rsi, %r11), %r12
  lea (%r12, %r11), %r13
  lea (%r13, %r11), %r14
  lea (%r14, %r11), %r15
  lea (%r15, %r11), %r10
  .irp v, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
  movq %r10, %xmm\v
  pshufd $0x44, %xmm\v, %xmm\v
  add %r11, %r10
  .endr
  call *%rax
  mov 192(%rsp), %rax
  mov %rbx, 0(%rax)
  mov %rbp, 8(%rax)
  mov %rdi, 16(%rax)
  mov %rsi, 24(%rax)
  mov %r12, 32(%rax)
  mov %r13, 40(%rax)
  mov %r14, 48(%rax)
  mov %r15, 56(%rax)
  movdqu %xmm6, 64(%rax)
  movdqu %xmm7, 80(%rax)
  movdqu %xmm8, 96(%rax)
  movdqu %xmm9, 112(%rax)
  movdqu %xmm10, 128(%rax)
  movdqu %xmm11, 144(%rax)
  movdqu %xmm12, 160(%rax)
  movdqu %xmm13, 176(%rax)
  movdqu %xmm14, 192(%rax)
  movdqu %xmm15, 208(%rax)
  movdqu 32(%rsp), %xmm6
  movdqu 48(%rsp), %xmm7
  movdqu 64(%rsp), %xmm8
  movdqu 80(%rsp), %xmm9
  movdqu 96(%rsp), %xmm10
  movdqu 112(%rsp), %xmm11
  movdqu 128(%rsp), %xmm12
  movdqu 144(%rsp), %xmm13
  movdqu 160(%rsp), %xmm14
  movdqu 176(%rsp), %xmm15
  add $200, %rsp
  pop %r15
  pop %r14
  pop %r13
  pop %r12
  pop %rsi
  pop %rdi
  pop %rbp
  pop %rbx
  ret
)");

int main() {
  const code_area kernel = generate<clobbering_generator>("clobbering_kernel");
  if (!kernel) {
    std::puts("The kernel could not be generated.");
    return 1;
  }
  std::uint64_t reached = 0, after[mark_count] = {};
  const record arguments{&reached};
  call_marked(kernel.get(), &arguments, after);

  static const char* const names[general_count] = {"rbx", "rbp", "rdi", "rsi",
                                                   "r12", "r13", "r14", "r15"};
  int lost = 0;
  for (int i = 0; i < general_count; ++i)
    if (after[i] != mark(i)) ++lost, std::printf("  %s was not kept\n", names[i]);
  for (int v = 0; v < vector_count; ++v) {
    const std::uint64_t* halves = &after[general_count + 2 * v];
    const std::uint64_t expected = mark(general_count + v);
    if (halves[0] != expected || halves[1] != expected)
      ++lost, std::printf("  xmm%d was not kept\n", 6 + v);
  }
  const bool ran = reached == reached_mark;
  std::printf("  the generated frame keeps Windows' callee-saved registers: %s\n",
              !ran   ? "the body did not run"
              : lost ? "WRONG"
                     : "ok");
  return ran && !lost ? 0 : 1;
}
