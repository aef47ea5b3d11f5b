// SYRK of order 4. Each of the ten sums has a scalar, which takes the first depth step, and a
// vector, whose lanes take the following ones in turn.
#include "blas/kernels/instances.h"
#include "blas/kernels/pack.h"
#include "blas/level3/direct/direct.h"
#include "blas/level3/level3.h"
#include "simd/transpose.h"
#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

constexpr int order = 4;

template <class V>
using four_rows = std::array<V, order>;

/// Calls `visit(i, j)` for i <= j.
template <class Visit>
QEL_INLINE void for_each_pair(Visit visit) {
  QEL_UNROLL for (int j = 0; j < order; ++j) {
    QEL_UNROLL for (int i = 0; i <= j; ++i) visit(i, j);
  }
}

/// A vector of each row of A, from depth step l on.
template <class T, class Mask>
QEL_INLINE four_rows<simd::vec<T>> load_rows(gemm_operand<T> a, index l, Mask lanes) {
  four_rows<simd::vec<T>> rows{};
  if (a.transposed() || !std::is_same_v<Mask, simd::whole>) {
    QEL_UNROLL for (int i = 0; i < order; ++i) rows[i] = flipped(a).load(l, i, lanes);
    return rows;
  }
  // Every four columns go side by side into a square, and all the squares are transposed at once.
  QEL_UNROLL for (int step = 0; step < simd::vec<T>::lanes; ++step) {
    const int square = step / order * order;
    const auto place = simd::first<T>(square + order) & !simd::first<T>(square);
    rows[step % order] |= simd::load(a.data + (l + step) * a.ld - square, place);
  }
  simd::transpose(rows);
  return rows;
}

}  // namespace

template <class T>
void syrk_4k(const update_problem<T>& p) {
  using V = simd::vec<T>;
  if (!p.has_product()) return scale_triangle(p);

  // The steps after the last whole vector go to the scalars for doubles that are not transposed.
  const index vector_end =
      is_single<T> || p.a.transposed() ? p.k : 1 + round_down(p.k - 1, V::lanes);
  four_rows<four_rows<V>> lanes_of{};
  sweep<T>(1, vector_end, [&](index l, auto lanes) QEL_LAMBDA {
    const four_rows<V> x = load_rows(p.a, l, lanes);
    for_each_pair([&](int i, int j) QEL_LAMBDA {
      lanes_of[i][j] = simd::fma_where(lanes, x[i], x[j], lanes_of[i][j]);
    });
  });

  for_each_pair([&](int i, int j) QEL_LAMBDA {
    T sum = p.a(i, 0) * p.a(j, 0);
    for (index l = vector_end; l < p.k; ++l) sum = fma(p.a(i, l), p.a(j, l), sum);
    if (p.k > 1) sum += fold_row(lanes_of[i][j]);
    T& c = p.uplo == triangle::upper ? p.c(i, j) : p.c(j, i);
    if (p.beta == 0)
      c = p.alpha * sum;
    else
      c = p.beta == 1 ? fma(p.alpha, sum, c) : fma(p.beta, c, p.alpha * sum);
  });
}

QEL_REAL_INSTANCES(syrk_4k);

}  // namespace qel::blas
