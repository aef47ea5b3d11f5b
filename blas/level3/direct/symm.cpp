#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/direct/columns.h"
#include "blas/level3/direct/direct.h"

namespace qel::blas {
namespace {

template <class T>
bool is_hermitian(const symmetric_problem<T>& p) {
  return is_complex<T> && p.kind == symmetry::hermitian;
}

/// c := beta c + d factor + alpha sum, for the diagonal element d.
template <class T>
QEL_INLINE void start_element(const symmetric_problem<T>& p, T d, T factor, T sum, T& c) {
  const T rest = mul(p.alpha, sum);
  if (!is_hermitian(p))
    c = (p.beta == T{} ? mul(d, factor) : add_product(p.beta, c, mul(d, factor))) + rest;
  else if (p.beta == T{})
    c = fma_parts(real_part(d), factor, rest);
  else
    c = fma_parts(real_part(d), factor, mul(p.beta, c)) + rest;
}

/// The dot product of b with the stored part of column i, which is row i of the other triangle.
template <class T>
QEL_INLINE T mirrored_sum(const symmetric_problem<T>& p, index i, const T* b) {
  constexpr range orders_summed_in_turn{3, 6};
  const range rows = off_diagonal_rows(p.uplo, i, p.m);
  const gemm_operand<T> mirrored = as_column(p.a.column(i), is_hermitian(p));
  if (!orders_summed_in_turn.contains(p.m)) return dot_columns(rows, as_column(b), mirrored);
  T sum{};
  for (index k = rows.begin; k < rows.end; ++k) sum = add_product(b[k], mirrored(k, 0), sum);
  return sum;
}

/// c += the strict triangle times alpha b. A vector of c stays in its register throughout: a load
/// right after a masked store would stall.
template <class T>
QEL_INLINE void add_stored_part(const symmetric_problem<T>& p, const T* b, T* c) {
  const bool upper = p.uplo == triangle::upper;
  for_each_span(p.m, simd::vec<T>::lanes, [&](range rows) QEL_LAMBDA {
    const auto lanes = simd::first<T>(rows.size());
    auto sum = simd::load(c + rows.begin, lanes);
    const range columns = upper ? range{rows.begin + 1, p.m} : range{0, rows.end - 1};
    for_each_index(columns.size(), from_apex(p.uplo), [&](index step) QEL_LAMBDA {
      const index i = columns.begin + step, diagonal = i - rows.begin;
      const auto stored =
          lanes & (upper ? simd::up_to<T>(diagonal) : !simd::up_to<T>(diagonal + 1));
      const auto a = simd::load(&p.a(rows.begin, i), stored);
      sum = select(stored, add_product(a, simd::broadcast(mul(p.alpha, b[i])), sum), sum);
    });
    simd::store(c + rows.begin, sum, lanes);
  });
}

template <class T>
void multiply_left(const symmetric_problem<T> p) {
  for (index j = 0; j < p.n; ++j) {
    const T* b = p.b.column(j);
    for (index i = 0; i < p.m; ++i)
      start_element(p, p.a(i, i), mul(p.alpha, b[i]), mirrored_sum(p, i, b), p.c(i, j));
  }
  for (index j = 0; j < p.n; ++j) add_stored_part(p, p.b.column(j), p.c.column(j));
}

template <class T>
void multiply_right(const symmetric_problem<T> p) {
  const auto beta = simd::broadcast(p.beta);
  for (index j = 0; j < p.n; ++j) {
    T* c = p.c.column(j);
    const auto factor =
        simd::broadcast(is_hermitian(p) ? real_part(p.a(j, j)) * p.alpha : mul(p.alpha, p.a(j, j)));
    sweep<T, 2>(0, p.m, [&](index i, auto lanes) QEL_LAMBDA {
      const auto term = mul(factor, simd::load(&p.b(i, j), lanes));
      simd::store(c + i, p.beta == T{} ? term : add_product(beta, simd::load(c + i, lanes), term),
                  lanes);
    });
    for (index k = 0; k < p.n; ++k) {
      if (k == j) continue;
      const bool stored = off_diagonal_rows(p.uplo, j, p.n).contains(k);
      const T element = stored ? p.a(k, j) : is_hermitian(p) ? conj(p.a(j, k)) : p.a(j, k);
      add_multiple({0, p.m}, p.b.column(k), mul(p.alpha, element), c);
    }
  }
}

}  // namespace

template <class T>
void symm_direct(const symmetric_problem<T>& p) {
  if (p.m < 1 || p.n < 1) return;
  if (p.alpha == T{}) return apply_beta(p.m, p.n, p.beta, p.c);
  p.on == side::left ? multiply_left(p) : multiply_right(p);
}

QEL_ALL_INSTANCES(symm_direct);

}  // namespace qel::blas
