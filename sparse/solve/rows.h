// One row of a CSR triangular or diagonal solve: the sum of the solved triangle, then the quotient.
#pragma once

#include <cstring>
#include <limits>

#include "arith/wide_quotient.h"
#include "sparse/solve/long_rows.h"
#include "support/row_dot.h"

namespace qel::sparse {

enum class solved { lower, upper, diagonal, conjugate_diagonal };

/// Two accumulators taken in turn, and a masked rest in the first. In c the products of whole
/// blocks have the value lead and those of the rest the unknown, and the order is that of the
/// result; in s and z the block length is a speed choice. d sums its whole vectors in one
/// accumulator and the rest one term at a time. Long c rows: long_rows.h.
template <class T, class I>
inline constexpr dot_order solve_order{
    .sum = is_complex<T> || is_single<T>
               ? sum_schedule{.block = 2, .accumulators = 2, .rest = sum_rest::into_first}
               : sum_schedule{.block = 1, .accumulators = 1, .rest = sum_rest::scalar},
    .in_rest = is_complex<T>&& is_single<T> ? lead::second : lead::first};

/// The quotient of one row. `unit` takes 1 for d, with no division but in c, which divides by it.
template <bool Conjugate, class T>
QEL_INLINE T row_quotient(T t, T d, bool unit) {
  if constexpr (is_complex<T> && is_single<T>) {
    if (unit) d = one<T>;
    if constexpr (Conjugate) {
      const cdouble q = wide_quotient(cdouble{t.re, t.im}, conj(cdouble{d.re, d.im}));
      return {float(q.re), float(q.im)};
    } else {
      return wide_quotient(t, d);
    }
  } else {
    if (unit) return t;
    if constexpr (is_complex<T>) {
      return wide_quotient(t, conj_if<Conjugate>(d));
    } else {
      // An ordinary division, but for a zero divisor, which leaves nothing to scale.
      return d == T{} ? std::numeric_limits<T>::quiet_NaN() : t / d;
    }
  }
}

/// Lane i becomes lane i ^ `lane`, which brings `lane` to 0 and keeps every pair of a fold's
/// levels together: each level adds the same two values, at most the other way round, which
/// changes no sum.
template <class T>
QEL_INLINE simd::vec<T> xor_lanes(simd::vec<T> v, int lane) {
  using slot = std::conditional_t<is_single<T>, std::int32_t, std::int64_t>;
  return simd::permute(v, simd::iota<slot>() ^ simd::vec<slot>(slot(lane * simd::vec<T>::parts)));
}

/// The fold of `rest` by the tree, with `late` in place of lane 0. The lanes of `rest` are folded
/// while `late` is still to come; it then takes one scalar addition a level.
template <class T, int... Distance>
QEL_INLINE T fold_in_first(tree<Distance...>, simd::vec<T> rest, T late) {
  constexpr int lanes = simd::vec<T>::lanes;
  ((Distance < lanes ? void((late = late + rest[Distance % lanes],
                             rest = rest + partner<Distance % lanes>(rest)))
                     : void()),
   ...);
  return late;
}

/// The entry of a triangle's row that names the row solved just before: the last one left of the
/// diagonal in a forward substitution, the first one right of it in a backward one.
template <solved Part>
inline constexpr bool late_first = Part == solved::upper;

/// The sum of a short row of c, which fills less than one block: one or two masked steps into the
/// first accumulator. The entry that names the row solved just before waits for it; the other
/// entries' products are formed and their lanes folded before that, and the late product then takes
/// the same additions as scalars. Every lane starts at +0 and takes +0 + p first, so that no
/// partial sum is -0: the second accumulator (+0) and the start (+0) change nothing, and a late
/// product that has its lane to itself meets the first level unchanged.
template <solved Part, class T, class I>
QEL_INLINE T short_sum(sparse_row<T, I> row, const T* x) {
  constexpr dot_order order = solve_order<T, I>;
  constexpr index lanes = simd::vec<T>::lanes;
  constexpr bool first = late_first<Part>;
  const index late = first ? 0 : row.size - 1, end = first ? row.size : late;
  // A masked step over the entries [k + from, min(k + lanes, end)). Its lanes outside read x at the
  // step's nearest column, which the step does name, and are then cleared: the same +0 that a
  // lane-by-lane assembly leaves there.
  const auto step = [&](index k, index from, simd::vec<T> sum) QEL_LAMBDA {
    const index count = min(end - k, lanes), last = count - 1;
    const auto kept =
        from == 0 ? simd::first<T>(count) : simd::first<T>(count) ^ simd::first<T>(from);
    const auto xs = count == lanes && from == 0
                        ? simd::assemble_loads<T>(
                              [&](int i) QEL_LAMBDA -> const T& { return x[row.columns[k + i]]; })
                        : select(kept, simd::assemble_loads<T>([&](int i) QEL_LAMBDA -> const T& {
                                   return x[row.columns[k + min(max(index{i}, from), last)]];
                                 }),
                                 simd::vec<T>{});
    return add_product_led<order.in_rest>(simd::load(row.values + k, kept), xs, sum);
  };
  simd::vec<T> sum{};
  if constexpr (first) {
    if (end > 1) sum = step(0, 1, sum);
  } else {
    if (end > 0) sum = step(0, 0, sum);
  }
  if (end > lanes) sum = step(lanes, 0, sum);
  T last = mul_led<order.in_rest>(row.values[late], x[row.columns[late]]);
  // The late entry's lane, brought to lane 0.
  const simd::vec<T> moved = first ? sum : xor_lanes(sum, int(late % lanes));
  // The late product joins its lane's other one in the order of the steps.
  if constexpr (first) {
    if (end > lanes) last = last + moved[0];
  } else {
    if (late >= lanes) last = moved[0] + last;
  }
  return fold_in_first(row_tree<T, lanes>{}, moved, last);
}

/// The sum of a row's entries in the triangle, n >= 1 of them, in the order of c.
template <solved Part, class T, class I>
QEL_INLINE T triangle_sum(sparse_row<T, I> entries, const T* x) {
  constexpr index block = solve_order<T, I>.sum.block * simd::vec<T>::lanes;
  if constexpr (is_complex<T> && is_single<T>)
    if (entries.size < block) return short_sum<Part>(entries, x);
  if constexpr (is_complex<T> && is_single<T>)
    if (entries.size >= aligned_from<I>) return long_row_sum(entries, x);
  return row_dot<solve_order<T, I>>(entries, x);
}

/// t minus the sum of a row's entries in the triangle, n >= 1 of them. In c the sum is taken first,
/// in its fixed order. Elsewhere the order is free, and the entry that names the row solved just
/// before comes last, as a fused step on t once the rest is subtracted: one step from one row to
/// the next.
template <solved Part, class T, class I>
QEL_INLINE T less_triangle(T t, sparse_row<T, I> row, const T* x) {
  if constexpr (is_complex<T> && is_single<T>) {
    const T sum = triangle_sum<Part>(row, x);
    // c adds -sum to t, its lanes having subtracted every product. Rounding to nearest is
    // symmetric, and neither kind of lane is ever -0 (each starts at +0, and a sum is -0 only when
    // both terms are), so those lanes end at exactly 0 - sum: where sum is 0, a t of -0 becomes
    // +0, which t - sum would keep. t + 0 gives the same bits, and is formed while the sum waits
    // for the row solved before.
    return (t + T{}) - sum;
  } else {
    constexpr bool first = late_first<Part>;
    const index late = first ? 0 : row.size - 1;
    const auto others = first ? row.from(1) : row.first(row.size - 1);
    if (others.size > 0) t = t - row_dot<solve_order<T, I>>(others, x);
    const T value = row.values[late], solved = x[row.columns[late]];
    if constexpr (is_complex<T>)
      return mul_add(-value, solved, t);
    else
      return sub_product(value, solved, t);
  }
}

/// The solution is stored in one piece, so that the next row, which reads it back at once, takes
/// it from the store in flight.
template <class T>
QEL_INLINE void store_solution(T* y, T value) {
  if constexpr (is_complex<T> && is_single<T>) {
    using pair = float __attribute__((vector_size(8)));
    const pair word{value.re, value.im};
    std::memcpy(y, &word, sizeof word);
  } else {
    *y = value;
  }
}

/// Solves `row`. `pointers` holds the rows' first positions for the lower triangle and their ends
/// for the upper one; the diagonal kernels do not read it.
template <solved Part, class T, class I>
QEL_INLINE void solve_row(bool unit, index row, T alpha, const T* values, const I* columns,
                          const I* pointers, const I* diagonals, const T* x, T* y, index base) {
  const index at = index{diagonals[row]} - base;
  const bool stored = column_at(columns, at) == row + base;
  const T d = stored ? values[at] : T{};
  // In c the right-hand side leads, elsewhere alpha.
  const T t = is_complex<T> && is_single<T> ? mul(x[row], alpha) : mul(alpha, x[row]);
  T s = t;
  if constexpr (Part == solved::lower || Part == solved::upper) {
    const bool lower = Part == solved::lower;
    const index begin = lower ? index{pointers[row]} - base : at + stored;
    const index end = lower ? at : index{pointers[row]} - base;
    if (end > begin)
      s = less_triangle<Part>(t, sparse_row<T, I>{values + begin, columns + begin, end - begin},
                              numbered_from(base, y));
  }
  store_solution(y + row, row_quotient<Part == solved::conjugate_diagonal>(s, d, unit));
}

}  // namespace qel::sparse
