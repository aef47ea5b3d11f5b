// Products with a symmetric, Hermitian or skew matrix, of which one triangle is stored. In one pass
// over a row, each entry of the triangle adds to the row's sum and, mirrored, to y at its column. A
// row that the policy corrects sums all its entries and then takes out those outside the triangle,
// so that they leave their rounding, and their infinities and NaNs, in y.
#pragma once

#include "spblas/csr_mv/mirror_policy.h"
#include "spblas/csr_mv/product.h"

namespace qel::spblas {

/// Returns the row's sum, and adds each off-diagonal value times `factor` to y at its column.
/// `pivot` is the column number of the diagonal.
template <mirror_policy Policy, class T, class I>
QEL_INLINE T mirror_row(sparse_row<T, I> row, triangle part, index pivot, T factor, const T* x,
                        T* y) {
  constexpr bool stored = Policy.diag == diagonal_term::stored;
  constexpr dot_order direct = Policy.direct;
  const column_band used = triangle_band(part, pivot, stored);

  const auto mirror = [&](index k, bool in_rest) QEL_LAMBDA {
    const T value = conj_if<Policy.conjugate_mirror>(row.values[k]);
    T& target = y[row.columns[k]];
    target = in_rest ? add_product_led<Policy.mirror_rest_lead>(value, factor, target)
                     : add_product(value, factor, target);
  };
  const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const bool partial = lanes_in<T>(count) < simd::vec<T>::lanes;
    return add_lane_products<direct>(row.from(k), count, x, used, sum, [&](index lane) QEL_LAMBDA {
      if (!stored || row.columns[k + lane] != pivot) mirror(k + lane, partial);
    });
  };
  const auto add_scalar = [&](index k, T sum) QEL_LAMBDA {
    const index column = row.columns[k];
    if (!used.contains(column)) return sum;
    const T value = conj_if<direct.conjugate>(row.values[k]);
    if (stored && column == pivot) return add_product(x[column], value, sum);
    mirror(k, true);
    return add_product_led<direct.in_rest>(value, x[column], sum);
  };
  const T start = Policy.diag == diagonal_term::unit_in_sum ? x[pivot] : T{};
  if (Policy.empty_rows_skip_lanes && row.size == 0) return start;
  const T sum = lane_sum<direct.sum>(row.size, start, add_vector, add_scalar);
  // A row shorter than a vector has its sum apart from the lanes, which hold +0.
  const bool short_row = row.size < simd::vec<T>::lanes;
  return short_row && row.size >= Policy.folds_short_sums_from ? T{} + sum : sum;
}

/// A row's two sums: y at the row plus alpha times the sum of value times x over every entry, and
/// the sum that the row takes out again, of x times (value alpha) over the entries outside the
/// `used` columns; +0 where there are none. Where the policy starts the correction from minus the
/// row's sum, y at the row as it was, and alpha times the correction, which takes out the `other`
/// columns alone.
template <class T>
struct corrected_row {
  T with_row, taken_out;
};

/// The walk of a row for both its sums. Each entry of the `used` columns adds value times `factor`
/// to y at its column; the others go to the correction. Where the correction takes the row in the
/// sum's vectors, `keeps(k, n, outside)` gives the lanes that it keeps of the vector at k, of n
/// lanes, `outside` being those outside the used columns, and `take_vector(kept, values, xs)` takes
/// them; elsewhere it takes one term at a time, in order, by `take_single(k)`. A vector's x feeds
/// both sums. Returns the row's sum.
template <mirror_policy Policy, class T, class I, class Keeps, class TakeVector, class TakeSingle>
QEL_INLINE T walk_corrected_row(sparse_row<T, I> row, column_band used, T factor, const T* x, T* y,
                                Keeps keeps, TakeVector take_vector, TakeSingle take_single) {
  using V = simd::vec<T>;
  constexpr dot_order direct = Policy.direct;
  constexpr sum_schedule taken_out = Policy.correction;
  // The correction's vectors, if any, are whole, or the last one masked into them; its other terms
  // are taken one at a time. Those of the sum are the same, but its own rest may be single terms.
  constexpr bool rest_is_masked = taken_out.rest == sum_rest::into_first;
  constexpr bool in_vectors = taken_out.block == 1;
  static_assert(well_formed(taken_out) && well_formed(direct.sum));
  static_assert(taken_out.accumulators == 1 && (taken_out.block == 1 || !rest_is_masked) &&
                taken_out.block <= 1 && !direct.sum.half_vectors &&
                (direct.sum.rest != sum_rest::scalar || taken_out.block == 0));
  const auto mirror = [&](index k, lead leader) QEL_LAMBDA {
    const T value = conj_if<Policy.conjugate_mirror>(row.values[k]);
    T& target = y[row.columns[k]];
    target = leader == lead::first ? add_product(value, factor, target)
                                   : add_product(factor, value, target);
  };
  const auto correct_single = [&](index k) QEL_LAMBDA {
    if (used.contains(row.columns[k])) return mirror(k, Policy.mirror_rest_lead);
    take_single(k);
  };
  const auto correct_vector = [&](index k, index n, V values, V xs) QEL_LAMBDA {
    const auto inside = used.template lanes_of<T>(row.columns + k, n);
    const auto kept = keeps(k, n, simd::first<T>(n) & !inside);
    const unsigned mirrored = simd::detail::lane_bits<T>(inside);
    QEL_UNROLL for (int lane = 0; lane < V::lanes; ++lane) {
      if (lane == n) break;
      if (mirrored >> lane & 1) mirror(k + lane, lead::first);
    }
    take_vector(kept, values, xs);
  };

  const auto add_vector = [&](index k, auto count, V sum) QEL_LAMBDA {
    const sparse_row<T, I> block = row.from(k);
    if (lanes_in<T>(count) == V::lanes) prefetch_beyond(block.values, block.columns);
    const V values = conj_if<direct.conjugate>(simd::load(block.values, mask_of<T>(count)));
    const V xs = assemble_x<T>(
        [&](int lane) QEL_LAMBDA -> const T& { return x[block.columns[lane]]; }, count);
    const index n = lanes_in<T>(count);
    if (in_vectors && (rest_is_masked || n == V::lanes)) {
      correct_vector(k, n, values, xs);
    } else {
      QEL_UNROLL for (int lane = 0; lane < V::lanes; ++lane) {
        if (lane == n) break;
        correct_single(k + lane);
      }
    }
    constexpr lead leader =
        std::is_same_v<decltype(count), simd::whole> ? direct.in_blocks : direct.in_rest;
    if constexpr (!direct.fused_lanes) return sum + mul_led<leader>(values, xs);
    return add_product_led<leader>(values, xs, sum);
  };
  // The term goes in before the mirror's store, which the compiler cannot tell from the values.
  const auto add_scalar = [&](index k, T sum) QEL_LAMBDA {
    const T value = conj_if<direct.conjugate>(row.values[k]);
    const T with_term = add_product_led<direct.in_rest>(value, x[row.columns[k]], sum);
    correct_single(k);
    return with_term;
  };
  return lane_sum<direct.sum>(row.size, T{}, add_vector, add_scalar);
}

/// The two sums of a row, `y_row` being y at the row, with the correction from +0.
template <mirror_policy Policy, class T, class I>
QEL_INLINE corrected_row<T> sum_and_take_out(sparse_row<T, I> row, column_band used, T alpha,
                                             T factor, const T* x, T* y, T y_row) {
  using V = simd::vec<T>;
  constexpr sum_schedule taken_out = Policy.correction;
  V kept_sum{};
  bool took_out = false;
  T singles{};
  const auto keeps = [](index, index, simd::mask<T> outside) QEL_LAMBDA { return outside; };
  const auto take_vector = [&](simd::mask<T> kept, V values, V xs) QEL_LAMBDA {
    if (!any(kept)) return;
    took_out = true;
    const V term = add_product_led<lead::second>(mul(values, simd::broadcast(alpha)), xs, kept_sum);
    kept_sum = select(kept, term, kept_sum);
  };
  const auto take_single = [&](index k) QEL_LAMBDA {
    const T value = conj_if<Policy.direct.conjugate>(row.values[k]);
    const T xk = x[row.columns[k]];
    const T weighed = Policy.alpha_leads_correction_rest ? mul(alpha, value) : mul(value, alpha);
    singles = add_product_led<lead::second>(weighed, xk, singles);
  };
  const T sum =
      walk_corrected_row<Policy>(row, used, factor, x, y, keeps, take_vector, take_single);

  const T with_row = Policy.empty_rows_keep_y && row.size == 0
                         ? y_row
                         : add_product_led<scalar_lead<T>>(alpha, sum, y_row);
  if constexpr (taken_out.rest == sum_rest::into_first) {
    // Nothing taken out leaves +0 in every lane, which fold to +0.
    if (!took_out) return {with_row, T{}};
    return {with_row, lane_total<taken_out>(kept_sum) + T{}};
  } else {
    const bool has_vectors = taken_out.block == 1 && row.size >= V::lanes;
    return {with_row, has_vectors ? lane_total<taken_out>(kept_sum) + singles : singles};
  }
}

/// The two sums of a row whose correction starts from minus the row's sum and takes out the
/// `other` columns alone, its terms led as those of the sum: y at the row as it was, and alpha
/// times the correction.
template <mirror_policy Policy, class T, class I>
QEL_INLINE corrected_row<T> sum_and_take_from_minus_sum(sparse_row<T, I> row, column_band used,
                                                        column_band other, T alpha, T factor,
                                                        const T* x, T* y, T y_row) {
  using V = simd::vec<T>;
  constexpr dot_order direct = Policy.direct;
  constexpr sum_schedule taken_out = Policy.correction;
  V kept_sum{};
  bool takes_singles = false;
  // Where every lane is mirrored, the other triangle has none.
  const auto keeps = [&](index k, index n, simd::mask<T> outside) QEL_LAMBDA {
    return any(outside) ? other.template lanes_of<T>(row.columns + k, n) : outside;
  };
  const auto take_vector = [&](simd::mask<T> kept, V values, V xs) QEL_LAMBDA {
    if (!any(kept)) return;
    kept_sum = select(kept, add_product_led<direct.in_blocks>(values, xs, kept_sum), kept_sum);
  };
  // The single terms are known once the sum is: here only whether there are any.
  const auto take_single = [&](index k) QEL_LAMBDA {
    if (other.contains(row.columns[k])) takes_singles = true;
  };
  const T sum =
      walk_corrected_row<Policy>(row, used, factor, x, y, keeps, take_vector, take_single);

  // The single terms follow minus the sum, in order.
  T left = -sum;
  const bool in_vectors = taken_out.block == 1;
  const index lanes = V::lanes, singles_from = in_vectors ? round_down(row.size, lanes) : 0;
  if (takes_singles)
    for (index k = singles_from; k < row.size; ++k) {
      if (!other.contains(row.columns[k])) continue;
      const T value = conj_if<direct.conjugate>(row.values[k]);
      left = add_product_led<direct.in_rest>(value, x[row.columns[k]], left);
    }
  if (in_vectors && row.size >= lanes)
    left = lane_total<taken_out>(kept_sum) + left;
  else if (row.size >= Policy.folds_short_corrections_from)
    left = T{} + left;
  return {y_row, mul_led<scalar_lead<T>>(alpha, left)};
}

/// The two sums of a row, `y_row` being y at the row, by the policy's correction.
template <mirror_policy Policy, class T, class I>
QEL_INLINE corrected_row<T> sum_and_correction(sparse_row<T, I> row, column_band used,
                                               column_band other, T alpha, T factor, const T* x,
                                               T* y, T y_row) {
  if constexpr (Policy.negated_sum)
    return sum_and_take_from_minus_sum<Policy>(row, used, other, alpha, factor, x, y, y_row);
  else
    return sum_and_take_out<Policy>(row, used, alpha, factor, x, y, y_row);
}

/// x and y start at row number `first_row`, counted from 0.
template <mirror_policy Policy, class T, class I>
void mirror_rows(csr_product<T, I> p, triangle part, index base, index first_row) {
  const T* x = numbered_from(base + first_row, p.x);
  T* y = numbered_from(base + first_row, p.y);
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    const auto row = p.a.row(i);
    prefetch_beyond(row.values, row.columns);
    const index pivot = i + base;
    const T scaled_x = Policy.x_leads_short_rows && row.size < simd::vec<T>::lanes
                           ? mul(x[pivot], p.alpha)
                           : mul_led<scalar_lead<T>>(p.alpha, x[pivot]);
    const T factor = Policy.negate_mirror ? -scaled_x : scaled_x;
    if constexpr (Policy.corrects) {
      const triangle opposite = part == triangle::lower ? triangle::upper : triangle::lower;
      const auto [with_row, taken_out] = sum_and_correction<Policy>(
          row, triangle_band(part, pivot, false), triangle_band(opposite, pivot, false), p.alpha,
          factor, x, y, y[pivot]);
      if constexpr (Policy.diag == diagonal_term::unit_added)
        y[pivot] = (with_row - taken_out) + scaled_x;
      else if constexpr (Policy.diag == diagonal_term::unit_before_taken_out)
        y[pivot] = (with_row + scaled_x) - taken_out;
      else if constexpr (Policy.diag == diagonal_term::unit_fused)
        y[pivot] = add_product(p.alpha, x[pivot], with_row) - taken_out;
      else
        y[pivot] = with_row - taken_out;
      continue;
    }
    const T sum = mirror_row<Policy>(row, part, pivot, factor, x, y);

    T result = add_product_led<scalar_lead<T>>(p.alpha, sum, y[pivot]);
    if (Policy.diag == diagonal_term::unit_added) result += scaled_x;
    if (Policy.diag == diagonal_term::unit_fused) result = add_product(p.alpha, x[pivot], result);
    y[pivot] = result;
  }
}

template <member M, class T, class I>
void mirrored_product(const csr_product<T, I>& p, const I* y_size) {
  scale_or_clear(*y_size, p.beta, p.y);
  mirror_rows<mirror_policy_of<T, I>(M)>(p, M.part, M.base,
                                         is_slice_relative(M) ? p.rows.begin : 0);
}

/// y += A x over a whole symmetric matrix, whose diagonal entries stand at the end of their rows
/// that faces the other triangle. No other column is tested.
template <class I>
void add_symmetric_product(triangle part, index order, csr_view<double, I> a, index base,
                           const double* x, double* y) {
  constexpr dot_order order_of_sum{.sum = {4, 2, sum_rest::into_first}};
  x = numbered_from(base, x);
  y = numbered_from(base, y);
  for (index i = 0; i < order; ++i) {
    auto row = a.row(i);
    const index pivot = i + base, place = part == triangle::lower ? row.size - 1 : 0;
    const double factor = row.size > 0 ? x[pivot] : 0;
    if (row.size > 0 && row.columns[place] == pivot) {
      y[pivot] = fma(row.values[place], factor, y[pivot]);
      row = part == triangle::lower ? row.first(place) : row.from(1);
    }
    const double sum = row_dot<order_of_sum>(row, x, every_column{}, 0.0, [&](index k) QEL_LAMBDA {
      y[row.columns[k]] = fma(row.values[k], factor, y[row.columns[k]]);
    });
    y[pivot] += sum;
  }
}

}  // namespace qel::spblas

#define QEL_DEFINE_MIRRORED(name, T, I) QEL_DEFINE_CSR_MV(mirrored_product, name, T, I)
