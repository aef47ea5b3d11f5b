// The drivers of the solves: which kernel a member runs, and in which order of arithmetic.
#pragma once

#include "spblas/csr_triangular/substitution.h"
#include "support/buffer.h"

namespace qel::spblas {

enum class unknowns { vector, matrix };

template <class T, class I>
consteval dot_order upper_order(member m, unknowns kind) {
  using enum sum_rest;
  const bool vector = kind == unknowns::vector;
  const int single_accumulators = is_lp64<I> && (vector || m.base == 1) ? 4 : 2;
  const sum_rest double_rest = is_lp64<I> && (!vector || m.base == 0) ? in_turn : into_first;
  return x_led_order(by_type<T>(sum_schedule{single_accumulators, single_accumulators, into_merged},
                                sum_schedule{4, 2, double_rest}, sum_schedule{4, 2, into_first},
                                sum_schedule{4, 2, scalar}),
                     conjugates(m.op));
}

/// The value leads, but for most of the lower members in single precision.
template <class T>
consteval lead elimination_lead(member m, unknowns kind) {
  const bool exception = kind == unknowns::vector && m.base == 0 && m.unit();
  return std::is_same_v<T, cfloat> && m.part == triangle::lower && !exception ? lead::second
                                                                              : lead::first;
}

constexpr division division_of(member m, unknowns kind) {
  if (m.unit()) return division::none;
  return kind == unknowns::vector || transposes(m.op) ? division::direct : division::by_reciprocal;
}

/// The lower triangle with many columns, of n in all.
template <bool Conjugate, class T, class I>
void solve_lower(csr_system<T, I> s, division how, index n, index first_column) {
  constexpr std::int32_t work_alignment = 128;
  const work_buffer<T> work(n, work_alignment);
  if (!work) {
    const bool divides = !is_complex<T> && how != division::none;
    return substitute_columns<Conjugate>(s, divides ? division::direct : how);
  }
  // A lone column needs no sum in memory. In single complex precision, neither do those after the
  // last group of four, whose products have the other leading factor.
  const index width = s.x.width;
  const index together = std::is_same_v<T, cfloat> ? round_down(width, 4) : width > 1 ? width : 0;
  csr_system rest = s;
  rest.x = s.x.columns({together, width});
  s.x = s.x.columns({0, together});
  if (together > 0) substitute_forwards<Conjugate>(s, how, work.data() + first_column);
  substitute_columns<Conjugate>(rest, how);
}

template <member M, unknowns Kind, class T, class I>
void solve(const csr_system<T, I>& s, [[maybe_unused]] const T* alpha,
           [[maybe_unused]] const I* n = nullptr, [[maybe_unused]] index first_column = 0) {
  constexpr bool conjugate = conjugates(M.op);
  constexpr division how = division_of(M, Kind);
  if constexpr (M.shape == structure::diagonal) {
    constexpr bool strided = Kind == unknowns::matrix && M.dense == layout::column_major;
    divide_by_diagonal(s, alpha, strided ? lead::first : lead::second);
  } else if constexpr (transposes(M.op)) {
    eliminate<M.part, conjugate, elimination_lead<T>(M, Kind)>(s, how);
  } else if constexpr (M.part == triangle::upper) {
    substitute_backwards<upper_order<T, I>(M, Kind)>(s, how);
  } else if constexpr (Kind == unknowns::matrix) {
    solve_lower<conjugate>(s, how, *n, first_column);
  } else {
    substitute_columns<conjugate>(s, how);
  }
}

}  // namespace qel::spblas
