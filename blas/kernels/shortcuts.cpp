#include "blas/kernels/shortcuts.h"

#include "arith/fold.h"
#include "blas/kernels/dots.h"
#include "blas/kernels/instances.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

QEL_INLINE double sum_lanes(simd::vec<double> x) { return fold<4, 1, 2>(x); }

/// The four quarters from left to right, and then neighbours.
QEL_INLINE float sum_lanes(simd::vec<float> x) {
  return fold<1, 2>(x + partner<4>(x) + partner<8>(x) + partner<12>(x));
}

}  // namespace

template <class T>
void gemm_tn_small_n(const gemm_problem<T>& p) {
  const auto finish = [&](index i, index j, simd::vec<T> lanes) {
    p.c(i, j) = fma(p.alpha, sum_lanes(lanes), p.beta == 0 ? T{} : p.beta * p.c(i, j));
  };
  // All columns share one tile, so that A comes from memory once.
  dispatch_range<tn_small_n_min, tn_small_n_max>(
      p.n, [&](auto columns) { dot_rows<dot_order::one_sum, columns>(p, finish); });
}

QEL_REAL_INSTANCES(gemm_tn_small_n);

}  // namespace qel::blas
