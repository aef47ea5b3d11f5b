// Calls of a packed-operand handle on the arrays of a product case.
#pragma once

#include "support/range.h"
#include "tests/blas/gemm/product.h"

namespace qel::test {

enum handle_code : std::int32_t { create = 0, pack = 1, compute = 2, reset = 3, release = 4 };

/// op(A) from row `row` on: where a block of rows of a packed A begins, in A's array or, for an A
/// without depth, in another one at `a`.
template <class T>
const T* row_of(const gemm_case<T>& p, index row, const T* a = nullptr) {
  return (a ? a : p.a.stored.data()) + (p.a.plain() ? row : row * p.a.ld);
}

/// The thirteen arguments of a product, which each call may change.
template <class T>
struct handle_call {
  const gemm_case<T>& p;
  char transa = p.letters[0], transb = p.letters[1];
  index m = p.m, n = p.n, k = p.k, lda = p.a.ld;
  T alpha = p.alpha;
  const T* a = p.a.stored.data();
  index row = 0;  ///< Of C, where a block of rows begins.

  /// The entry of the single handle.
  std::int32_t operator()(std::int32_t code, gemm_pack_handle** handle, T* c) const {
    return by_type<T>(qel_blas_avx512_kor_xsgemm_internal, qel_blas_avx512_kor_xdgemm_internal,
                      qel_blas_avx512_kor_xcgemm_internal, qel_blas_avx512_kor_xzgemm_internal)(
        &transa, &transb, &m, &n, &k, &alpha, a, &lda, p.b.stored.data(), &p.b.ld, &p.beta, c + row,
        &p.c.ld, &code, handle);
  }

  /// The entry of the team form, for one member.
  std::int32_t operator()(std::int32_t code, gemm_team_block** handle, T* c, index slot,
                          index blocks, index panel, index panels, index member, index size,
                          gemm_team* team) const {
    return by_type<T>(
        qel_blas_avx512_kor_xsgemm_internal_team, qel_blas_avx512_kor_xdgemm_internal_team,
        qel_blas_avx512_kor_xcgemm_internal_team, qel_blas_avx512_kor_xzgemm_internal_team)(
        &transa, &transb, &m, &n, &k, &alpha, a, &lda, p.b.stored.data(), &p.b.ld, &p.beta, c + row,
        &p.c.ld, &code, handle, &slot, &blocks, &panel, &panels, &member, &size, team);
  }
};

}  // namespace qel::test

namespace qel::test {

/// The tile height of the handle's packed panels.
template <class T>
inline constexpr index panel_rows = simd::vec<T>::lanes;

/// C of `p` with rows `rows` replaced by those of alpha op(A) op(B) + beta C, for integers.
template <class T>
guarded_array<T> exact_rows(const gemm_case<T>& p, T alpha, range rows) {
  return p.model([&](index i, index j) {
    if (i < rows.begin || i >= rows.end) return p.c(i, j);
    T sum{};
    for (index l = 0; l < p.k; ++l) sum += unfused_product(p.a(i, l), p.b(l, j));
    return unfused_product(alpha, sum) + (p.beta == T{} ? T{} : unfused_product(p.beta, p.c(i, j)));
  });
}

/// What the plain product makes of a call.
template <class T>
guarded_array<T> plain_result(const handle_call<T>& call) {
  guarded_array<T> c = call.p.c.stored;
  by_type<T>(qel_blas_avx512_kor_xsgemm, qel_blas_avx512_kor_xdgemm, qel_blas_avx512_kor_xcgemm,
             qel_blas_avx512_kor_xzgemm)(
      &call.transa, &call.transb, &call.m, &call.n, &call.k, &call.alpha, call.a, &call.lda,
      call.p.b.stored.data(), &call.p.b.ld, &call.p.beta, c.data() + call.row, &call.p.c.ld);
  return c;
}

}  // namespace qel::test
