// The matrices of the sparse benchmarks, and the plain loop that the kernels race against.
#pragma once

#include "bench/support/race.h"

namespace qel::bench {

/// v / u as a plain loop writes it, the complex quotient as v conj(u) / |u|^2 without scaling,
/// which the yardsticks' dominant diagonals do not need: the library's divisions are its own code.
template <class T>
T plain_quotient(T v, T u) {
  if constexpr (is_complex<T>) {
    const real_t<T> norm = u.re * u.re + u.im * u.im;
    return {(v.re * u.re + v.im * u.im) / norm, (v.im * u.re - v.re * u.im) / norm};
  } else {
    return v / u;
  }
}

/// Zero-based, with one row pointer and sorted columns.
template <class T, class I = std::int32_t>
struct csr_matrix {
  array<I> pointers{0}, columns;
  array<T> values;

  I rows() const { return I(pointers.size() - 1); }
  /// What one product must move: the matrix, x and y.
  index bytes() const {
    return columns.size() * (sizeof(T) + sizeof(I)) + rows() * (2 * sizeof(T) + sizeof(I));
  }
  double flops() const { return (is_complex<T> ? 8.0 : 2.0) * columns.size(); }
};

/// A square matrix of random values, whose row i has the columns that `fill(i, columns)` appends.
template <class T, class I, class Fill>
csr_matrix<T, I> build_rows(index rows, Fill fill) {
  csr_matrix<T, I> a;
  for (index i = 0; i < rows; ++i) {
    fill(i, a.columns);
    std::sort(a.columns.begin() + a.pointers.back(), a.columns.end());
    a.pointers.push_back(I(a.columns.size()));
  }
  a.values = uniforms<T>(a.columns.size());
  return a;
}

enum class stencil { five_points, cube, lower_cube };

/// The 5-point stencil on a square, or the 27-point stencil (or its lower triangle) on a cube.
template <class T, class I = std::int32_t>
csr_matrix<T, I> stencil_matrix(stencil kind, index edge) {
  const bool flat = kind == stencil::five_points;
  const index depth = flat ? 1 : edge;
  return build_rows<T, I>(edge * edge * depth, [=](index i, array<I>& columns) {
    for (int point = 0; point < (kind == stencil::lower_cube ? 14 : 27); ++point) {
      const index dx = point % 3 - 1, dy = point / 3 % 3 - 1, dz = point / 9 - 1;
      const index x = i % edge + dx, y = i / edge % edge + dy, z = i / edge / edge + dz;
      const bool inside = 0 <= min(x, min(y, z)) && max(x, y) < edge && z < depth;
      if (inside && !(flat && dx * dy != 0)) columns.push_back(I((z * edge + y) * edge + x));
    }
  });
}

/// Each row has one random column in each of `length` equal stretches.
template <class T, class I = std::int32_t>
csr_matrix<T, I> random_rows(index rows, index length) {
  random_source random;
  return build_rows<T, I>(rows, [&](index, array<I>& columns) {
    for (index k = 0; k < length; ++k)
      columns.push_back(I(k * (rows / length) + random.between(0, rows / length - 1)));
  });
}

/// y := A x.
template <class T, class I>
void plain_csr_product(const csr_matrix<T, I>& a, const T* x, T* y) {
  for (index i = 0; i < a.rows(); ++i) {
    T sum{};
    for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k)
      sum = add_product(a.values[k], x[a.columns[k]], sum);
    y[i] = sum;
  }
}

/// `ours` and `plain` are called with (x, y).
template <class T, class I>
void race_plain_loop(race& race, const csr_matrix<T, I>& a, auto ours, auto plain) {
  const array<T> x = uniforms<T>(a.rows(), 2);
  array<T> y(a.rows()), expected(a.rows());
  ours(x.data(), y.data());
  plain(x.data(), expected.data());
  race.agree(y, expected, 32 * epsilon<T>);
  race.run(
      {.ours = [&] { ours(x.data(), y.data()); },
       .peers = {{"plain loop", [&] { plain(x.data(), y.data()); }}, read_bandwidth(a.bytes())},
       .flops = a.flops()});
}

}  // namespace qel::bench
