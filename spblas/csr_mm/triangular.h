// Products with a triangular matrix, and with a skew one, which is a strict triangle minus its
// transpose. alpha goes on the values. An entry outside the triangle leaves its lane unused.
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

/// The order of a row's sum over the triangle.
template <class T, bool Conjugate>
inline constexpr dot_order triangle_order{
    .sum = {2, 2,
            by_type<T>(sum_rest::into_merged, sum_rest::into_first, sum_rest::into_first,
                       sum_rest::scalar)},
    .conjugate = Conjugate,
    .in_blocks = lead::second,
    .in_rest = lead::second};

/// C's strip plus the row's sum over the triangle. `visit(k)` is called for the entries in it.
template <bool Conjugate, class T, class I, class Strip, class Visit = no_visit>
QEL_INLINE auto with_row_sum(const csr_mm<T, I>& p, sparse_row<T, I> row, index pivot, index j,
                             Strip strip, Visit visit = {}) {
  const auto c = p.c.load(pivot, j, strip);
  if (row.size == 0) return c;
  return strip_dot<triangle_order<T, Conjugate>>(row, p.b, j, strip, c, p.band(pivot), visit,
                                                 times<T>{p.alpha});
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

template <class T, class I>
consteval scatter_policy skew_mirror_policy(member m) {
  const bool masked_rest =
      is_lp64<I> && m.dense == layout::column_major && (m.base == 0 || conjugates(m.op));
  const bool alpha_leads_rest = std::is_same_v<T, cfloat> && !masked_rest;
  return {.conjugate = conjugates(m.op),
          .alpha = alpha_leads_rest ? alpha_on::values_leading_rest : alpha_on::values,
          .leader = scalar_lead<T>};
}

/// An element takes its own row's sum before any mirrored term. Those of a lower triangle come from
/// later rows, so one pass will do; an upper triangle needs two.
template <scatter_policy Mirror, class T, class I>
void add_skew(csr_mm<T, I> p) {
  if (p.kind.part == triangle::upper) {
    add_triangle<Mirror.conjugate>(p);
    p.alpha = -p.alpha;
    return add_transposed<Mirror>(p);
  }
  const bool contiguous = p.b.row_step == 1 && p.c.row_step == 1;
  p.for_each_strip([&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
    if constexpr (std::is_same_v<decltype(strip), one_column>) {
      if (contiguous) {  // The same sums, with the column addressed without its step.
        const T* b = p.b.data + j * p.b.column_step;
        T* c = p.c.data + j * p.c.column_step;
        const T factor = -b[pivot];
        const auto mirror = [&](index k) QEL_LAMBDA {
          T value = conj_if<Mirror.conjugate>(row.values[k]);
          if constexpr (Mirror.alpha != alpha_on::dense)
            value = scaled_value<Mirror.alpha>(row, k, value, p.alpha);
          T& target = c[row.columns[k]];
          target = add_product_led<Mirror.leader>(value, factor, target);
        };
        if (row.size > 0)
          c[pivot] = row_dot<triangle_order<T, Mirror.conjugate>>(row, b, p.band(pivot), c[pivot],
                                                                  mirror, times<T>{p.alpha});
        return;
      }
    }
    const auto factor = -p.b.load(pivot, j, strip);
    const auto mirror = [&](index k) QEL_LAMBDA {
      scatter_entry<Mirror>(row, k, p.alpha, factor, p.c, j, strip);
    };
    p.c.store(pivot, j, strip, with_row_sum<Mirror.conjugate>(p, row, pivot, j, strip, mirror));
  });
}

template <member M, class T, class I>
void skew_matrix_product(const mm_arguments<T, I>& args) {
  scale_and_add(M, args, add_skew<skew_mirror_policy<T, I>(M), T, I>);
}

}  // namespace qel::spblas
