// How a COO triangular solve adds up a row: the members differ only there.
//
//   four_way  four scalar sums over groups of four terms, ((s0 + s1) + s2) + s3, and then the
//             terms left over one by one
//   one_chain every term in turn into one sum
//   lanes     two vector sums over blocks of four vectors of terms, A B A B, or of two, A B; what
//             is left goes one vector at a time into A + B, or one term at a time into a scalar
//             sum after it
#pragma once

#include "spblas/member.h"
#include "support/policy_table.h"

namespace qel::spblas {

enum class row_sum_shape {
  four_way,
  one_chain,
  lanes_masked_rest,  ///< Blocks of four vectors, A B A B.
  pairs_masked_rest,  ///< Blocks of two vectors, A B.
  lanes_scalar_rest,
};

template <class T, class I>
consteval row_sum_shape row_sum_shape_of(member m) {
  using enum row_sum_shape;
  if (m.part == triangle::upper || !is_lp64<I>) return four_way;
  if constexpr (std::is_same_v<T, float>) return lanes_masked_rest;
  if constexpr (std::is_same_v<T, double>) return lanes_scalar_rest;
  if constexpr (std::is_same_v<T, cfloat>)
    return m.base == 1 && m.op == operation::plain ? four_way : lanes_scalar_rest;
  return four_way;
}

/// What else tells the solves with one vector apart: the double and single complex members with
/// 64-bit integers lead the terms of their indexed path with the value, as their scans do, and the
/// double ones divide by mantissas, with no division: a refined reciprocal of the divisor's
/// mantissa forms the quotient of mantissas, one correction makes it good, and the difference of
/// the exponents scales it, rounding once more where it is subnormal. The others lead with x and
/// divide as `wide_quotient`. CooSolve.OneVectorSolvesKeepTheirMembersSteps and
/// CooSolve.OneVectorQuotientsFollowTheirMembersSteps (tests/spblas/coo/solves_test.cpp) hold
/// every row in every member.
struct single_solve_policy {
  std::string_view type, integers;
  bool value_leads = false;
  bool mantissa_quotient = false;
};

// clang-format off
inline constexpr single_solve_policy single_solve_policies[] = {
    // type  integers  value leads  by mantissas
    {"d",    "ilp64",  false,       true},
    {"c",    "ilp64",  true,        false},
    {"*",    "*",      false,       false},
};
// clang-format on

template <class T, class I>
consteval single_solve_policy single_solve_policy_of() {
  return member_row(single_solve_policies, keys_of_types<T, I>());
}

/// How the solves with many columns go: `block` columns at once, one per lane, each row's sum one
/// chain, or else column after column with the row sums of `shape`. Complex blocks divide with the
/// scaled vector quotient, lone columns with the wide one.
struct multiple_solve_policy {
  int block = 0;
  row_sum_shape shape = row_sum_shape::four_way;
  bool masked_rest_block = false;  ///< Columns after the last whole block make one more block.
};

template <class T, class I>
consteval multiple_solve_policy multiple_solve_policy_of(member m) {
  using enum row_sum_shape;
  constexpr bool lp64 = is_lp64<I>;
  constexpr int lanes = is_single<T> && !is_complex<T> ? 16 : 8;
  const bool lower = m.part == triangle::lower, by_rows = m.dense == layout::row_major;
  const multiple_solve_policy chains{16, one_chain, true};
  if constexpr (!is_complex<T>) {
    if (!lp64)
      return m.unit() ? multiple_solve_policy{} : multiple_solve_policy{lanes, one_chain, true};
    if (lower) {
      if (!is_single<T>) return {.shape = lanes_scalar_rest};
      return {.shape = by_rows ? pairs_masked_rest : lanes_masked_rest};
    }
    if (!m.unit()) return chains;
    return {.shape = !by_rows && !is_single<T> ? four_way : one_chain};
  } else {
    if (std::is_same_v<T, cfloat> && lp64) {
      const bool conjugated = m.op == operation::conjugate;
      if (lower && (by_rows || conjugated)) return {.shape = lanes_scalar_rest};
      if (!m.unit()) return chains;
      return {.shape = conjugated && !lower && by_rows ? one_chain : four_way};
    }
    if (m.unit()) return {};
    return {std::is_same_v<T, cdouble> && lp64 ? 16 : 8, one_chain, false};
  }
}

/// How the diagonal solves with many columns divide a row. Row-major members divide on lanes: real
/// and single complex ones every column, in blocks and then masked groups; double complex ones
/// whole blocks, and the columns after them one by one. Column-major members take every column
/// alone.
template <class T, class I>
consteval multiple_solve_policy diagonal_solve_policy_of(member m) {
  if (m.dense != layout::row_major) return {};
  if constexpr (std::is_same_v<T, cdouble>) return {is_lp64<I> ? 16 : 8};
  return {2 * simd::vec<real_t<T>>::lanes, row_sum_shape::one_chain, true};
}

/// How the scanning path adds up a row: over vectors of entries, or in one running sum that takes
/// the row's entries in storage order, each term with the value or with x as its leading factor.
struct scan_policy {
  bool running = false;
  bool value_leads = false;
  /// Lane sums: steps of `sums` vectors of entries, one vector into each sum. Then the entries
  /// after the last whole step go in masked steps of `rest_step` entries into the same sums, or,
  /// with `rest_step` 0, one at a time into a sum of their own (with `rest_value_leads`), which
  /// comes after the sum over the lanes.
  int sums = 0;
  int rest_step = 0;
  bool rest_value_leads = false;
  bool unfused_rest = false;  ///< The rest steps go into a vector of their own, product by product
                              ///< rounded, which is then added into the first lanes.
  /// With `rest_step` 0: the entries after the last whole step go one at a time onto the total of
  /// the lanes, not into a sum of their own.
  bool rest_onto_total = false;
};

/// The real solves scan in lane sums as follows. With many columns the double ones with 32-bit
/// integers keep the masked rest for unit triangles alone, and those with 64-bit integers take it
/// only for unit upper ones.
template <class T, class I>
consteval scan_policy real_lane_scan_of(member m, bool many_columns) {
  constexpr int lanes = simd::vec<T>::lanes;
  if constexpr (std::is_same_v<T, float>) {
    if (!is_lp64<I> && m.unit()) return {.sums = 1, .rest_step = 8, .unfused_rest = true};
    return {.sums = 1, .rest_step = lanes};
  } else {
    if (many_columns) {
      if (!is_lp64<I>)
        return {.sums = 1, .rest_step = m.unit() && m.part == triangle::upper ? lanes : 0};
      return {.sums = 2, .rest_step = m.unit() ? 2 * lanes : 0};
    }
    if (!is_lp64<I>) return {.sums = 1, .rest_onto_total = true};
    if (m.base == 1 && !m.unit()) return {.sums = 2};
    return {.sums = 2, .rest_step = 2 * lanes};
  }
}

/// The complex solves with one vector scan in lane sums as follows; single complex ones with
/// 64-bit integers in one vector, the rest of the entries after it.
template <class T, class I>
consteval scan_policy complex_lane_scan_of(member m) {
  const bool lower = m.part == triangle::lower, conjugated = m.op == operation::conjugate;
  if constexpr (std::is_same_v<T, cfloat>) {
    const int lanes = simd::vec<T>::lanes;
    if (!is_lp64<I>)
      return {.value_leads = true, .sums = 1, .rest_value_leads = true, .rest_onto_total = true};
    if (m.unit()) return {.value_leads = true, .sums = 2, .rest_step = 2 * lanes};
    if (conjugated && m.base == 0) return {.value_leads = true, .sums = 2, .rest_step = lanes};
    return {.value_leads = true, .sums = 2, .rest_value_leads = true};
  } else {
    const int lanes = simd::vec<T>::lanes;
    if (is_lp64<I>)
      return {.value_leads = true,
              .sums = 4,
              .rest_step = lower ? m.base == 0 ? 4 * lanes : 0 : 2 * lanes,
              .rest_value_leads = !conjugated};
    return {.value_leads = true, .sums = 2, .rest_value_leads = !conjugated};
  }
}

/// Double complex solves with a stored diagonal keep one running sum, and so do a few unit ones.
/// With one vector the value leads but under conjugation; with many columns x leads, but in the
/// row-major upper solves and the double complex row-major ones with 32-bit integers. The others
/// scan in lane sums.
template <class T, class I>
consteval scan_policy scan_policy_of(member m, bool many_columns) {
  if constexpr (!is_complex<T>) return real_lane_scan_of<T, I>(m, many_columns);
  constexpr bool lp64 = is_lp64<I>;
  const bool lower = m.part == triangle::lower, conjugated = m.op == operation::conjugate;
  const bool by_rows = m.dense == layout::row_major;
  const bool value_leads =
      by_rows && (!lower || (std::is_same_v<T, cdouble> && lp64));  // With many columns.
  if constexpr (std::is_same_v<T, cfloat>) {
    if (!many_columns) return complex_lane_scan_of<T, I>(m);
    // One sum of lanes, with a masked rest for the conjugated unit upper solves; or two.
    const bool masked = by_rows && !lower && m.unit() && conjugated;
    const bool one = masked || !lp64 || (by_rows && m.unit());
    return {.value_leads = value_leads,
            .sums = one ? 1 : 2,
            .rest_step = masked             ? 8
                         : !one && m.unit() ? 16
                                            : 0,
            .rest_value_leads = value_leads};
  }
  if (many_columns) {
    if (!m.unit() || (lower && !by_rows && !lp64))
      return {.running = true, .value_leads = value_leads};
    return {.value_leads = value_leads, .sums = 2, .rest_value_leads = value_leads};
  }
  if (!m.unit() || (lower && m.base == 1 && !lp64 && !conjugated))
    return {.running = true, .value_leads = !conjugated};
  if constexpr (is_complex<T>) return complex_lane_scan_of<T, I>(m);
  return {};
}

}  // namespace qel::spblas
