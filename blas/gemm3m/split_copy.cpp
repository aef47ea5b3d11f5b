#include "arith/complex.h"
#include "blas/gemm3m/gemm3m.h"
#include "simd/gather.h"
#include "simd/transpose.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

/// The first `count` of the lanes of two complex vectors, from elements `step` apart.
template <class R>
QEL_INLINE complex<simd::vec<R>> load_split(const complex<R>* p, index step, index count) {
  using C = complex<R>;
  constexpr index half = simd::vec<C>::lanes;
  const auto low = simd::up_to<C>(count), high = simd::up_to<C>(count - half);
  if (step == 1) return simd::split(simd::load(p, low), simd::load(p + half, high));
  return simd::split(simd::load_strided(p, step, low),
                     simd::load_strided(p + half * step, step, high));
}

}  // namespace

template <class R, operation Stored>
void split_copy(index rows, index cols, const complex<R>* x, index ldx, index row_offset,
                index col_offset, split_block<R> to) {
  if (rows < 1 || cols < 1) return;
  constexpr bool transposed = Stored != operation::plain;
  const index row_step = transposed ? ldx : 1, col_step = transposed ? 1 : ldx;
  const complex<R>* origin = x + row_offset * row_step + col_offset * col_step;
  for (index l = 0; l < cols; ++l) {
    const complex<R>* column = origin + l * col_step;
    const index out = l * rows;
    sweep<R>(0, rows, [&](index i, auto lanes) QEL_LAMBDA {
      index count = simd::vec<R>::lanes;
      if constexpr (!std::is_same_v<decltype(lanes), simd::whole>) count = rows - i;
      complex<simd::vec<R>> z = load_split(column + i * row_step, row_step, count);
      if constexpr (Stored == operation::conjugate_transpose) z.im = -z.im;
      simd::store(to.re + out + i, z.re, lanes);
      simd::store(to.im + out + i, z.im, lanes);
      simd::store(to.sum + out + i, z.re + z.im, lanes);
    });
  }
}

#define QEL_SPLIT_COPY(R, stored)                                                               \
  template void split_copy<R, operation::stored>(index, index, const complex<R>*, index, index, \
                                                 index, split_block<R>);
QEL_SPLIT_COPY(float, plain)
QEL_SPLIT_COPY(float, transpose)
QEL_SPLIT_COPY(float, conjugate_transpose)
QEL_SPLIT_COPY(double, plain)
QEL_SPLIT_COPY(double, transpose)
QEL_SPLIT_COPY(double, conjugate_transpose)

}  // namespace qel::blas
