// Single transforms of real data, to and from Perm order.
#include "prim/kernels/codelet_table.h"
#include "prim/kernels/real_butterfly.h"
#include "prim/kernels/tables.h"
#include "prim/kernels/within_vectors.h"

namespace qel::prim::kernels {
namespace {

/// Where Re X[k] lies in Perm order. Im X[k] follows it, unless X[k] is real.
constexpr int perm_position(int n, int k) { return k == 0 ? 0 : 2 * k == n ? 1 : 2 * k - n % 2; }

template <int N, direction Way, class R, class Entry>
QEL_INLINE void by_radix(const R* source, R* destination, Entry entry) {
  if constexpr (Way == direction::forward) {
    const auto y = real_forward<N>(fetch<N>(source), entry);
    QEL_UNROLL for (int k = 0; k <= N / 2; ++k) {
      destination[perm_position(N, k)] = y.bins[k].re;
      if (2 * k % N != 0) destination[perm_position(N, k) + 1] = y.bins[k].im;
    }
  } else {
    half_spectrum<R, N> x;
    QEL_UNROLL for (int k = 0; k <= N / 2; ++k) {
      const R* bin = source + perm_position(N, k);
      x.bins[k] = {bin[0], 2 * k % N != 0 ? bin[1] : 0};
    }
    const auto y = real_backward(x, entry);
    QEL_UNROLL for (int j = 0; j < N; ++j) destination[j] = y[j];
  }
}

/// Lane k - 1 holds i exp(-2 pi i k / N), or backward its conjugate, for k <= N / 4.
template <int N, direction Way>
constexpr auto untangling_twiddles = [] {
  std::array<cfloat, lanes_of<float>> twiddles{};
  for (int k = 1; k <= N / 4; ++k) {
    const float cos = k == N / 4 ? 1e-16f : float(unit_roots<N>[k].cos);
    twiddles[k - 1] = {float(unit_roots<N>[k].sin), Way == direction::forward ? cos : -cos};
  }
  return twiddles;
}();

/// Between the spectrum of N reals and that of the same array taken as L = N / 2 complex numbers.
/// With S and D = Z[k] +- conj Z[L - k], bin k is S - w D and bin L - k is conj(S + w D), halved
/// going forward.
template <int N, direction Way>
QEL_INLINE packed<float, N / 2> untangle(const packed<float, N / 2>& z) {
  constexpr int lanes = lanes_of<float>, length = N / 2;
  constexpr factor weight(Way == direction::forward ? 0.5 : 1.0);
  const auto rising = shuffle(z.front(), z.back(), [](int i) { return i + 1; });
  const auto [sum, difference] = plus_minus(rising, conj(reverse(z.back())));
  const auto turned = mul(simd::load(untangling_twiddles<N, Way>.data()), weight * difference);
  const auto low = fms(weight, sum, turned), high = conj(fma(weight, sum, turned));

  const auto ends = fma(z[0], simd::broadcast(cfloat{1, -1}), swap_parts(z[0]));
  packed<float, length> y;
  y.back() = reverse(high);
  const auto rest = shuffle(
      low, high, [](int k) { return k < length / 2 ? max(k - 1, 0) : lanes + length - k - 1; });
  y.front() = select(simd::first<cfloat>(1), ends, rest);
  return y;
}

template <int N, direction Way>
QEL_INLINE void by_half_length(const float* source, float* destination) {
  auto z = load_packed<N / 2>(reinterpret_cast<const cfloat*>(source));
  if constexpr (Way == direction::forward)
    z = untangle<N, Way>(transform_packed<N / 2, Way, float>(z));
  else
    z = transform_packed<N / 2, Way, float>(untangle<N, Way>(z));
  store_packed<N / 2>(reinterpret_cast<cfloat*>(destination), z);
}

template <int N, direction Way, class R>
void unscaled_transform(const R* source, R* destination) {
  if constexpr (is_single<R> && N >= 16)
    by_half_length<N, Way>(source, destination);
  else
    by_radix<N, Way>(source, destination, unscaled{});
}

template <int N, direction Way, class R>
void scaled_transform(const R* source, R* destination, R scale) {
  by_radix<N, Way>(source, destination, scaled_sums{factor(scale)});
}

template <class R>
struct family {
  using entry = real_codelet<R>;
  static constexpr int longest = 32;
  template <int N, direction Way>
  static constexpr entry member{unscaled_transform<N, Way, R>, scaled_transform<N, Way, R>};
};

}  // namespace

template <class R>
real_codelet<R> find_real_codelet(index length, direction way) {
  return find_codelet<family<R>>(length, way);
}

template real_codelet<float> find_real_codelet<float>(index, direction);
template real_codelet<double> find_real_codelet<double>(index, direction);

}  // namespace qel::prim::kernels
