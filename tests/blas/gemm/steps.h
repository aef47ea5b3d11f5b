// A product set up through the exported steps, as the core would do it.
#pragma once

#include "blas/gemm/descriptors.h"
#include "tests/blas/gemm/product.h"

namespace qel::test {

/// The core's kernel indices.
inline constexpr int blocked_kernel = 0, packed_a_kernel = 1, selfpack_kernel = 5;

template <class T>
gemm_kernel_map map_for(int kernel_index, int variant = 0) {
  gemm_core_record thread{};
  thread.kernel_index = kernel_index, thread.variant = variant;
  gemm_kernel_map map;
  GEMM_STEP(T, map_thread_to_kernel)(&thread, &map);
  return map;
}

/// It works on the arrays of the case itself.
template <class T>
struct gemm_call {
  gemm_op_desc<T> op;
  gemm_matrix_desc a, b, c;
  gemm_kernel_info info{};

  explicit gemm_call(gemm_case<T>& p, gemm_kernel_map map = map_for<T>(blocked_kernel))
      : op(blas::describe_operation(gemm_op_gemm, {.transa = p.letters, .transb = p.letters + 1},
                                    p.alpha, p.beta)),
        a(blas::describe_operand(p.a.letter, p.a.stored.data(), p.m, p.k, p.a.ld)),
        b(blas::describe_operand(p.b.letter, p.b.stored.data(), p.k, p.n, p.b.ld)),
        c(blas::describe_matrix(p.c.stored.data(), p.m, p.n, p.c.ld)) {
    choose_slots(map);
  }

  void choose_slots(gemm_kernel_map map) {
    GEMM_STEP(T, initialize_kernel_info)(&op, &a, &b, &c, &map, &info);
  }
  void drive(gemm_buffers* buffers = nullptr) {
    EXPECT_EQ(info.driver(&op, &a, &b, &c, buffers, &info), 0);
  }

  gemm_buffers buffers() const {
    gemm_buffers record{};
    GEMM_STEP(T, initialize_buffers)(&a, &b, &info.map, &record);
    return record;
  }
};

}  // namespace qel::test
