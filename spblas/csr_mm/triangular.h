// Products with a triangular matrix, and with a skew one, which is a strict triangle minus its
// transpose. alpha goes on the values. An entry outside a triangular matrix's triangle leaves its
// lane unused; a skew product adds it with its row and takes it out again.
#pragma once

#include "spblas/csr_mm/transposed.h"

namespace qel::spblas {

template <class T>
struct times {
  T alpha;

  QEL_INLINE T operator()(T value) const { return mul(value, alpha); }
  QEL_INLINE auto operator()(simd::vec<T> values) const {
    return mul(values, simd::broadcast(alpha));
  }
};

/// The order of a row's sum over the triangle in a strip of C.
template <class T, bool Conjugate>
inline constexpr dot_order triangle_strip_order{
    .sum = {2, 2,
            by_type<T>(sum_rest::into_merged, sum_rest::into_first, sum_rest::into_first,
                       sum_rest::scalar)},
    .conjugate = Conjugate,
    .in_blocks = lead::second,
    .in_rest = lead::second};

/// C's strip plus the row's sum over the triangle.
template <bool Conjugate, class T, class I, class Strip>
QEL_INLINE auto with_row_sum(const csr_mm<T, I>& p, sparse_row<T, I> row, index pivot, index j,
                             Strip strip) {
  const auto c = p.c.load(pivot, j, strip);
  if (row.size == 0) return c;
  return strip_dot<triangle_strip_order<T, Conjugate>>(row, p.b, j, strip, c, p.band(pivot),
                                                       no_visit{}, times<T>{p.alpha});
}

template <bool Conjugate, class T, class I>
void add_triangle(csr_mm<T, I> p) {
  p.for_each_strip([&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
    auto c = with_row_sum<Conjugate>(p, row, pivot, j, strip);
    if (p.kind.unit())
      c = add_product_led<scalar_lead<T>>(spread(p.alpha, strip), p.b.load(pivot, j, strip), c);
    p.c.store(pivot, j, strip, c);
  });
}

template <member M, class T, class I>
void triangular_matrix_product(const mm_arguments<T, I>& args) {
  scale_and_add(M, args, add_triangle<conjugates(M.op), T, I>);
}

/// How a skew product takes the entries out of a row again: those of the used triangle go to the
/// rows that their columns name, the others into a sum that the row subtracts. value times B(i) is
/// a mirrored term, value times B(column) a term of the sum; a lead says which factor leads.
struct correction_policy {
  sum_schedule sum;  ///< Of the terms that stay in the row.
  bool conjugate = false;
  alpha_on alpha = alpha_on::values;
  lead kept_rest = lead::second;  ///< After the row's last whole vector; before it, B leads.
  lead mirror_in_blocks = lead::first, mirror_in_rest = lead::first;
};

/// The skew members' corrections. Complex single precision takes a masked rest with 32-bit
/// integers in column-major B, but with one-based ones only where the values are conjugated; else
/// a scalar rest, with alpha leading it and the value leading the kept terms there. Complex double
/// precision sums its terms in vectors only in that conjugated zero-based case, and lets B lead the
/// mirror terms in the others.
struct skew_correction_order {
  std::string_view type, integers, layout, base, op;
  sum_schedule sum;
  alpha_on alpha = alpha_on::values;
  lead kept_rest = lead::second, mirror_in_blocks = lead::first, mirror_in_rest = lead::first;
};

namespace skew_corrections {
using enum lead;
using enum alpha_on;
// clang-format off
inline constexpr skew_correction_order orders[] = {
    // type  integers  layout  base  op    sum          alpha                kept rest  mirror: blocks  rest
    {"sd",   "*",      "*",    "*",  "*",  masked_rest},
    {"c",    "lp64",   "f",    "0",  "*",  masked_rest, values,              second,    first,          second},
    {"c",    "lp64",   "f",    "1",  "cs", masked_rest},
    {"c",    "*",      "*",    "*",  "*",  scalar_rest, values_leading_rest, first},
    {"z",    "lp64",   "f",    "0",  "cs", scalar_rest, values,              second,    first,          second},
    {"z",    "*",      "*",    "*",  "*",  one_by_one,  values,              second,    second,         second},
};
// clang-format on
}  // namespace skew_corrections

template <class T, class I>
consteval correction_policy skew_correction(member m) {
  const skew_correction_order row = member_row(skew_corrections::orders, keys_of<T, I>(m));
  return {.sum = row.sum,
          .conjugate = conjugates(m.op),
          .alpha = row.alpha,
          .kept_rest = row.kept_rest,
          .mirror_in_blocks = row.mirror_in_blocks,
          .mirror_in_rest = row.mirror_in_rest};
}

/// For one column: subtracts value times `factor` = -B(i) from y at the columns of the entries in
/// `mirrored`, and returns the sum of value times x(column) over the others. The mirrored terms of
/// a vector of entries go to y one lane after the other: with distinct columns that gives the bits
/// of a gather and a scatter, and a repeated column counts every time.
template <correction_policy Policy, class T, class I, class X, class Y>
QEL_INLINE T correct_column(sparse_row<T, I> row, column_band mirrored, T alpha, T factor, X x,
                            Y y) {
  const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const sparse_row<T, I> block = row.from(k);
    const index n = lanes_in<T>(count);
    const auto valid = simd::first<T>(n);
    const auto inside = mirrored.template lanes_of<T>(block.columns, n);
    const auto kept = valid & !inside;
    const auto values =
        mul(conj_if<Policy.conjugate>(simd::load(block.values, valid)), simd::broadcast(alpha));
    if (any(inside)) {
      constexpr lead leader = std::is_same_v<decltype(count), simd::whole> ? Policy.mirror_in_blocks
                                                                           : Policy.mirror_in_rest;
      simd::for_each_lane<T>(inside, [&](int lane) QEL_LAMBDA {
        const T value = mul(conj_if<Policy.conjugate>(block.values[lane]), alpha);
        T& target = y[block.columns[lane]];
        target = add_product_led<leader>(value, factor, target);
      });
    }
    const auto xs = simd::assemble<T>(
        [&](int lane) QEL_LAMBDA -> const T& { return x[block.columns[lane]]; }, kept);
    return add_product_led<lead::second>(select(kept, values, simd::vec<T>{}), xs, sum);
  };
  const auto add_scalar = [&](index k, T sum) QEL_LAMBDA {
    const index column = row.columns[k];
    const T value =
        scaled_value<Policy.alpha>(row, k, conj_if<Policy.conjugate>(row.values[k]), alpha);
    if (mirrored.contains(column)) {
      y[column] = add_product_led<Policy.mirror_in_rest>(value, factor, y[column]);
      return sum;
    }
    return add_product_led<Policy.kept_rest>(value, x[column], sum);
  };
  return lane_sum<Policy.sum>(row.size, T{}, add_vector, add_scalar);
}

/// The same for a strip of columns, a slot for each lane of the sum.
template <correction_policy Policy, class T, class I, class Strip, class Value>
QEL_INLINE Value correct_strip(const csr_mm<T, I>& p, sparse_row<T, I> row, column_band mirrored,
                               Value factor, index j, Strip strip) {
  const auto add = [&](index k, bool in_block, Value& sum) QEL_LAMBDA {
    const index column = row.columns[k];
    const T value =
        scaled_value<Policy.alpha>(row, k, conj_if<Policy.conjugate>(row.values[k]), p.alpha);
    if (mirrored.contains(column)) {
      if (in_block)
        add_to_strip<Policy.mirror_in_blocks>(p.c, column, j, strip, value, factor);
      else
        add_to_strip<Policy.mirror_in_rest>(p.c, column, j, strip, value, factor);
      return;
    }
    const Value xs = p.b.load(column, j, strip), weighed = spread(value, strip);
    sum = in_block ? add_product_led<lead::second>(weighed, xs, sum)
                   : add_product_led<Policy.kept_rest>(weighed, xs, sum);
  };
  return slot_sum<Policy.sum>(row.size, spread(T{}, strip), add);
}

/// C(i) + the row's sum - the sum of its other entries, with the mirrored terms applied, for one
/// column of real data. Both sums take the row in the same vectors of entries, so one walk serves
/// them: a vector's B at every column feeds the row's sum, in `triangle_strip_order`, and, in the
/// kept lanes, the correction's, which has one accumulator. The mirrored terms go to y one lane
/// after the other, as `correct_column` has them.
template <correction_policy Policy, class T, class I, class X, class Y>
QEL_INLINE T corrected_sum(sparse_row<T, I> row, column_band mirrored, T alpha, T factor, X x, Y y,
                           T c) {
  using V = simd::vec<T>;
  static_assert(!is_complex<T> && Policy.sum.block == 1 && Policy.sum.accumulators == 1 &&
                Policy.sum.rest == sum_rest::into_first);
  if (row.size == 0) return c - (lane_total<Policy.sum>(V{}) + T{});

  V kept_sum{};
  const auto add_vector = [&](index k, auto count, V sum) QEL_LAMBDA {
    const sparse_row<T, I> block = row.from(k);
    const index n = lanes_in<T>(count);
    const auto fetch = [&](int lane) QEL_LAMBDA -> const T& { return x[block.columns[lane]]; };
    if (n == V::lanes) prefetch_beyond(block.values, block.columns);
    const auto valid = mask_of<T>(count);
    const V values = select(valid, mul(simd::load(block.values, valid), V(alpha)), V{});
    const V xs = assemble_x<T>(fetch, count);
    sum = add_product_led<lead::second>(values, xs, sum);
    const auto inside = mirrored.template lanes_of<T>(block.columns, n);
    const auto kept = simd::first<T>(n) & !inside;
    kept_sum = select(kept, add_product_led<lead::second>(values, xs, kept_sum), kept_sum);
    const unsigned mirrored_lanes = simd::detail::lane_bits<T>(inside);
    QEL_UNROLL for (int lane = 0; lane < V::lanes; ++lane) {
      if (lane == n) break;
      if ((mirrored_lanes >> lane & 1) == 0) continue;
      T& target = y[block.columns[lane]];
      target = add_product(mul(block.values[lane], alpha), factor, target);
    }
    return sum;
  };
  const auto no_scalars = [](index, T sum) { return sum; };
  const T with_row =
      lane_sum<triangle_strip_order<T, false>.sum>(row.size, c, add_vector, no_scalars);
  return with_row - (lane_total<Policy.sum>(kept_sum) + T{});
}

/// `corrected_sum` for a strip of columns of real data, a slot for each lane of either sum: a
/// term's B serves both, as a lane's does there.
template <correction_policy Policy, class T, class I, class Strip, class Value>
QEL_INLINE Value corrected_strip_sum(const csr_mm<T, I>& p, sparse_row<T, I> row,
                                     column_band mirrored, Value factor, index j, Strip strip,
                                     Value c) {
  static_assert(!is_complex<T> && Policy.sum.block == 1 && Policy.sum.accumulators == 1 &&
                Policy.sum.rest == sum_rest::into_first);
  constexpr index lanes = simd::vec<T>::lanes;
  Value kept[lanes];
  QEL_UNROLL for (index s = 0; s < lanes; ++s) kept[s] = Value{};
  const auto add = [&](index k, bool, Value& sum) QEL_LAMBDA {
    const index column = row.columns[k];
    const T value = mul(row.values[k], p.alpha);
    const Value xs = p.b.load(column, j, strip), weighed = spread(value, strip);
    sum = add_product_led<lead::second>(weighed, xs, sum);
    if (mirrored.contains(column))
      add_to_strip(p.c, column, j, strip, value, factor);
    else
      kept[k & (lanes - 1)] = add_product_led<lead::second>(weighed, xs, kept[k & (lanes - 1)]);
  };
  const Value with_row =
      row.size > 0 ? slot_sum<triangle_strip_order<T, false>.sum>(row.size, c, add) : c;
  return with_row - (fold_row_slots(kept) + Value{});
}

/// The lower real product with column-major operands and fewer columns than a vector holds, each
/// column addressed without its step.
template <correction_policy Policy, class T, class I>
void add_lower_skew_columns(const csr_mm<T, I>& p) {
  const csr_view<T, I> a = p.a;
  const T alpha = p.alpha;
  const T* const b_data = p.b.data;
  T* const c_data = p.c.data;
  const index b_step = p.b.column_step, c_step = p.c.column_step, width = p.c.width;
  const index base = p.kind.base, end = p.rows.end;
  for (index i = p.rows.begin; i < end; ++i) {
    const auto row = a.row(i);
    prefetch_beyond(row.values, row.columns);
    const index pivot = i + base;
    const column_band mirrored = triangle_band(triangle::lower, pivot, false);
    for (index j = 0; j < width; ++j) {
      const T* b = b_data + j * b_step;
      T* y = c_data + j * c_step;
      y[pivot] = corrected_sum<Policy>(row, mirrored, alpha, -b[pivot], b, y, y[pivot]);
    }
  }
}

/// The correction of row i in the strip: returns C(i) less the sum of the row's other entries, and
/// has applied the mirrored terms.
template <correction_policy Policy, class T, class I, class Strip, class Value>
QEL_INLINE Value corrected(const csr_mm<T, I>& p, sparse_row<T, I> row, index pivot, index j,
                           Strip strip, Value c) {
  const column_band mirrored = p.band(pivot);
  if constexpr (std::is_same_v<Strip, one_column>) {
    const T factor = -p.b(pivot, j);
    if (p.b.row_step == 1 && p.c.row_step == 1) {  // The same sums, without the column's step.
      const T* b = p.b.data + j * p.b.column_step;
      T* y = p.c.data + j * p.c.column_step;
      return c - correct_column<Policy>(row, mirrored, p.alpha, factor, b, y);
    }
    return c - correct_column<Policy>(row, mirrored, p.alpha, factor, p.b.column(j), p.c.column(j));
  } else {
    return c - correct_strip<Policy>(p, row, mirrored, -p.b.load(pivot, j, strip), j, strip);
  }
}

/// Three passes: beta, every stored entry into its own row, and the correction, which takes the
/// entries outside the triangle out again and mirrors those inside. An element of a lower triangle
/// meets its correction right after its row's sum, and the mirrored terms of later rows after that,
/// so one sweep over the rows does the last two passes; an upper one takes two.
template <correction_policy Policy, class T, class I>
void add_skew(csr_mm<T, I> p) {
  constexpr bool conjugate = Policy.conjugate;
  const auto full_row = [&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
    const auto c = p.c.load(pivot, j, strip);
    if (row.size == 0) return c;
    return strip_dot<triangle_strip_order<T, conjugate>>(row, p.b, j, strip, c, every_column{},
                                                         no_visit{}, times<T>{p.alpha});
  };
  if (p.kind.part == triangle::lower) {
    if constexpr (!is_complex<T>) {
      if (p.b.row_step == 1 && p.c.row_step == 1 && p.c.width < simd::vec<T>::lanes)
        return add_lower_skew_columns<Policy>(p);
    }
    p.for_each_strip([&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
      if constexpr (!is_complex<T> && std::is_same_v<decltype(strip), one_column>) {
        const T factor = -p.b(pivot, j), c = p.c(pivot, j);
        const column_band mirrored = p.band(pivot);
        if (p.b.row_step == 1 && p.c.row_step == 1) {  // The column without its step.
          const T* b = p.b.data + j * p.b.column_step;
          T* y = p.c.data + j * p.c.column_step;
          y[pivot] = corrected_sum<Policy>(row, mirrored, p.alpha, factor, b, y, c);
        } else {
          p.c(pivot, j) = corrected_sum<Policy>(row, mirrored, p.alpha, factor, p.b.column(j),
                                                p.c.column(j), c);
        }
        return;
      }
      if constexpr (!is_complex<T> && !std::is_same_v<decltype(strip), one_column>) {
        p.c.store(pivot, j, strip,
                  corrected_strip_sum<Policy>(p, row, p.band(pivot), -p.b.load(pivot, j, strip), j,
                                              strip, p.c.load(pivot, j, strip)));
      } else {
        const auto c = full_row(row, pivot, j, strip);
        p.c.store(pivot, j, strip, corrected<Policy>(p, row, pivot, j, strip, c));
      }
    });
    return;
  }
  p.for_each_strip([&](auto row, index pivot, index j, auto strip)
                       QEL_LAMBDA { p.c.store(pivot, j, strip, full_row(row, pivot, j, strip)); });
  p.for_each_strip([&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
    p.c.store(pivot, j, strip,
              corrected<Policy>(p, row, pivot, j, strip, p.c.load(pivot, j, strip)));
  });
}

template <member M, class T, class I>
void skew_matrix_product(const mm_arguments<T, I>& args) {
  scale_and_add(M, args, add_skew<skew_correction<T, I>(M), T, I>);
}

}  // namespace qel::spblas
