// x := op(A)^-1 x in place, for a triangular matrix in full, packed or band storage.
//
// A is solved by columns, inward to the apex: a few unknowns are found and then taken out of all
// other rows. A^T is solved by dot products, outward: all that is known is taken out of a few rows,
// which are then solved. Every division is a true one, and no divisor is tested.
#pragma once

#include "blas/level2/triangular.h"
#include "qel/core/blas.h"

namespace qel::blas::level2 {

/// In which order an unknown loses the terms of those found before it in its group.
enum class losses { earliest_first, latest_first, earliest_last };

constexpr int nth_loss(losses order, int n, int count) {
  if (order == losses::earliest_last) return (n + 1) % count;
  return order == losses::latest_first ? count - 1 - n : n;
}

/// Solves the diagonal block at the positions p .. p + W - 1 of A. Returns the negated unknowns, in
/// the order in which they were found.
template <int W, losses Losses, class T, class Vector>
QEL_INLINE std::array<T, W> solve_diagonal_block(const triangular<T>& a, index p, Vector x) {
  const index first = a.at(p + W - 1), step = -a.outward();
  const auto group = columns<W>(a, first, step);
  std::array<T, W> found;
  QEL_UNROLL for (int k = 0; k < W; ++k) {
    const index i = first + k * step;
    T value = x[i];
    QEL_UNROLL for (int n = 0; n < k; ++n) {
      const int m = nth_loss(Losses, n, k);
      if (k - m <= a.bandwidth) value = sub_product(group[m][i], found[m], value);
    }
    x[i] = found[k] = a.diag == diagonal::unit ? value : quotient(value, group[k][i]);
  }
  return generate<W>([&](int k) QEL_LAMBDA { return -found[k]; });
}

/// `Order` lists the columns of a group in the order of solution.
template <update_order Order = first_to_last, losses Losses = losses::earliest_first, int Width = 4,
          class T, class Vector>
void solve_by_columns(const triangular<T> a, Vector x) {
  falling_groups<Width, 1>({0, a.n}, [&]<int W>(constant<W>, index p) QEL_LAMBDA {
    const auto t = solve_diagonal_block<W, Losses>(a, p, x);
    add_columns<W == 1 ? first_to_last : Order>(columns<W>(a, a.at(p + W - 1), -a.outward()), t,
                                                a.beside(a.at({p, p + W}).begin, W), x);
  });
}

/// Solves for the unknowns at the positions p .. p + W - 1 of A^T or A^H. Of a band, W is at
/// most 2. A `bare` group with nothing known before it takes x as it stands, so that a -0 stays.
template <int W, accumulation Sums, class T, class Vector>
QEL_INLINE void solve_rows(const triangular<T>& a, index p, Vector x, column_rest rest,
                           bool falling, bool bare = false) {
  const index first = a.at(p), step = a.outward();
  const auto group = columns<W>(a, first, step);
  const auto lose = [&](int k, index i, T known, T value) QEL_LAMBDA {
    return sub_product(conj_if(a.conjugated(), group[k][i]), known, value);
  };
  auto values = generate<W>([&](int k) QEL_LAMBDA { return x[first + k * step]; });

  // In a band the first column of a pair reaches one row further than the second.
  const index reach = p - a.bandwidth, lone = a.at(reach);
  const bool has_lone_row = W == 2 && reach >= 0 && a.bandwidth > 0;
  if (has_lone_row && !a.upper()) values[0] = lose(0, lone, x[lone], values[0]);
  const range known = a.at({max<index>(0, reach + W - 1), p});
  if (!bare || !known.empty()) {
    const auto negated =
        column_dots<Sums>(group, known, x, {rest, a.conjugated(), falling},
                          generate<W>([&](int k) QEL_LAMBDA { return -values[k]; }));
    values = generate<W>([&](int k) QEL_LAMBDA { return T{} - negated[k]; });
  }
  if (has_lone_row && a.upper()) values[0] = lose(0, lone, x[lone], values[0]);

  QEL_UNROLL for (int k = 0; k < W; ++k) {
    QEL_UNROLL for (int m = 0; m < k; ++m) {
      if (a.bandwidth > 0) values[k] = lose(k, first + m * step, values[m], values[k]);
    }
    x[first + k * step] = values[k] = a.over_diagonal(first + k * step, values[k]);
  }
}

/// The unknowns that fill no group of four first. Known rows are taken from the far end.
template <class T, class Vector>
void solve_by_four_rows(const triangular<T> a, Vector x) {
  constexpr bool unit = is_unit<Vector>;
  const bool upper = a.upper(), complex_masks = upper && (unit || a.conjugated());
  index p = 0;
  for (; p < a.n % 4; ++p) {
    const bool masked = by_type<T>(true, upper || (!unit && p == 2), complex_masks, false);
    solve_rows<1, one_vector>(a, p, x, masked_if(masked), !upper);
  }
  const bool masked = by_type<T>(true, upper && unit, complex_masks, false);
  for (; p < a.n; p += 4) solve_rows<4, one_vector>(a, p, x, masked_if(masked), !upper);
}

/// Pairs from the position `first_pair` on the unit road, and single unknowns elsewhere. A bare
/// first pair takes x as it stands, as a lone unknown does not: it adds its empty sum.
template <class T, class Vector>
void solve_by_two_rows(const triangular<T> a, Vector x, index first_pair,
                       bool bare_first_pair = false) {
  constexpr bool unit = is_unit<Vector>;
  constexpr accumulation upper_pair = std::is_same_v<T, float> ? two_merged_and_one : two_vectors;
  constexpr accumulation lower_pair = is_complex<T> ? one_vector : two_merged_and_one;
  constexpr accumulation lower_strided = is_complex<T> ? no_vector : falling_strided_sums<T>;
  for (index p = 0; p < a.n; ++p) {
    if (unit && p >= first_pair && p + 1 < a.n)
      a.upper() ? solve_rows<2, upper_pair>(a, p++, x, column_rest::masked, false, bare_first_pair)
                : solve_rows<2, lower_pair>(a, p++, x, column_rest::masked, true, bare_first_pair);
    else if (unit || a.upper())
      solve_rows<1, two_vectors>(a, p, x, masked_if(unit || !is_complex<T> || a.conjugated()),
                                 false);
    else
      solve_rows<1, lower_strided>(a, p, x, masked_if(is_single<T>), true);
  }
}

// Packed storage.

template <class T, class Vector>
void packed_solve(const triangular<T>& a, Vector x) {
  constexpr bool strided_real = !is_complex<T> && !is_unit<Vector>;
  // By rising index, which in an upper triangle is against the order of solution.
  constexpr update_order order =
      strided_real ? update_order{update_order::two_chains, {2, 0, 3, 1}} : first_to_last;
  if (transposes(a.op))
    solve_by_four_rows(a, x);
  else if constexpr (std::is_same_v<T, cdouble> && !is_unit<Vector>)
    solve_by_columns(a, x);
  else if (a.upper())
    solve_by_columns<order.mirrored(),
                     strided_real ? losses::earliest_last : losses::earliest_first>(a, x);
  else
    solve_by_columns<order, losses::latest_first>(a, x);
}

template <class T>
void tpsv(const triangular<T>& a, strided<T> x) {
  on_either_road([&](auto v) { packed_solve(a, v); }, x);
}

// Full storage.

template <class T, class Vector>
void diagonal_block_solve(const triangular<T>& a, Vector x) {
  if (!transposes(a.op))
    solve_by_columns(a, x);
  else if constexpr (std::is_same_v<T, cdouble>)
    solve_by_four_rows(a, x);
  else
    solve_by_two_rows(a, x, 0, std::is_same_v<T, double>);
}

/// Takes the known part of x out of the other, through the core's product with A(rows, block).
template <class T>
void eliminate_rectangle(const triangular<T>& a, range rows, range block, strided<T> x) {
  if (rows.empty()) return;
  const auto lowest = [&](range piece) { return &x[x.step < 0 ? piece.end - 1 : piece.begin]; };
  const bool transposed = transposes(a.op);
  const char* const trans = !transposed ? "N" : a.conjugated() ? "C" : "T";
  const index m = rows.size(), n = block.size();
  const T minus_one = from_real<T>(-1);
  by_type<T>(qel_blas_sgemv, qel_blas_dgemv, qel_blas_cgemv, qel_blas_zgemv)(
      trans, &m, &n, &minus_one, &a(rows.begin, block.begin), &a.ld,
      lowest(transposed ? rows : block), &x.step, &one<T>, lowest(transposed ? block : rows),
      &x.step, 1);
}

template <class T>
void trsv(const triangular<T>& a, strided<T> x) {
  constexpr index order = 32;
  const bool transposed = transposes(a.op);
  for (index done = 0; done < a.n; done += order) {
    const index next = min(a.n, done + order);
    const range block = a.at(transposed ? range{done, next} : range{a.n - next, a.n - done});
    const range rows = a.beside(block.begin, block.size());
    if (transposed) eliminate_rectangle(a, rows, block, x);
    on_either_road([&](auto v) { diagonal_block_solve(a.block(block), v); }, x.from(block.begin));
    if (!transposed) eliminate_rectangle(a, rows, block, x);
  }
}

// Band storage.

/// Each row takes its terms in the order of solution, so the groups change no bit. They start at
/// multiples of their width, where the vectors of `add_band_columns` start too.
template <int Step, class T>
void solve_band_by_columns(const triangular<T> a, T* x) {
  constexpr int width = 8;
  const auto solve = [&, band = a.as_band()]<int W>(constant<W>, index p) QEL_LAMBDA {
    const auto t = solve_diagonal_block<W, losses::earliest_first>(a, p, x);
    add_band_columns<Step>(band, a.at(p + W - 1), t, a.at({0, p}), x);
  };
  const index aligned = a.upper() ? round_down(a.n, width) : a.n;
  for (const range run : {range{aligned, a.n}, range{0, aligned}})
    falling_groups<width, 1>(run, solve);
}

template <class T>
void tbsv(const triangular<T>& a, strided<T> x) {
  if constexpr (is_complex<T>) {
    for (index done = 0; done < a.n; ++done) {
      const index j = a.at(transposes(a.op) ? done : a.n - 1 - done);
      x[j] = a.over_diagonal(j, transposes(a.op) ? x[j] - band_column_dot(a, j, x) : x[j]);
      if (!transposes(a.op)) add_band_column(a, j, -x[j], x);
    }
  } else if (transposes(a.op)) {
    on_either_road([&](auto v) { solve_by_two_rows(a, v, a.bandwidth); }, x);
  } else if (x.contiguous()) {
    a.upper() ? solve_band_by_columns<-1>(a, x.data) : solve_band_by_columns<1>(a, x.data);
  } else {
    solve_by_columns<first_to_last, losses::earliest_first, 1>(a, x);
  }
}

}  // namespace qel::blas::level2
