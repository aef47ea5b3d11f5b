#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/direct/columns.h"
#include "blas/level3/direct/direct.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

template <class T>
bool is_hermitian(const symmetric_problem<T>& p) {
  return is_complex<T> && p.kind == symmetry::hermitian;
}

/// c := beta c + d factor + alpha sum, for the diagonal element d.
template <class T>
QEL_INLINE void finish_element(const symmetric_problem<T>& p, T d, T factor, T sum, T& c) {
  const T rest = mul(p.alpha, sum);
  if (!is_hermitian(p))
    c = (p.beta == T{} ? mul(d, factor) : add_product(p.beta, c, mul(d, factor))) + rest;
  else if (p.beta == T{})
    c = fma_parts(real_part(d), factor, rest);
  else
    c = fma_parts(real_part(d), factor, mul(p.beta, c)) + rest;
}

/// Each stored column of A serves twice: it is added to the finished rows of C, and as a mirrored
/// row it gives a dot product. With a constant m these loops are unrolled, and scalar.
template <class T, class Order>
void multiply_left(const symmetric_problem<T> p, Order m) {
  for (index j = 0; j < p.n; ++j) {
    const T* b = p.b.column(j);
    T* c = p.c.column(j);
    for_each_index(m, from_apex(p.uplo), [&](index i) QEL_LAMBDA {
      const range rows = off_diagonal_rows(p.uplo, i, m);
      const T *a = p.a.column(i), factor = mul(p.alpha, b[i]);
      const gemm_operand<T> mirrored = as_column(a, is_hermitian(p));
      T sum{};
      if constexpr (std::is_same_v<Order, index>) {
        add_multiple(rows, a, factor, c);
        sum = dot_columns(rows, as_column(b), mirrored);
      } else {
        QEL_UNROLL for (int k = 0; k < Order::value; ++k) {
          if (!rows.contains(k)) continue;
          c[k] = add_product(a[k], factor, c[k]);
          sum = add_product(b[k], mirrored(k, 0), sum);
        }
      }
      finish_element(p, a[i], factor, sum, c[i]);
    });
  }
}

template <class T>
void multiply_right(const symmetric_problem<T> p) {
  const auto beta = simd::broadcast(p.beta);
  for (index j = 0; j < p.n; ++j) {
    T* c = p.c.column(j);
    const auto factor = simd::broadcast(is_hermitian(p) ? real_part(p.a(j, j)) * p.alpha
                                                        : mul(p.alpha, p.a(j, j)));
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
  if (p.on == side::right) return multiply_right(p);
  if (!dispatch_range<3, 5>(p.m, [&](auto m) { multiply_left(p, m); })) multiply_left(p, p.m);
}

QEL_ALL_INSTANCES(symm_direct);

}  // namespace qel::blas
