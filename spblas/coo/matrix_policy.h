// The COO products with a matrix, member by member. A column-major product walks the entries once
// for each column, as the product with a vector does, with the entry policy below; a row-major one
// takes each entry once and updates a run of the row, in vectors, with `direct`, `diagonal` and,
// in the last part of a run that does not fill a vector, `row_rest`.
#pragma once

#include "spblas/coo/product_policy.h"

namespace qel::spblas {

struct coo_mm_policy {
  coo_mv_policy entries;
  update_form row_rest = entries.direct;  ///< The direct update in the masked end of a run.
  /// A general column-major member with more than 2 m entries and a slice of two columns walks
  /// them with these, where `pairs` says so.
  bool pairs = false;
  coo_mv_policy paired[2] = {entries, entries};
};

template <class T, class I>
consteval coo_mv_policy general_mm_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  if (m.dense == layout::row_major)
    return {.direct = by_type<T>(alpha_value, alpha_value, alpha_value, value_alpha)};
  if constexpr (is_complex<T>) {
    const bool plain_cfloat = std::is_same_v<T, cfloat> && (!lp64 || m.op == operation::plain);
    if (plain_cfloat) return {.width = 8, .block = value_alpha, .direct = alpha_value};
    if (lp64) return {.width = 8, .block = value_alpha, .direct = value_alpha};
    return {.direct = value_alpha};
  } else {
    if (lp64 && is_single<T>) return {.width = 16, .rest = coo_rest::masked, .block = alpha_value};
    if (lp64 || !is_single<T>) return {.width = 8, .block = alpha_value, .direct = alpha_value};
    return {.direct = alpha_value};
  }
}

template <class T, class I>
consteval coo_mv_policy mirrored_mm_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  const bool row_major = m.dense == layout::row_major;
  // The members whose 32-bit forms follow the 64-bit ones: single complex, operation n or
  // row-major.
  const bool as_wide = std::is_same_v<T, cfloat> && (row_major || m.op == operation::plain);
  if (m.shape == structure::skew) {
    if (!is_complex<T> || (lp64 && !as_wide))
      return {.direct = by_type<T>(alpha_value, alpha_value, value_alpha, value_alpha)};
    if (std::is_same_v<T, cfloat>) return {.direct = row_major ? alpha_value : scale_first};
    return {.direct = value_alpha};
  }
  if (lp64 && !as_wide) {
    if (std::is_same_v<T, float> && !row_major && m.unit())
      return {.width = 16,
              .rest = coo_rest::masked,
              .block = alpha_value,
              .direct = alpha_value,
              .diagonal = alpha_value,
              .passes = true};
    const update_form all = is_complex<T> ? value_alpha : alpha_value;
    return {.direct = all, .diagonal = all};
  }
  if (lp64) return {.direct = value_alpha, .diagonal = value_alpha};
  const update_form direct = is_complex<T> ? x_alpha : alpha_x;
  return {.direct = direct, .diagonal = is_complex<T> ? value_alpha : alpha_value};
}

template <class T, class I>
consteval coo_mv_policy diagonal_mm_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  coo_mv_policy p{.direct = by_type<T>(alpha_value, alpha_value, alpha_value, value_alpha)};
  if (lp64 && m.dense == layout::column_major) {
    if (std::is_same_v<T, float>) p = {.width = 16, .rest = coo_rest::masked, .block = alpha_value};
    if (std::is_same_v<T, double>) p = {.width = 16, .block = alpha_value, .direct = alpha_value};
    if (is_complex<T> && !(std::is_same_v<T, cfloat> && m.op == operation::plain))
      p = {.direct = value_alpha};
  }
  p.diagonal = p.direct;
  return p;
}

/// alpha scales the value where the diagonal is stored, and the element of B where it is a unit.
template <class T, class I>
consteval coo_mv_policy triangular_mm_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  const bool x_leads_alpha =
      std::is_same_v<T, cdouble> || (is_complex<T> && m.dense == layout::row_major);
  const update_form unit = x_leads_alpha ? x_alpha : alpha_x;
  const update_form stored = std::is_same_v<T, cdouble> ? value_alpha : alpha_value;
  const update_form plain = m.unit() ? unit : stored;
  if (m.dense == layout::row_major || !lp64) return {.direct = plain};
  if (std::is_same_v<T, float>) return {.width = 16, .rest = coo_rest::masked, .block = plain};
  if (std::is_same_v<T, double>) return {.width = 16, .block = plain, .direct = plain};
  if (std::is_same_v<T, cfloat> && m.op == operation::conjugate && !m.unit())
    return {.width = 8, .block = value_alpha, .direct = alpha_value};
  return {.direct = plain};
}

template <class T, class I>
consteval coo_mm_policy coo_mm_policy_of(member m) {
  coo_mv_policy entries;
  switch (m.shape) {
    case structure::general: entries = general_mm_policy<T, I>(m); break;
    case structure::diagonal: entries = diagonal_mm_policy<T, I>(m); break;
    case structure::triangular: entries = triangular_mm_policy<T, I>(m); break;
    default: entries = mirrored_mm_policy<T, I>(m);
  }
  coo_mm_policy policy{entries};
  if (m.shape == structure::general && m.dense == layout::column_major) {
    using namespace forms;
    constexpr bool lp64 = is_lp64<I>;
    const bool conjugated = m.op == operation::conjugate;
    if (std::is_same_v<T, cfloat> && !(lp64 && conjugated)) {
      // The first column lets the scale lead in blocks too, the second only after them.
      const update_form b_leads{factor::value, factor::alpha, false};
      policy.pairs = true;
      policy.paired[0] = {.width = 8, .block = b_leads, .direct = scale_first};
      policy.paired[1] = {.width = 8, .block = value_alpha, .direct = scale_first};
    } else if ((std::is_same_v<T, cfloat> || std::is_same_v<T, double>)&&lp64) {
      // The entries after the last block make one more block, masked.
      policy.pairs = true;
      policy.paired[0] = policy.paired[1] = {
          .width = 8, .rest = coo_rest::masked, .block = is_complex<T> ? value_alpha : alpha_value};
    } else if (std::is_same_v<T, double>) {
      // Both columns in one pass, as the column walk forms their terms.
      policy.pairs = true;
    }
  }
  // Row-major single complex skew members let B lead in the masked end of a run.
  if (std::is_same_v<T, cfloat> && m.shape == structure::skew && m.dense == layout::row_major)
    policy.row_rest = forms::scale_first;
  return policy;
}

}  // namespace qel::spblas
