// A matrix product on the caller's own arrays, and its parts.
#pragma once

#include "arith/complex.h"
#include "simd/gather.h"
#include "support/options.h"
#include "support/range.h"
#include "support/view.h"

namespace qel::blas {

/// op(X), for a column-major X.
template <class T>
struct gemm_operand {
  const T* data;
  index ld;
  operation op = operation::plain;

  bool transposed() const { return transposes(op); }
  bool conjugated() const { return is_complex<T> && conjugates(op); }
  index row_step() const { return transposed() ? ld : 1; }
  index column_step() const { return transposed() ? 1 : ld; }

  const T* address(index i, index j) const { return data + i * row_step() + j * column_step(); }
  gemm_operand from(index i, index j) const { return {address(i, j), ld, op}; }
  T operator()(index i, index j) const { return conjugate(*address(i, j)); }

  /// A vector of column j, from row i down.
  template <class Mask>
  QEL_INLINE simd::vec<T> load(index i, index j, Mask lanes) const {
    return conjugate(transposed() ? simd::load_strided(data + j + i * ld, ld, lanes)
                                  : simd::load(data + i + j * ld, lanes));
  }

  /// What op does to the values that are stored.
  template <class V>
  QEL_INLINE V conjugate(V stored) const {
    return conj_if(conjugated(), stored);
  }
};

/// C := alpha A B + beta C, with C m x n and a depth of k.
template <class T>
struct gemm_problem {
  index m, n, k;
  T alpha;
  gemm_operand<T> a, b;
  T beta;
  matrix_view<T> c;

  gemm_problem rows(range r) const {
    return {r.size(), n, k, alpha, a.from(r.begin, 0), b, beta, c.from(r.begin, 0)};
  }
  gemm_problem columns(range r) const {
    return {m, r.size(), k, alpha, a, b.from(0, r.begin), beta, c.from(0, r.begin)};
  }
  /// These terms of the sums. Only the first ones apply beta.
  gemm_problem terms(range r) const {
    const T factor = r.begin == 0 ? beta : one<T>;
    return {m, n, r.size(), alpha, a.from(0, r.begin), b.from(r.begin, 0), factor, c};
  }
};

/// Calls `visit(range)` for the pieces of 0 .. extent - 1, all but the last of which have `size`.
template <class Visit>
QEL_INLINE void for_each_span(index extent, index size, Visit visit) {
  for (index begin = 0; begin < extent; begin += size)
    visit(range{begin, min(begin + size, extent)});
}

}  // namespace qel::blas
