// What tells the symmetric, Hermitian and skew members apart: conjugations and signs, and the order
// of their arithmetic. The members fall into two schemes.
//
//   filtered  short blocks and mostly a scalar rest; a unit diagonal starts the row's sum
//   full-row  long blocks in several accumulators; a unit diagonal is added to y afterwards
//
// A skew member, and every other full-row member, sums every stored entry of its row and corrects
// the row afterwards: the entries of the used triangle are mirrored, the others taken out again in
// a sum of their own. A complex member with a stored diagonal keeps that in the row and starts the
// correction from minus the row's sum, of which y then loses alpha times what is left.
#pragma once

#include <limits>

#include "spblas/member.h"
#include "support/policy_table.h"
#include "support/row_dot.h"

namespace qel::spblas {

enum class diagonal_term {
  none,
  stored,
  unit_in_sum,            ///< y += alpha (sum + x)
  unit_added,             ///< y = (y + alpha sum) + alpha x
  unit_fused,             ///< The same, with alpha x unrounded.
  unit_before_taken_out,  ///< y = ((y + alpha sum) + alpha x) - taken out, in a corrected row.
};

struct mirror_policy {
  dot_order direct;
  diagonal_term diag = diagonal_term::none;
  bool conjugate_mirror = false;
  bool negate_mirror = false;
  /// For value times (alpha x) after the row's last whole vector. Before it, the value leads.
  lead mirror_rest_lead = lead::first;
  /// Whether x, and not alpha, leads their product in a row shorter than a vector.
  bool x_leads_short_rows = false;
  /// Whether the row's sum takes every entry, and a correction walks the row again.
  bool corrects = false;
  /// Of the terms that the correction takes out, x times (value alpha), x leading.
  sum_schedule correction = masked_rest;
  /// Whether alpha leads its product with the value in the correction's scalar rest.
  bool alpha_leads_correction_rest = false;
  /// Whether an empty row leaves y without adding alpha times its sum.
  bool empty_rows_keep_y = false;
  /// Whether the correction starts from minus the row's sum and takes out the other triangle
  /// alone, its terms led as those of the sum; y then loses alpha times the correction.
  bool negated_sum = false;
  /// From how many entries on a row shorter than a vector adds the correction's (+0) lanes to it.
  index folds_short_corrections_from = std::numeric_limits<index>::max();
  /// The same for the sum of a row in one pass, which a zero shows by its sign.
  index folds_short_sums_from = std::numeric_limits<index>::max();
  /// Whether a row without entries takes its sum as it starts, without its lanes.
  bool empty_rows_skip_lanes = false;
};

/// Whether the entries act conjugated in their own row.
constexpr bool conjugates_direct(member m) {
  return m.op != operation::plain;  // The transpose of a Hermitian matrix is its conjugate.
}

constexpr bool is_full_row(member m) {
  const bool plain_symmetric = m.shape == structure::symmetric && m.op == operation::plain;
  return m.shape == structure::skew || (m.base == 0 && (m.unit() || !plain_symmetric));
}

/// Whether x and y start at the first row of the slice.
constexpr bool is_slice_relative(member m) {
  return m.shape == structure::symmetric && m.op == operation::plain && m.part == triangle::upper &&
         !m.unit();
}

/// The row's sum of the full-row members, how a unit diagonal enters, and the leads of the terms
/// that start from alpha x: complex single precision with 64-bit integers and a unit diagonal lets
/// x lead alpha x in a row shorter than a vector, and, where the mirror is conjugated, alpha x
/// lead the mirror terms after the last whole vector. In tests/spblas/csr_mv/products_test.cpp,
/// CsrMv.RowSumsKeepTheirOrder and CsrMv.FullRowProductsSumWholeRowsAndCorrectThem hold each sum
/// below in a member of it, and CsrMv.MirrorTermsAndUnitDiagonalsKeepTheirLeads the unit
/// diagonals and the leads.
struct full_row_order {
  std::string_view type, integers, base, op, shape, diag;
  sum_schedule sum;
  diagonal_term unit;
  lead mirror_rest = lead::first;
  bool x_leads_short_rows = false;
};

namespace full_rows {
using enum sum_rest;
using enum diagonal_term;
using enum lead;
// clang-format off
inline constexpr full_row_order orders[] = {
    // type  integers  base  op     shape  diag  sum                  unit diagonal  mirror rest  x leads short rows
    {"s",    "lp64",   "*",  "*",   "*",   "*",  {4, 4, into_merged}, unit_fused},
    {"s",    "ilp64",  "*",  "*",   "*",   "*",  {2, 2, into_merged}, unit_added},
    {"d",    "lp64",   "0",  "*",   "*",   "*",  {2, 2, in_turn},     unit_fused},
    {"d",    "lp64",   "*",  "*",   "*",   "*",  {4, 2, into_first},  unit_fused},
    {"d",    "ilp64",  "*",  "*",   "*",   "*",  {4, 2, into_first},  unit_added},
    {"c",    "ilp64",  "*",  "tcs", "s",   "u",  {4, 2, into_first},  unit_added,    second,      true},
    {"c",    "ilp64",  "*",  "*",   "*",   "u",  {4, 2, into_first},  unit_added,    first,       true},
    {"c",    "*",      "*",  "*",   "*",   "*",  {4, 2, into_first},  unit_added},
    {"z",    "*",      "*",  "*",   "*",   "*",  {4, 2, scalar},      unit_added},
};
// clang-format on
}  // namespace full_rows

template <class T, class I>
constexpr mirror_policy full_row_policy(member m) {
  const full_row_order row = member_row(full_rows::orders, keys_of<T, I>(m));
  return {.direct = x_led_order(row.sum, conjugates_direct(m)),
          .diag = row.unit,
          .mirror_rest_lead = row.mirror_rest,
          .x_leads_short_rows = row.x_leads_short_rows};
}

/// The row's sum of the filtered members: its schedule, the lead of the products in its rest
/// (first the value, second x), `folds_short_sums_from`, the lead of the mirror terms after the
/// last whole vector (first the value, second alpha x), and `empty_rows_skip_lanes`. A unit
/// diagonal starts the row's sum with x. In tests/spblas/csr_mv/products_test.cpp,
/// CsrMv.RowSumsKeepTheirOrder holds the schedules and leads below in members of them; in
/// tests/spblas/csr_mv/order_test.cpp, CsrMvOrder.ZeroSumsOfUnitRowsKeepTheSignTheirStepsGive and
/// CsrMvOrder.ZeroSumsOfComplexUnitRowsKeepTheSignTheirStepsGive hold the folds of short unit rows.
struct filtered_order {
  std::string_view type, integers, base, op, shape, diag;
  sum_schedule sum;
  lead rest;
  index folds_from;
  lead mirror_rest = lead::first;
  bool empty_rows_skip_lanes = false;
};

namespace filtered_rows {
using enum lead;
inline constexpr index never = std::numeric_limits<index>::max();
inline constexpr sum_schedule half_vectors{.half_vectors = true};
// clang-format off
inline constexpr filtered_order orders[] = {
    // type  integers  base  op   shape  diag  sum           rest    unit rows fold from  mirror rest  empty rows skip lanes
    {"s",    "lp64",   "1",  "*", "*",   "n",  half_vectors, first,  never},
    {"s",    "ilp64",  "*",  "*", "*",   "u",  masked_rest,  first,  never,               first,       true},
    {"s",    "*",      "*",  "*", "*",   "*",  masked_rest,  first,  never},
    {"d",    "lp64",   "*",  "*", "*",   "u",  scalar_rest,  first,  0},
    {"d",    "ilp64",  "*",  "*", "*",   "u",  scalar_rest,  first,  1},
    {"d",    "*",      "*",  "*", "*",   "n",  scalar_rest,  first,  never},
    {"c",    "lp64",   "*",  "*", "*",   "n",  scalar_rest,  second, never,               second},
    {"c",    "lp64",   "*",  "*", "*",   "u",  scalar_rest,  first,  0,                   second},
    {"c",    "ilp64",  "*",  "*", "*",   "n",  one_by_one,   first,  never,               second},
    {"c",    "ilp64",  "*",  "n", "s",   "u",  scalar_rest,  first,  0,                   second},
    {"c",    "ilp64",  "*",  "*", "*",   "u",  scalar_rest,  first,  1,                   second},
    {"z",    "lp64",   "1",  "n", "s",   "n",  {2, 2},       first,  never},
    {"z",    "*",      "*",  "n", "*",   "*",  one_by_one,   first,  never},
    {"z",    "*",      "*",  "*", "*",   "*",  one_by_one,   second, never},
};
// clang-format on
}  // namespace filtered_rows

template <class T, class I>
constexpr mirror_policy filtered_policy(member m) {
  const filtered_order row = member_row(filtered_rows::orders, keys_of<T, I>(m));
  return {.direct = {.sum = row.sum, .in_rest = row.rest, .fused_lanes = !row.sum.half_vectors},
          .diag = diagonal_term::unit_in_sum,
          .mirror_rest_lead = row.mirror_rest,
          .folds_short_sums_from = row.folds_from,
          .empty_rows_skip_lanes = row.empty_rows_skip_lanes};
}

/// How the full-row members correct their rows: the schedule of the terms taken out, and what
/// their rows do besides. Skew and complex members take those terms in vectors, the last one
/// masked, in real data; in vectors and then one term at a time in complex single precision, with
/// alpha leading its product with the value there; one term at a time in complex double precision.
/// The real symmetric members with a unit diagonal take out the stored diagonal too, and with
/// 32-bit integers an empty row adds only alpha x. A complex unit diagonal with 32-bit integers
/// comes before the correction, and a Hermitian row without entries adds only alpha x but in
/// complex double precision with 32-bit integers. A complex stored diagonal starts the correction
/// from minus the row's sum, whose (+0) lanes single precision adds to it in every Hermitian row
/// and in every other row with entries.
struct correction_order {
  std::string_view type, integers, shape, diag;
  sum_schedule correction;
  bool alpha_leads_rest = false, empty_rows_keep_y = false, unit_before_taken_out = false,
       negated_sum = false;
  index folds_from = std::numeric_limits<index>::max();
};

namespace corrections {
// clang-format off
inline constexpr correction_order orders[] = {
    // type  integers  shape  diag  taken out    alpha leads  empty rows keep y  unit first  negated  folds from
    {"sd",   "*",      "a",   "*",  masked_rest},
    {"c",    "*",      "a",   "*",  scalar_rest, true},
    {"z",    "*",      "a",   "*",  one_by_one},
    {"sd",   "lp64",   "*",   "*",  masked_rest, false,       true},
    {"sd",   "ilp64",  "*",   "*",  masked_rest},
    {"c",    "lp64",   "h",   "u",  scalar_rest, true,        true,              true},
    {"c",    "lp64",   "*",   "u",  scalar_rest, true,        false,             true},
    {"c",    "ilp64",  "h",   "u",  scalar_rest, true,        true},
    {"c",    "ilp64",  "*",   "u",  scalar_rest, true},
    {"c",    "*",      "h",   "n",  scalar_rest, true,        false,             false,      true,    0},
    {"c",    "*",      "*",   "n",  scalar_rest, true,        false,             false,      true,    1},
    {"z",    "lp64",   "*",   "u",  one_by_one,  false,       false,             true},
    {"z",    "ilp64",  "h",   "u",  one_by_one,  false,       true},
    {"z",    "ilp64",  "*",   "u",  one_by_one},
    {"z",    "*",      "*",   "n",  one_by_one,  false,       false,             false,      true},
};
// clang-format on
}  // namespace corrections

template <class T, class I>
consteval mirror_policy mirror_policy_of(member m) {
  mirror_policy policy = is_full_row(m) ? full_row_policy<T, I>(m) : filtered_policy<T, I>(m);
  policy.direct.conjugate = conjugates_direct(m);
  policy.conjugate_mirror = conjugates_direct(m) != (m.shape == structure::hermitian);
  policy.negate_mirror = m.shape == structure::skew;
  if (is_full_row(m)) {
    const correction_order row = member_row(corrections::orders, keys_of<T, I>(m));
    policy.corrects = true;
    policy.correction = row.correction;
    policy.alpha_leads_correction_rest = row.alpha_leads_rest;
    policy.empty_rows_keep_y = row.empty_rows_keep_y;
    if (row.unit_before_taken_out) policy.diag = diagonal_term::unit_before_taken_out;
    policy.negated_sum = row.negated_sum;
    policy.folds_short_corrections_from = row.folds_from;
  }
  if (!m.unit()) policy.diag = policy.negate_mirror ? diagonal_term::none : diagonal_term::stored;
  return policy;
}

}  // namespace qel::spblas
