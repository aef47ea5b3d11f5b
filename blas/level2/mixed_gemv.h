// The product of a real matrix and a complex vector, in which the two parts never mix.
#pragma once

#include "blas/level2/column_updates.h"
#include "blas/level2/gemv.h"
#include "blas/level2/work_array.h"

namespace qel::blas::level2 {

/// sum + a(i...) x, with each real entry multiplying both parts of its element.
template <class R, class V, class Lanes>
QEL_INLINE V add_real_multiple(const R* a, index i, Lanes lanes, V x, V sum) {
  if constexpr (std::is_same_v<Lanes, one_element>) {
    return {fma(a[i], x.re, sum.re), fma(a[i], x.im, sum.im)};
  } else {
    index count = V::lanes;
    // A mask has one bit for each part, two for each complex element: a rest of 3 elements sets 6
    // bits and loads 3 reals, none beyond the rows asked for.
    if constexpr (!std::is_same_v<Lanes, whole>) count = std::popcount(lanes.bits) / 2;
    const vec<R> entries = simd::load(a + i, simd::first<R>(count));
    // Slots 0 and 1 take entry 0, slots 2 and 3 entry 1, so each real entry faces both parts of
    // its element.
    return fma(simd::as<complex<R>>(shuffle(entries, [](int slot) { return slot / 2; })), x, sum);
  }
}

template <class R, class T>
void add_mixed_plain(const general_matrix<R>& matrix, T alpha, strided<const T> x, strided<T> y) {
  // Four columns share one load and one store of each y_i.
  rising_groups<4, 1>({0, matrix.n}, [&]<int W>(constant<W>, index j) {
    const auto t = generate<W>([&](int k) { return mul(alpha, x[j + k]); });
    const auto group = columns<W>(matrix.a, j);
    const auto step = [=](auto out, index i, auto lanes) QEL_LAMBDA {
      auto sum = read(out, i, lanes);
      QEL_UNROLL for (int k = 0; k < W; ++k) sum =
          add_real_multiple(group[k], i, lanes, spread<decltype(sum)>(t[k]), sum);
      write(out, i, sum, lanes);
    };
    // The kernel writes through y.data, which holds only for a step of 1; otherwise the same step
    // runs row by row on the strided y.
    if (x.contiguous() && y.contiguous())
      sweep<T>(0, matrix.m, [=](index i, auto lanes) QEL_LAMBDA { step(y.data, i, lanes); });
    else
      for (index i = 0; i < matrix.m; ++i) step(y, i, one_element{});
  });
}

/// Row 0 opens a running sum, which in double precision also takes the rows that fill no vector.
template <class R, class T>
void add_mixed_transposed(const general_matrix<R>& matrix, T alpha, strided<const T> x,
                          strided<T> y) {
  // With 4 lanes and m = 12, double precision sweeps rows 1 to 8 and leaves 9 to 11 to the loop
  // below. In single precision the sweep takes every row after the first.
  const index vector_end = is_single<R> ? matrix.m : 1 + round_down(matrix.m - 1, lanes_of<T>);
  rising_groups<4, 1>({0, matrix.n}, [&]<int W>(constant<W>, index j) {
    const auto group = columns<W>(matrix.a, j);
    std::array<vec<T>, W> sums{};
    sweep<T>(1, vector_end, [&](index i, auto lanes) QEL_LAMBDA {
      const vec<T> factors = load(x.from(i), lanes);
      QEL_UNROLL for (int k = 0; k < W; ++k) sums[k] =
          add_real_multiple(group[k], i, lanes, factors, sums[k]);
    });
    QEL_UNROLL for (int k = 0; k < W; ++k) {
      // Row 0 is read unconditionally, so m must be at least 1; the export returns early
      // otherwise.
      T running = group[k][0] * x[0];
      for (index i = vector_end; i < matrix.m; ++i)
        running = add_real_multiple(group[k], i, one_element{}, x[i], running);
      y[j + k] += mul(alpha, fold_halves(sums[k]) + running);
    }
  });
}

/// Two real products on the parts, copied apart. False, with y untouched, if memory is refused.
template <class R, class T>
bool add_mixed_by_parts(const general_matrix<R>& matrix, T alpha, strided<const T> x,
                        strided<T> y) {
  constexpr std::int32_t alignment = 128;
  const char* const routine = is_single<R> ? "SCGEMV" : "DZGEMV";
  const index nx = matrix.x_length(), ny = matrix.y_length();
  const auto x_parts = work_array<R>(2 * nx, alignment, routine);
  if (!x_parts) return false;
  const auto y_parts = work_array<R>(2 * ny, alignment, routine);
  if (!y_parts) return false;

  // The real parts fill the first half and the imaginary parts the second. y is copied in because
  // add_gemv adds to what it finds.
  for (index i = 0; i < ny; ++i) y_parts[i] = y[i].re, y_parts[ny + i] = y[i].im;
  for (index i = 0; i < nx; ++i) {
    // Skipping the product for alpha = 1 also keeps infinities intact: (1 + 0i)(inf + 0i) worked
    // out by parts has 0 * inf, a NaN, in its imaginary part.
    const T scaled = alpha == one<T> ? x[i] : mul(alpha, x[i]);
    x_parts[i] = scaled.re, x_parts[nx + i] = scaled.im;
  }
  // Alpha is already in x_parts, hence the factor 1. With nx = 4 and ny = 5, the second pass reads
  // from x_parts[4] and adds from y_parts[5].
  for (const index part : {0, 1})
    add_gemv<R>(matrix, 1, {&x_parts[part * nx]}, {&y_parts[part * ny]});
  for (index i = 0; i < ny; ++i) y[i] = {y_parts[i], y_parts[ny + i]};
  return true;
}

/// y += alpha op(A) x.
template <class R, class T>
void add_mixed_gemv(const general_matrix<R>& matrix, T alpha, strided<const T> x, strided<T> y) {
  constexpr index worth_copying = 4;
  // A 3 x 1000 matrix goes straight to the kernels below, as does a larger one whose work arrays
  // were refused; y is still unchanged then, so nothing is added twice.
  if (min(matrix.m, matrix.n) >= worth_copying && add_mixed_by_parts(matrix, alpha, x, y)) return;
  // A is real, so conjugation in op changes nothing and only the transposition counts.
  transposes(matrix.op) ? add_mixed_transposed(matrix, alpha, x, y)
                        : add_mixed_plain(matrix, alpha, x, y);
}

}  // namespace qel::blas::level2
