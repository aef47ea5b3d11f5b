// Transforms of real points, R or `vec<R>`, in the pair scheme: lengths 1 to 16 and 32. The
// conjugate half of a spectrum is never formed.
#pragma once

#include "prim/kernels/pair_scheme.h"

namespace qel::prim::kernels {

/// X[0] to X[N/2] of a real sequence. The imaginary parts of X[0] and, for an even N, of X[N/2]
/// come out as zeros and are ignored going in.
template <class V, int N>
struct half_spectrum {
  points<complex<V>, N / 2 + 1> bins;

  /// For any 0 <= k < N.
  QEL_INLINE complex<V> operator[](int k) const {
    if (2 * k % N == 0) return {bins[k].re, V{}};
    return 2 * k < N ? bins[k] : conj(bins[N - k]);
  }
  QEL_INLINE void set(int k, complex<V> z) { bins[min(k, N - k)] = 2 * k <= N ? z : conj(z); }

  // As the `outputs` of a network.
  QEL_INLINE void lone(int k, V value) { bins[k] = {value, V{}}; }
  QEL_INLINE void pair(int k, V cos, V sin) { bins[k] = {cos, -sin}; }
};

template <int N, class V, class Entry = unscaled>
QEL_INLINE half_spectrum<V, N> real_forward(const points<V, N>& x, Entry entry = {}) {
  half_spectrum<V, N> y;
  if constexpr (pair_scheme::is_one_piece(N)) {
    pair_scheme::in_one_piece<N>(x, y, entry);
  } else {
    using stages = pair_scheme::stages_of<N>;
    constexpr int first = stages::first, second = stages::second;
    points<V, second> totals;
    points<points<complex<V>, second>, first / 2 + 1> columns;
    QEL_UNROLL for (int group = 0; group < second; ++group) {
      points<V, first> members;
      QEL_UNROLL for (int j = 0; j < first; ++j) members[j] = x[stages::input(group, j)];
      const auto z = real_forward<first>(members, entry);
      totals[group] = z[0].re;
      QEL_UNROLL for (int k = 1; k <= first / 2; ++k) columns[k][group] =
          rotate<N, direction::forward>(z[k], stages::twiddle(group, k));
    }
    const auto of_totals = real_forward<second>(totals);
    QEL_UNROLL for (int k = 0; k <= second / 2; ++k) y.set(stages::output(0, k), of_totals[k]);
    QEL_UNROLL for (int column = 1; column <= first / 2; ++column) {
      const auto z = pair_scheme::transformed<second, direction::forward>(columns[column]);
      QEL_UNROLL for (int k = 0; k < second; ++k) {
        const bool repeats_a_conjugate = 2 * column == first && 2 * k >= second;
        if (!repeats_a_conjugate) y.set(stages::output(column, k), z[k]);
      }
    }
  }
  return y;
}

/// Written as the real part of complex butterflies: the compiler drops what only the imaginary
/// parts need.
template <int N, class V, class Entry = unscaled>
QEL_INLINE points<V, N> real_backward(const half_spectrum<V, N>& x, Entry entry = {}) {
  points<V, N> y;
  if constexpr (pair_scheme::is_one_piece(N) && N != 8 && N != 16) {
    const auto z = pair_scheme::transformed<N, direction::backward>(fetch<N>(x), entry);
    QEL_UNROLL for (int k = 0; k < N; ++k) y[k] = z[k].re;
  } else {
    using stages = pair_scheme::stages_of<N>;
    points<half_spectrum<V, stages::second>, stages::first> columns;
    QEL_UNROLL for (int group = 0; group <= stages::second / 2; ++group) {
      const auto z = pair_scheme::first_stage<stages, direction::backward>(x, group, entry);
      QEL_UNROLL for (int k = 0; k < stages::first; ++k) columns[k].bins[group] = z[k];
    }
    QEL_UNROLL for (int column = 0; column < stages::first; ++column) {
      const auto z = real_backward(columns[column]);
      QEL_UNROLL for (int k = 0; k < stages::second; ++k) y[stages::output(column, k)] = z[k];
    }
  }
  return y;
}

}  // namespace qel::prim::kernels
