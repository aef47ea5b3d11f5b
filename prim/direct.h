// Transforms of a short odd length n as sums over the rows of its matrix, vectorised across the
// outputs. They serve the prime lengths, and the first passes of the radices that have no
// butterfly. All but `matrix_product` pair x[k] with x[n - k], and may work in place.
#pragma once

#include "prim/access.h"
#include "prim/butterflies.h"
#include "prim/roots.h"
#include "support/range.h"
#include "support/view.h"

namespace qel::prim {

/// The longest unfactored lengths that are summed directly.
inline constexpr int max_direct = 75, max_real_direct = 100;

/// exp(-2 pi i j k / n) at (j, k). A vector may be loaded from any element.
template <class R>
struct dft_matrix {
  index n = 0;
  const complex<R>* data = nullptr;

  index pitch() const { return round_up(n, lanes<R>); }
  const complex<R>* row(index j) const { return data + j * pitch(); }

  /// The order of the roots is a multiple of `length`. False if memory is refused.
  [[nodiscard]] bool build(index length, const unit_roots& roots, block<complex<R>>& home) {
    n = length;
    if (!reserve(home, n * pitch() + lanes<R>)) return false;
    data = home.data();
    const index step = roots.size() / n;
    for (index i = 0; i < n * pitch() + lanes<R>; ++i)
      home[i] = roots.at<R>(i / pitch() * (i % pitch()) % n * step);
    return true;
  }
};

/// For each vector of columns j: `sums = add(sums, k, entries of row k)` over rising k, from
/// `start`; and then `finish(j, live, sums)`.
template <class R, class Sums, class Add, class Finish>
QEL_INLINE void sum_rows(dft_matrix<R> matrix, range rows, range columns, Sums start, Add add,
                         Finish finish) {
  index j = columns.begin;
  const auto take = [&]<int Width>() QEL_LAMBDA {
    for (; j + (Width - 1) * lanes<R> < columns.end; j += Width * lanes<R>) {
      std::array<Sums, Width> sums;
      QEL_UNROLL for (int v = 0; v < Width; ++v) sums[v] = start;
      for (index k = rows.begin; k < rows.end; ++k) {
        QEL_UNROLL for (int v = 0; v < Width; ++v) {
          sums[v] = add(sums[v], k, simd::load(matrix.row(k) + j + v * lanes<R>));
        }
      }
      QEL_UNROLL for (int v = 0; v < Width; ++v) {
        const index first = j + v * lanes<R>;
        finish(first, min<index>(lanes<R>, columns.end - first), sums[v]);
      }
    }
  };
  take.template operator()<4>();
  take.template operator()<1>();
}

template <class R>
using two_sums = std::array<interleaved<R>, 2>;

/// The full product, which uses no symmetry: the matrix times Re x and times Im x, then combined.
template <direction Way, class R>
void matrix_product(dft_matrix<R> matrix, strided<const complex<R>> x, complex<R>* dst) {
  using V = interleaved<R>;
  const auto add = [=](two_sums<R> sums, index k, V entries) QEL_LAMBDA {
    return two_sums<R>{fma(entries, V(x[k].re), sums[0]), fma(entries, V(x[k].im), sums[1])};
  };
  const auto finish = [=](index j, index live, two_sums<R> sums) QEL_LAMBDA {
    constexpr bool backward = Way == direction::backward;
    store_values(dst + j, conj_if<backward>(sums[0]) + times_i(conj_if<backward>(sums[1])), live);
  };
  sum_rows(matrix, {0, matrix.n}, {0, matrix.n}, two_sums<R>{}, add, finish);
}

template <direction Way, class R, class Src, class Dst>
void direct_dft(dft_matrix<R> matrix, Src src, index stride, Dst dst) {
  using V = interleaved<R>;
  const index n = matrix.n;
  const range pairs{1, n / 2 + 1};
  const complex<R> first = value_at(src, 0);
  complex<R> total = first, sum[max_direct / 2 + 1], difference[max_direct / 2 + 1];
  for (index k = 1; k < pairs.end; ++k) {
    const complex<R> a = value_at(src, k * stride), b = value_at(src, (n - k) * stride);
    total += sum[k] = a + b;
    difference[k] = a - b;
  }
  set_value(dst, 0, total);

  const auto add = [&](two_sums<R> sums, index k, V entries) QEL_LAMBDA {
    return two_sums<R>{fma(dup_re(entries), simd::broadcast(sum[k]), sums[0]),
                       fma(dup_im(entries), simd::broadcast(difference[k]), sums[1])};
  };
  const auto finish = [=](index j, index live, two_sums<R> sums) QEL_LAMBDA {
    const auto [near, far] = mirror_outputs<Way>(sums[0], sums[1]);
    store_values(advanced(dst, j), near, live);
    store_descending(dst, n - j, far, live);
  };
  sum_rows(matrix, pairs, pairs, two_sums<R>{simd::broadcast(first), V{}}, add, finish);
}

/// out[j - 1] = (first + sum cos(jk) pair(k).re, -sum sin(jk) pair(k).im), for j and k from 1 to
/// n / 2. Returns first + sum pair(k).re. Both real transforms come down to this.
template <class R, class Pair>
QEL_INLINE R sum_real_pairs(dft_matrix<R> matrix, R first, Pair pair, complex<R>* out) {
  using V = interleaved<R>;
  const range pairs{1, matrix.n / 2 + 1};
  complex<R> weights[max_real_direct / 2 + 1];
  R total = first;
  for (index k = 1; k < pairs.end; ++k) total += (weights[k] = pair(k)).re;
  const auto add = [&](V sums, index k, V entries)
                       QEL_LAMBDA { return fma(entries, simd::broadcast(weights[k]), sums); };
  const auto finish = [=](index j, index live, V sums)
                          QEL_LAMBDA { store_values(out + j - 1, sums, live); };
  sum_rows(matrix, pairs, pairs, simd::broadcast(complex<R>{first, 0}), add, finish);
  return total;
}

/// To Perm order.
template <class R>
void direct_real_fwd(dft_matrix<R> matrix, strided<const R> x, R* dst) {
  const auto pair = [=, n = matrix.n](index k) {
    return complex<R>{x[k] + x[n - k], x[k] - x[n - k]};
  };
  dst[0] = sum_real_pairs(matrix, x[0], pair, as_complex(dst + 1));
}

template <class R>
void direct_real_bwd(dft_matrix<R> matrix, const R* src, strided<R> x) {
  const auto doubled = [=](index k) { return R(2) * as_complex(src + 1)[k - 1]; };
  complex<R> sums[max_real_direct / 2];
  x[0] = sum_real_pairs(matrix, src[0], doubled, sums);
  for (index j = 1; 2 * j < matrix.n; ++j) {
    x[j] = sums[j - 1].re + sums[j - 1].im;
    x[matrix.n - j] = sums[j - 1].re - sums[j - 1].im;
  }
}

}  // namespace qel::prim
