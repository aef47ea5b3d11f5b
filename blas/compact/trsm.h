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

/// The operands of a solve on one pack, column-major: A(i, j), conjugated where asked, and B(i, j)
/// as groups of P lanes, and the store of X(i, j) in place of B(i, j).
template <class T, class Mask>
struct solve_operands {
  using R = real_t<T>;
  using V = simd::vec<R>;
  using G = group_t<T>;
  static constexpr bool whole = std::is_same_v<Mask, simd::whole>;
  const R* a;
  index lda;
  R* b;
  index ldb, p;
  Mask m;
  bool conjugate;

  QEL_INLINE G A(index i, index j) const {
    const G z = load_group<T>(a + (i + j * lda) * group_reals<T>(p), p, m);
    if constexpr (is_complex<T>)
      return conj_if(conjugate, z);
    else
      return z;
  }
  QEL_INLINE G B(index i, index j) const { return load_group<T>(at(i, j), p, m); }
  QEL_INLINE void set(index i, index j, G x) const { store_group<T>(at(i, j), p, x, m); }

 private:
  QEL_INLINE R* at(index i, index j) const { return b + (i + j * ldb) * group_reals<T>(p); }
};

template <class R>
void trsm(const trsm_call<R>& call);
template <class R>
void trsm(const trsm_call<complex<R>>& call);

}  // namespace qel::blas::compact
