/*
 * Computes roots of unity in double precision and multiplies matrix rows by twiddles, each the
 * product of two table entries. Exponents stay integers until the sine and cosine are taken. The
 * table has to be built before rows are multiplied, which only reads it.
 */
#include "dft/plans/twiddles.h"

#include <numbers>

#include "qel/core/dft.h"
#include "support/sweep.h"

namespace qel::dft::plans {

cdouble root_of_unity(index k, index n) {
  // In units of 1 / 8n of a turn, three reflections bring the angle into the first octant.
  index angle = 8 * k;
  const auto reflect = [&](index mirror) {
    const bool beyond = angle > mirror;
    if (beyond) angle = 2 * mirror - angle;
    return beyond;
  };
  // The reflections are undone in reverse, the swap before the signs. For k = 3 and n = 4 the
  // angle goes from 24 to 8 to 0, lower and steep, which gives i.
  const bool lower = reflect(4 * n), left = reflect(2 * n), steep = reflect(n);
  double sine, cosine;
  qel_serv_libm_sincos(std::numbers::pi * double(angle) / double(4 * n), &sine, &cosine);
  if (steep) std::swap(sine, cosine);
  return {left ? -cosine : cosine, lower ? sine : -sine};
}

// The 128-bit square cannot overflow, and it makes a negative k valid.
cdouble chirp_root(index k, index n) { return root_of_unity(index(__int128{k} * k % n), n); }

template <class R>
dft_status matrix_twiddles<R>::build(const dft_descriptor& d, index n, index rows, index columns) {
  rows_ = rows;
  columns_ = columns;
  // The margins leave room for k - r below zero and k + r past the columns: with 8 rows and 8
  // columns, m runs from -8 to 15.
  return tabulate(d, chirp_, 2 * rows + columns,
                  [=](index i) { return chirp_root(i - rows, 4 * n); });
}

template <class R>
void matrix_twiddles<R>::apply(direction way, index row, const complex<R>* in,
                               complex<R>* out) const {
  // Negating the shift swaps the two pointers, which conjugates the product.
  const index shift = way == direction::forward ? row : -row;
  const complex<R>*plain = &chirp_[rows_ + shift], *conjugated = &chirp_[rows_ - shift];
  // in (plain conj(conjugated)) on the masked rest in double precision, (in plain) conj(conjugated)
  // everywhere else: the two round differently.
  sweep<complex<R>>(0, columns_, [=](index k, auto lanes) QEL_LAMBDA {
    const auto x = simd::load(in + k, lanes), p = simd::load(plain + k, lanes),
               q = conj(simd::load(conjugated + k, lanes));
    constexpr bool rest = !std::is_same_v<decltype(lanes), simd::whole>;
    if constexpr (rest && !is_single<R>)
      simd::store(out + k, mul(x, mul(p, q)), lanes);
    else
      simd::store(out + k, mul(mul(x, p), q), lanes);
  });
}

template class matrix_twiddles<float>;
template class matrix_twiddles<double>;

}  // namespace qel::dft::plans
