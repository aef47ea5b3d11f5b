// Products with a symmetric or Hermitian matrix, of which one triangle is stored. In one pass over
// a row, each entry adds to the row's sum and, mirrored, to C at its column. alpha goes on the
// finished sum, and on B for the mirrored terms.
#pragma once

#include "spblas/csr_mm/product.h"
#include "support/policy_table.h"

namespace qel::spblas {

struct symmetric_policy {
  dot_order direct;
  /// For value times (alpha B) after the row's last whole vector. Before it, the value leads.
  lead mirror_rest_lead = lead::first;
};

/// A row's sum. CsrMm.RowSumsKeepTheirOrder (tests/spblas/csr_mm/products_test.cpp) holds the row
/// of d with 64-bit integers in a member of it; no test holds the others bit for bit.
struct symmetric_sum {
  std::string_view type, integers, base, shape, layout, diag;
  sum_schedule sum;
};

// clang-format off
inline constexpr symmetric_sum symmetric_sums[] = {
    // type  integers  base  shape  layout  diag  sum
    {"s",    "ilp64",  "*",  "*",   "c",    "n",  scalar_rest},
    {"s",    "*",      "*",  "*",   "*",    "*",  masked_rest},
    {"d",    "lp64",   "*",  "*",   "f",    "u",  masked_rest},
    {"d",    "*",      "*",  "*",   "*",    "*",  scalar_rest},
    {"c",    "lp64",   "*",  "*",   "f",    "*",  scalar_rest},
    {"c",    "lp64",   "1",  "s",   "c",    "u",  one_by_one},
    {"c",    "*",      "*",  "*",   "*",    "u",  scalar_rest},
    {"c",    "*",      "*",  "*",   "*",    "*",  one_by_one},
    {"z",    "*",      "*",  "*",   "*",    "*",  one_by_one},
};
// clang-format on

template <class T, class I>
constexpr sum_schedule symmetric_schedule(member m) {
  const symmetric_sum row = member_row(symmetric_sums, keys_of<T, I>(m));
  return row.sum;
}

template <class T, class I>
consteval symmetric_policy symmetric_policy_of(member m) {
  const bool conjugate = m.op != operation::plain;  // A Hermitian transpose is the conjugate.
  const bool value_leads_rest = std::is_same_v<T, cdouble> && !is_lp64<I> && !conjugate;
  const bool b_leads_mirror =
      std::is_same_v<T, cfloat> && is_lp64<I> && m.dense == layout::column_major;
  dot_order direct = x_led_order(symmetric_schedule<T, I>(m), conjugate);
  if (value_leads_rest) direct.in_rest = lead::first;
  return {.direct = direct, .mirror_rest_lead = b_leads_mirror ? lead::second : lead::first};
}

template <symmetric_policy Policy, class T, class I>
void add_symmetric(csr_mm<T, I> p) {
  constexpr dot_order direct = Policy.direct;
  const bool conjugate_mirror = direct.conjugate != (p.kind.shape == structure::hermitian);
  // A unit diagonal begins the sum in the column-major members, and ends it in the others.
  const bool unit_first = p.kind.unit() && p.kind.dense == layout::column_major;
  const bool unit_last = p.kind.unit() && !unit_first;

  p.for_each_strip([&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
    const column_band used = p.band(pivot);
    const auto b = p.b.load(pivot, j, strip);
    const auto factor = mul_led<scalar_lead<T>>(spread(p.alpha, strip), b);
    const auto mirror = [&](index k) QEL_LAMBDA {
      const index column = row.columns[k];
      if (column == pivot) return;
      const T value = conjugate_mirror ? conj(row.values[k]) : row.values[k];
      if (Policy.mirror_rest_lead == lead::first || k < (row.size & -simd::vec<T>::lanes))
        add_to_strip(p.c, column, j, strip, value, factor);
      else
        add_to_strip<lead::second>(p.c, column, j, strip, value, factor);
    };

    auto sum = unit_first ? b : spread(T{}, strip);
    if constexpr (direct.in_rest == lead::second) {
      sum = strip_dot<direct>(row, p.b, j, strip, sum, used, mirror);
    } else {  // Even here B leads on the diagonal, which no `dot_order` can say.
      for (index k = 0; k < row.size; ++k) {
        const index column = row.columns[k];
        if (!used.contains(column)) continue;
        const auto value = spread(row.values[k], strip);
        mirror(k);
        sum += column == pivot ? mul(b, value) : mul(value, p.b.load(column, j, strip));
      }
    }
    add_to_strip<scalar_lead<T>>(p.c, pivot, j, strip, p.alpha, unit_last ? sum + b : sum);
  });
}

template <member M, class T, class I>
void symmetric_matrix_product(const mm_arguments<T, I>& args) {
  scale_and_add(M, args, add_symmetric<symmetric_policy_of<T, I>(M), T, I>);
}

}  // namespace qel::spblas
