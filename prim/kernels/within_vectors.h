// One transform of 4 to 128 points, a power of two, that lie side by side in vectors.
//
// The points are a row-major matrix. Its columns are transformed all at once, across the vectors;
// it is transposed and twiddled; and its new columns are transformed, which leaves natural order.
#pragma once

#include "prim/kernels/pair_scheme.h"
#include "simd/transpose.h"

namespace qel::prim::kernels {

template <class R>
inline constexpr int lanes_of = interleaved<R>::lanes;

/// N consecutive points.
template <class R, int N>
using packed = points<interleaved<R>, (N + lanes_of<R> - 1) / lanes_of<R>>;

namespace within_vectors {

/// The twiddles exp(-2 pi i Exponent(p) / N) of the positions p < Count, a vector for each factor
/// of their products: (cos, cos) and (sin, -sin).
template <class R, int N, int Count, int Exponent(int)>
struct twiddles {
  alignas(simd::vector_bytes) complex<R> cos[Count], sin[Count];

  consteval twiddles() {
    for (int p = 0; p < Count; ++p) {
      const auto root = unit_roots<N>[Exponent(p)];
      cos[p] = {R(root.cos), R(root.cos)}, sin[p] = {R(root.sin), R(-root.sin)};
    }
  }
};

/// Vector number `place` of those positions, times its twiddles or, backward, their conjugates.
template <direction Way, int N, int Count, int Exponent(int), class R>
QEL_INLINE interleaved<R> twiddle(interleaved<R> v, int place) {
  static constexpr twiddles<R, N, Count, Exponent> table;
  const auto along = v * simd::load(table.cos + place * lanes_of<R>);
  const auto sin = simd::load(table.sin + place * lanes_of<R>);
  return Way == direction::forward ? fma(swap_parts(v), sin, along)
                                   : fnma(swap_parts(v), sin, along);
}

template <int Width>
constexpr int row_of(int p) {
  return p / Width;
}
template <int Width>
constexpr int row_times_column(int p) {
  return p / Width * (p % Width);
}

/// Transforms the columns of a matrix whose rows fill a vector, or half of one.
template <int Rows, direction Way, class R, std::size_t Count, class Entry = unscaled>
QEL_INLINE auto transform_columns(const std::array<interleaved<R>, Count>& x, Entry entry = {}) {
  auto y = pair_scheme::transformed<Count, Way>(x, entry);
  if constexpr (Rows != Count) {  // The even and the odd rows are done; a radix-2 step joins them.
    constexpr int width = lanes_of<R> / 2;
    auto halves = y;
    QEL_UNROLL for (int k = 0; k < Rows / 4; ++k) {
      auto even = halves[2 * k], odd = halves[2 * k + 1];
      simd::exchange_blocks<width>(even, odd);
      odd = twiddle<Way, Rows, Rows / 2 * width, row_of<width>>(odd, k);
      y[k] = even + odd, y[k + Rows / 4] = even - odd;
    }
  }
  return y;
}

/// Taking the even positions before the odd ones, log2 `Width` times over, transposes a matrix.
template <int Width, class V, std::size_t Count>
QEL_INLINE std::array<V, Count> transposed(const std::array<V, Count>& x) {
  if constexpr (Width == 1) {
    return x;
  } else {
    std::array<V, Count> y;
    QEL_UNROLL for (std::size_t i = 0; i < Count / 2; ++i) {
      const auto parts = simd::unzip(x[2 * i], x[2 * i + 1]);
      y[i] = parts[0], y[i + Count / 2] = parts[1];
    }
    return transposed<Width / 2>(y);
  }
}

/// A matrix wider than a vector is taken in strips, each one vector wide.
template <int Strips, class V, std::size_t Count>
QEL_INLINE auto strip_of(const std::array<V, Count>& x, int strip) {
  points<V, Count / Strips> rows;
  QEL_UNROLL for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = x[i * Strips + strip];
  return rows;
}

template <int Rows, int Columns, direction Way, class R, std::size_t Count, class Entry>
QEL_INLINE auto as_matrix(const std::array<interleaved<R>, Count>& x, Entry entry) {
  constexpr int n = Rows * Columns, lanes = lanes_of<R>;
  constexpr int first_strips = max(1, Columns / lanes), second_strips = max(1, Rows / lanes);
  packed<R, n> turned, y;
  QEL_UNROLL for (int strip = 0; strip < first_strips; ++strip) {
    const auto z = transposed<Columns / first_strips>(
        transform_columns<Rows, Way>(strip_of<first_strips>(x, strip), entry));
    QEL_UNROLL for (int i = 0; i < int(z.size()); ++i) {
      const int place = strip * z.size() + i;
      const bool in_first_row = (place + 1) * lanes <= Rows;
      turned[place] = in_first_row ? z[i] : twiddle<Way, n, n, row_times_column<Rows>>(z[i], place);
    }
  }
  QEL_UNROLL for (int strip = 0; strip < second_strips; ++strip) {
    const auto z = transform_columns<Columns, Way>(strip_of<second_strips>(turned, strip));
    QEL_UNROLL for (std::size_t i = 0; i < z.size(); ++i) y[i * second_strips + strip] = z[i];
  }
  return y;
}

/// The lanes that are `Distance` apart become their sum and their difference.
template <int Distance, class R>
QEL_INLINE interleaved<R> lane_butterfly(interleaved<R> v) {
  const auto signs = simd::assemble<R>([](int slot) { return R(slot / 2 & Distance ? -1 : 1); });
  return fma(v, simd::as<complex<R>>(signs), shuffle(v, [](int i) { return i ^ Distance; }));
}

constexpr int swap_two_bits(int k) { return (k & 1) << 1 | (k >> 1 & 1); }
constexpr int eighth_turns(int lane) { return lane % 2 * swap_two_bits(lane / 2); }

/// 4 or 8 points in one vector, as a matrix of four rows.
template <int N, direction Way, class R>
QEL_INLINE interleaved<R> in_one_vector(interleaved<R> v) {
  constexpr int columns = N / 4;
  v = lane_butterfly<2 * columns>(v);
  const auto last_row = simd::first<complex<R>>(N) ^ simd::first<complex<R>>(N - columns);
  v = select(last_row, times_i(factor(Way == direction::forward ? -1.0 : 1.0), v), v);
  v = lane_butterfly<columns>(v);
  if constexpr (columns == 2) v = lane_butterfly<1>(twiddle<Way, 8, 8, eighth_turns>(v, 0));
  return shuffle(v, [](int k) { return k < N ? swap_two_bits(k) * columns + k / 4 : k; });
}

}  // namespace within_vectors

template <int N, direction Way, class R, class Entry = unscaled>
QEL_INLINE packed<R, N> transform_packed(const packed<R, N>& x, Entry entry = {}) {
  constexpr int columns = N == 8 ? 2 : N <= 32 ? 4 : 8;
  if constexpr (N <= lanes_of<R>)
    return {within_vectors::in_one_vector<N, Way>(entry.lone(x[0]))};
  else
    return within_vectors::as_matrix<N / columns, columns, Way>(x, entry);
}

/// All lanes of a vector of T, unless N elements do not fill it.
template <class T, int N>
QEL_INLINE auto lanes_for() {
  if constexpr (N < simd::vec<T>::lanes)
    return simd::first<T>(N);
  else
    return simd::whole{};
}

template <int N, class R>
QEL_INLINE packed<R, N> load_packed(const complex<R>* source) {
  packed<R, N> x;
  QEL_UNROLL for (std::size_t i = 0; i < x.size(); ++i) x[i] =
      simd::load(source + i * lanes_of<R>, lanes_for<complex<R>, N>());
  return x;
}

template <int N, class R>
QEL_INLINE void store_packed(complex<R>* destination, const packed<R, N>& y) {
  QEL_UNROLL for (std::size_t i = 0; i < y.size(); ++i)
      simd::store(destination + i * lanes_of<R>, y[i], lanes_for<complex<R>, N>());
}

}  // namespace qel::prim::kernels
