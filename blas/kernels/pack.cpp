#include "blas/kernels/pack.h"

#include "blas/kernels/instances.h"
#include "simd/transpose.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

/// x -> alpha x or alpha conj(x). The signs go into the two factors once, before the loops.
template <class T>
class scaler {
 public:
  using V = simd::vec<T>;

  scaler(T alpha, bool conjugate) : straight_(real_part(alpha)), crossed_(imag_part(alpha)) {
    if constexpr (is_complex<T>) {
      if (conjugate)
        straight_ = conj(straight_);
      else
        crossed_ = negate_re(crossed_);
    }
  }

  QEL_INLINE V operator()(V x) const {
    if constexpr (is_complex<T>)
      return x * straight_ + swap_parts(x) * crossed_;
    else
      return x * straight_;
  }

 private:
  V straight_, crossed_;
};

template <class T>
void copy_straight(index width, index depth, scaler<T> scale, matrix_view<const T> x,
                   matrix_view<T> to) {
  // The next micro-panels lie further down these columns, in steps too short for the hardware to
  // follow.
  const index ahead = 2 * width * index{sizeof(T)};
  for (index p = 0; p < depth; ++p) {
    sweep<T>(0, width, [&](index t, auto lanes) QEL_LAMBDA {
      simd::prefetch<simd::cache::l2>(&x(t, p), ahead);
      simd::store(&to(t, p), scale(simd::load(&x(t, p), lanes)), lanes);
    });
  }
}

/// At most one vector's worth of the columns of x becomes rows, a square at a time.
template <class T>
void copy_transposed(index width, index depth, scaler<T> scale, matrix_view<const T> x,
                     matrix_view<T> to) {
  constexpr index side = simd::vec<T>::lanes;
  const auto rows = simd::first<T>(width);
  sweep<T>(0, depth, [&](index p, auto steps) QEL_LAMBDA {
    constexpr bool full = std::is_same_v<decltype(steps), simd::whole>;
    simd::square<T> square;
    const T* from = &x(p, 0);
    QEL_UNROLL for (int t = 0; t < side; ++t) {
      simd::prefetch<simd::cache::l2>(from, side * x.ld * index{sizeof(T)});
      square[t] = scale(simd::load(from, steps));
      if (t + 1 < width) from += x.ld;
    }
    simd::transpose(square);
    QEL_UNROLL for (int q = 0; q < side; ++q) {
      if (full || p + q < depth) simd::store(to.column(p + q), square[q], rows);
    }
  });
}

}  // namespace

template <class T>
void copy_scaled(index width, index depth, T alpha, gemm_operand<T> x, matrix_view<T> to) {
  const scaler<T> scale(alpha, x.conjugated());
  if (!x.transposed()) return copy_straight<T>(width, depth, scale, {x.data, x.ld}, to);
  for_each_span(width, simd::vec<T>::lanes, [&](range r) {
    copy_transposed<T>(r.size(), depth, scale, {x.address(r.begin, 0), x.ld}, to.from(r.begin, 0));
  });
}

QEL_ALL_INSTANCES(copy_scaled);

}  // namespace qel::blas
