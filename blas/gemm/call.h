// A general product as its caller gave it: the one description of a call, from the entry to the
// road that runs it. Only the roads through the slots turn it into the core's records.
#pragma once

#include "blas/gemm/descriptors.h"

namespace qel::blas {

/// C := alpha op(A) op(B) + beta C, where C is m x n and op(A) is m x k. It points at the caller's
/// letters, as its operation descriptor does, and holds what they say, read once.
template <class T>
struct gemm_call {
  const char *transa, *transb;
  index m, n, k;
  T alpha;
  matrix_view<const T> a, b;
  T beta;
  matrix_view<T> c;
  trans_letter a_letter, b_letter;

  // The letters are read from the arguments, so that no field depends on the order of the others.
  gemm_call(const char* transa, const char* transb, index m, index n, index k, T alpha,
            matrix_view<const T> a, matrix_view<const T> b, T beta, matrix_view<T> c)
      : transa(transa),
        transb(transb),
        m(m),
        n(n),
        k(k),
        alpha(alpha),
        a(a),
        b(b),
        beta(beta),
        c(c),
        a_letter(read_trans(*transa)),
        b_letter(read_trans(*transb)) {}

  bool a_plain() const { return a_letter == trans_letter::n; }
  bool b_plain() const { return b_letter == trans_letter::n; }

  /// The product with the letters as `reading` takes them.
  gemm_problem<T> problem(trans_reading reading) const {
    return {m,    n, k, alpha, {a.data, a.ld, reading(a_letter)}, {b.data, b.ld, reading(b_letter)},
            beta, c};
  }

  // The core's records of the call.

  gemm_op_desc<T> operation() const {
    gemm_op_desc<T> op = describe_operation(gemm_op_gemm, {}, alpha, beta);
    op.transa_opt = transa, op.transb_opt = transb;
    op.transa = std::int32_t(a_letter), op.transb = std::int32_t(b_letter);
    return op;
  }
  gemm_matrix_desc a_view() const { return describe_operand(a_letter, a.data, m, k, a.ld); }
  gemm_matrix_desc b_view() const { return describe_operand(b_letter, b.data, k, n, b.ld); }
  gemm_matrix_desc c_view() const { return describe_matrix(c.data, m, n, c.ld); }
};

}  // namespace qel::blas
