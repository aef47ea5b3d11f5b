// Single transforms of interleaved and of split data. The powers of two from 4 on fill vectors with
// their points; the other lengths take one point at a time.
#include "prim/kernels/codelet_table.h"
#include "prim/kernels/tables.h"
#include "prim/kernels/within_vectors.h"

namespace qel::prim::kernels {
namespace {

constexpr bool fills_vectors(int n) { return n >= 4 && std::has_single_bit(unsigned(n)); }

/// Both forms of a codelet are one text: `Scale` is one type or none.
template <int N, class... Scale>
QEL_INLINE auto entry_for(Scale... scale) {
  if constexpr (sizeof...(Scale) == 0)
    return unscaled{};
  else if constexpr (fills_vectors(N))
    return scaled_terms{{factor(scale...)}};
  else
    return scaled_sums{factor(scale...)};
}

template <int N, direction Way, class R, class... Scale>
void interleaved_transform(const complex<R>* source, complex<R>* destination, Scale... scale) {
  const auto entry = entry_for<N>(scale...);
  if constexpr (fills_vectors(N)) {
    store_packed<N>(destination, transform_packed<N, Way, R>(load_packed<N>(source), entry));
  } else {
    // Only one lane counts, but it takes both parts of a point in each operation. All points are
    // read before the first store, and each output is stored once it is ready. Of these lengths
    // only 9 has twiddles.
    points<interleaved<R>, N> x;
    QEL_UNROLL for (int j = 0; j < N; ++j) x[j] = simd::broadcast(source[j]);
    const auto store = [destination](int k, interleaved<R> y) QEL_LAMBDA {
      std::memcpy(destination + k, &y.raw, sizeof *destination);
    };
    pair_scheme::transform<N, Way, single_codelet_order>(x, store, entry);
  }
}

template <int N, direction Way, class R, class... Scale>
void split_transform(const R* source_re, const R* source_im, R* re, R* im, Scale... scale) {
  const auto entry = entry_for<N>(scale...);
  if constexpr (fills_vectors(N)) {
    constexpr int width = simd::vec<R>::lanes, second = N >= width;
    const auto lanes = lanes_for<R, N>();
    packed<R, N> x;
    QEL_UNROLL for (int j = 0; j < N; j += width) {
      const auto halves =
          simd::interleave<R>({simd::load(source_re + j, lanes), simd::load(source_im + j, lanes)});
      QEL_UNROLL for (int half = 0; half <= second; ++half) x[2 * j / width + half] = halves[half];
    }
    const auto y = transform_packed<N, Way, R>(x, entry);
    QEL_UNROLL for (int k = 0; k < N; k += width) {
      const auto parts = simd::split(y[2 * k / width], y[2 * k / width + second]);
      simd::store(re + k, parts.re, lanes);
      simd::store(im + k, parts.im, lanes);
    }
  } else {
    points<complex<R>, N> x;
    QEL_UNROLL for (int j = 0; j < N; ++j) x[j] = {source_re[j], source_im[j]};
    const auto store = [re, im](int k, complex<R> y) QEL_LAMBDA { re[k] = y.re, im[k] = y.im; };
    pair_scheme::transform<N, Way, single_codelet_order>(x, store, entry);
  }
}

template <class R>
struct interleaved_family {
  using entry = complex_codelet<R>;
  static constexpr int longest = is_single<R> ? 128 : 64;
  template <int N, direction Way>
  static constexpr entry member{interleaved_transform<N, Way, R>,
                                interleaved_transform<N, Way, R, R>};
};

template <class R>
struct split_family {
  using entry = split_codelet<R>;
  static constexpr int longest = interleaved_family<R>::longest;
  template <int N, direction Way>
  static constexpr entry member{split_transform<N, Way, R>, split_transform<N, Way, R, R>};
};

}  // namespace

template <class R>
complex_codelet<R> find_complex_codelet(index length, direction way) {
  return find_codelet<interleaved_family<R>>(length, way);
}

template <class R>
split_codelet<R> find_split_codelet(index length, direction way) {
  return find_codelet<split_family<R>>(length, way);
}

template complex_codelet<float> find_complex_codelet<float>(index, direction);
template complex_codelet<double> find_complex_codelet<double>(index, direction);
template split_codelet<float> find_split_codelet<float>(index, direction);
template split_codelet<double> find_split_codelet<double>(index, direction);

}  // namespace qel::prim::kernels
