// The compact triangular solves: op(A) X = alpha B or X op(A) = alpha B on the full packs of a
// batch, X in place of B.
#pragma once

#include "blas/compact/compact.h"

namespace qel::blas::compact {

/// The arguments of a call as it came.
template <class T>
struct trsm_call {
  char layout, side, uplo, transa, diag;
  index m, n;
  T alpha;
  const real_t<T>* a;
  index lda;
  real_t<T>* b;
  index ldb;
  std::int64_t format;
  index nm;
};

/// A solve in column-major terms, once the layout has been taken out.
struct solve_case {
  bool left, lower, transposed, unit;
};

/// The case of a call, and the shape of B in column-major terms. Returns false where `transa` or
/// `diag` names no case. For real data `transa` C is the transpose, as in the products.
template <class T>
bool case_of(const trsm_call<T>& call, solve_case& to, operation& op);

template <class R>
void trsm(const trsm_call<R>& call);
template <class R>
void trsm(const trsm_call<complex<R>>& call);

}  // namespace qel::blas::compact
