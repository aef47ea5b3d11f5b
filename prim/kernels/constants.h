// The trigonometric constants of the butterflies. They are worked out at compile time with more
// digits than a double has, so that a formula of them is rounded only once.
#pragma once

#include <array>
#include <bit>
#include <numbers>

namespace qel::prim::kernels {

using exact = long double;

inline constexpr exact pi = std::numbers::pi_v<exact>;

template <class Number>
struct cos_sin {
  Number cos, sin;
};

/// For an angle >= 0: Taylor's series about the nearest quarter turn.
consteval cos_sin<exact> cos_sin_of(exact angle) {
  const int quarters = int(angle / (pi / 2) + 0.5L);
  const exact x = angle - quarters * (pi / 2);
  exact cos = 1, sin_over_x = 1;
  for (int n = 24; n > 0; n -= 2) {
    cos = 1 - cos * x * x / (n * (n - 1));
    sin_over_x = 1 - sin_over_x * x * x / (n * (n + 1));
  }
  cos_sin<exact> z{cos, sin_over_x * x};
  for (int turn = 0; turn < quarters; ++turn) z = {0 - z.sin, z.cos};
  return z;
}

/// Of the angle pi p / q.
consteval exact cos_pi(int p, int q) { return cos_sin_of(pi * p / q).cos; }
consteval exact sin_pi(int p, int q) { return cos_sin_of(pi * p / q).sin; }
consteval exact tan_pi(int p, int q) { return sin_pi(p, q) / cos_pi(p, q); }

inline constexpr exact sqrt_half = cos_pi(1, 4), half_sqrt3 = sin_pi(1, 3);

/// The pair scheme's cosine and sine of 2 pi e / n, for 0 <= e < n. Unless 3 divides n, the angle
/// is first rounded to a double, which moves some values by up to five units in the last place.
consteval cos_sin<double> unit_root(int e, int n) {
  if (2 * e > n) {
    const auto mirrored = unit_root(n - e, n);
    return {mirrored.cos, -mirrored.sin};
  }
  if (n % 4 == 0 && 4 * e > n) {
    const auto mirrored = unit_root(n / 2 - e, n);
    return {-mirrored.cos, mirrored.sin};
  }
  if (n % 4 == 0 && 8 * e > n) {
    const auto mirrored = unit_root(n / 4 - e, n);
    return {mirrored.sin, mirrored.cos};
  }
  if (8 * e == n) return {double(sqrt_half), double(sqrt_half)};
  const auto z = cos_sin_of(n % 3 == 0 ? 2 * pi * e / n : 2 * double(pi) * e / n);
  return {double(z.cos), double(z.sin)};
}

template <int N>
consteval auto make_unit_roots() {
  std::array<cos_sin<double>, N> roots{};
  for (int e = 0; e < N; ++e) roots[e] = unit_root(e, N);
  return roots;
}

template <int N>
inline constexpr auto unit_roots = make_unit_roots<N>();

}  // namespace qel::prim::kernels
