// Seeded test data, poison values, and the wide type in which oracles compute.
#pragma once

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "arith/complex.h"
#include "tests/support/guarded_array.h"

namespace qel::test {

/// `x` in both parts.
template <class T>
constexpr T both_parts(real_t<T> x) {
  if constexpr (is_complex<T>)
    return {x, x};
  else
    return x;
}

/// For what must not be read.
template <class T>
inline constexpr T poison = both_parts<T>(std::numeric_limits<real_t<T>>::quiet_NaN());

/// For what must not be written. Unlike a NaN, it also shows an addition.
template <class T>
inline constexpr T sentinel = both_parts<T>(-12345);

template <class T>
inline constexpr real_t<T> epsilon = std::numeric_limits<real_t<T>>::epsilon();

/// (re, im), or re alone for a real type.
template <class T>
constexpr T make(long double re, long double im = 0) {
  if constexpr (is_complex<T>)
    return {real_t<T>(re), real_t<T>(im)};
  else
    return T(re);
}

/// Real or complex, an oracle computes in this one type.
using wide = std::complex<long double>;

template <class T>
wide widen(T x) {
  if constexpr (std::is_same_v<T, wide>)
    return x;
  else
    return {static_cast<long double>(real_part(x)), static_cast<long double>(imag_part(x))};
}

template <class T>
T narrow(wide x) {
  return make<T>(x.real(), x.imag());
}

/// e^(sign 2 pi i k / n), in which the forward transforms turn for sign -1.
inline wide root_of_unity(index k, index n, int sign = -1) {
  return std::polar(1.0L, sign * 2 * std::numbers::pi_v<long double> * k / n);
}

/// The same sequence on every platform (SplitMix64).
class random_source {
 public:
  explicit random_source(std::uint64_t seed = 1) : state_(seed) {}

  std::uint64_t bits() {
    std::uint64_t z = state_ += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }

  /// From `low` to `high`, both included.
  index between(index low, index high) { return low + index(bits() % (high - low + 1)); }

  /// Parts in [-1, 1], with all their digits in use.
  template <class T>
  T uniform() {
    const double re = unit(), im = unit();
    return make<T>(re, im);
  }

  /// Integer parts in [-limit, limit]: their sums of products are exact in any order.
  template <class T>
  T small_integer(int limit = 4) {
    const index re = between(-limit, limit), im = between(-limit, limit);
    return make<T>(re, im);
  }

  template <class T>
  guarded_array<T> uniforms(index size, guard where = guard::after) {
    guarded_array<T> values(size, T{}, where);
    for (T& x : values) x = uniform<T>();
    return values;
  }

  template <class T>
  guarded_array<T> small_integers(index size, int limit = 4) {
    guarded_array<T> values(size);
    for (T& x : values) x = small_integer<T>(limit);
    return values;
  }

 private:
  double unit() { return double(std::int64_t(bits())) * 0x1p-63; }

  std::uint64_t state_;
};

/// Values whose sums depend on their order: ones, -1, half a unit in the last place of 1, and a
/// spread over 40 binades, of both signs. A complex value takes two draws, its real part first.
template <class T = double>
std::vector<T> order_probes(std::mt19937_64& bits, std::size_t count) {
  using R = real_t<T>;
  const auto probe = [&] {
    const auto r = bits();
    switch (r % 6) {
      case 0: return R(1);
      case 1: return R(-1);
      case 2: return std::ldexp(r & 64 ? R(1) : R(-1), -std::numeric_limits<R>::digits);
      default:
        return R(std::ldexp(1 + double(r >> 12) * 0x1p-52, int(r >> 7 & 63) % 41 - 20) *
                 (r & 128 ? -1 : 1));
    }
  };
  std::vector<T> v(count);
  for (T& e : v) {
    if constexpr (is_complex<T>) {
      const R re = probe();
      e = {re, probe()};
    } else {
      e = probe();
    }
  }
  return v;
}

/// The storage that n elements take at a BLAS increment.
constexpr index span_of(index n, index increment) {
  return n <= 0 ? 0 : (n - 1) * (increment < 0 ? -increment : increment) + 1;
}

}  // namespace qel::test
