// Products with a transposed A as dot products, whose vectors run along the depth.
#pragma once

#include "blas/kernels/problem.h"
#include "support/sweep.h"

namespace qel::blas {

/// Where the vectors of terms go. With two sums they alternate while whole pairs remain, and the
/// rest goes to the first sum.
enum class dot_order { one_sum, two_sums_joined_before_rest, two_sums_joined_last };

/// `Rows` x `Columns` dot products from row i. `finish(i, j, lanes)` gets the partial sums of each.
template <dot_order Order, int Rows, int Columns, class T, class Finish>
void dot_tile(const gemm_problem<T>& p, index i, Finish finish) {
  using V = simd::vec<T>;
  using sums = V[Rows * Columns];
  const gemm_operand<T> a = p.a.from(i, 0), b = p.b;
  const auto add_step = [&](sums& to, index l, auto lanes) QEL_LAMBDA {
    V rows[Rows];
    QEL_UNROLL for (int r = 0; r < Rows; ++r) rows[r] =
        a.conjugate(simd::load(a.data + r * a.ld + l, lanes));
    QEL_UNROLL for (int j = 0; j < Columns; ++j) {
      // Only complex products come here with a transposed B.
      const V column =
          is_complex<T> ? b.load(l, j, lanes) : simd::load(b.data + j * b.ld + l, lanes);
      QEL_UNROLL for (int r = 0; r < Rows; ++r) {
        V& sum = to[j * Rows + r];
        sum = select(lanes, add_product(rows[r], column, sum), sum);
      }
    }
  };

  sums first, second;
  QEL_UNROLL for (int t = 0; t < Rows * Columns; ++t) first[t] = second[t] = V{};
  const auto join = [&]() QEL_LAMBDA {
    QEL_UNROLL for (int t = 0; t < Rows * Columns; ++t) first[t] += second[t];
  };
  const index paired = Order == dot_order::one_sum ? 0 : round_down(p.k, 2 * V::lanes);
  for (index l = 0; l < paired; l += 2 * V::lanes) {
    add_step(first, l, simd::whole{});
    add_step(second, l + V::lanes, simd::whole{});
  }
  if (Order == dot_order::two_sums_joined_before_rest) join();
  sweep<T>(paired, p.k, [&](index l, auto lanes) QEL_LAMBDA { add_step(first, l, lanes); });
  if (Order == dot_order::two_sums_joined_last) join();
  QEL_UNROLL for (int t = 0; t < Rows * Columns; ++t) finish(i + t % Rows, t / Rows, first[t]);
}

/// The same for all the rows of a problem with `Columns` columns.
template <dot_order Order, int Columns, class T, class Finish>
void dot_rows(const gemm_problem<T>& p, Finish finish) {
  constexpr int height = Columns < 7 ? 4 : 3;  // As many as the registers hold.
  index i = 0;
  for (; i + height <= p.m; i += height) dot_tile<Order, height, Columns>(p, i, finish);
  for (; i < p.m; ++i) dot_tile<Order, 1, Columns>(p, i, finish);
}

}  // namespace qel::blas
