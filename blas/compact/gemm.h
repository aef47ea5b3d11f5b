// The compact products: C := alpha op(A) op(B) + beta C on the full packs of a batch.
#pragma once

#include "blas/compact/compact.h"

namespace qel::blas::compact {

/// The arguments of a call as it came.
template <class T>
struct gemm_call {
  char layout, transa, transb;
  index m, n, k;
  T alpha;
  const real_t<T>* a;
  index lda;
  const real_t<T>* b;
  index ldb;
  T beta;
  real_t<T>* c;
  index ldc;
  std::int64_t format;
  index nm;
};

/// One pack of a real product in column-major terms: C is m x n, and the operands are passed
/// plain or transposed by the caller.
template <class R>
struct product {
  index m, n, k;
  R alpha;
  const R* a;
  index lda;
  const R* b;
  index ldb;
  R* c;
  index ldc;
  index p;
};

template <class R>
void gemm(const gemm_call<R>& call);
template <class R>
void gemm(const gemm_call<complex<R>>& call);

/// C := beta C on the m x n positions of `packs` packs of P lanes. beta = 0 clears without reading,
/// and beta = 1 does nothing. Complex groups take beta C = (C.re beta.re - (C.im beta.im),
/// C.re beta.im + (C.im beta.re)).
template <class T>
void scale_packs(index packs, index m, index n, T beta, real_t<T>* c, index ldc, index p);

}  // namespace qel::blas::compact
