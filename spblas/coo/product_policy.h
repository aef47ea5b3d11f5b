// What tells the COO products with a vector apart: which entries go in blocks, and how each
// entry's product rounds.
//
// Every update is y ± third (lead follow): a scale is formed from two of alpha, the value and the
// element of x, and the third factor multiplies it. In complex arithmetic the third factor leads
// (arith/complex.h's `mul`), and so does `lead` in the scale. Single entries fuse the last real
// product into the sum; blocks round every product.
#pragma once

#include "spblas/member.h"
#include "support/policy_table.h"

namespace qel::spblas {

enum class factor { alpha, value, x };

struct update_form {
  factor lead = factor::alpha, follow = factor::value;
  bool third_leads = true;  ///< Complex only: third (lead follow), or (lead follow) third.

  constexpr factor third() const {
    return factor(3 - int(lead) - int(follow));  // The one of the three that is left.
  }
};

namespace forms {
inline constexpr update_form alpha_value{factor::alpha, factor::value};  // v alpha, or alpha v real
inline constexpr update_form value_alpha{factor::value, factor::alpha};  // alpha v
inline constexpr update_form alpha_x{factor::alpha, factor::x};          // x alpha, or alpha x real
inline constexpr update_form x_alpha{factor::x, factor::alpha};          // alpha x
/// (v alpha) x with the scale leading.
inline constexpr update_form scale_first{factor::alpha, factor::value, false};
}  // namespace forms

/// What a block of entries does after the scalar path's rules.
enum class coo_rest {
  scalar,  ///< Entries after the last whole block go one at a time.
  masked,  ///< They make one more block, with the lanes past the end switched off.
};

struct coo_mv_policy {
  int width = 0;  ///< Entries a block; 0 where every entry goes on its own.
  coo_rest rest = coo_rest::scalar;
  update_form block{};     ///< Every update of a block; blocks round every product.
  update_form direct{};    ///< y[r] from x[c], and the mirror y[c] from x[r].
  update_form diagonal{};  ///< y[r] from x[r] for a stored diagonal entry.
  /// A block runs its direct, mirrored and diagonal updates as passes, one after the other.
  bool passes = false;
};

/// The zero-based general and the triangular members do the whole product in every call,
/// whatever their slice.
constexpr bool walks_all_entries(member m) {
  return (m.shape == structure::general && m.base == 0) || m.shape == structure::triangular;
}

/// A row of `coo_mv_rows::policies`: the members it holds in its key columns, op s being the
/// conjugate without the transpose, and their policy.
struct coo_mv_row {
  std::string_view type, integers, base, op, shape, diag;
  coo_mv_policy policy;
};

namespace coo_mv_rows {
using namespace forms;
using enum coo_rest;
// clang-format off
inline constexpr coo_mv_row policies[] = {
    // type  integers  base  op   shape  diag  width  rest    block        direct       diagonal     passes
    // The general members.
    {"c",    "lp64",   "0",  "*", "g",   "*",  {16,   scalar, value_alpha, alpha_value}},
    {"c",    "ilp64",  "*",  "*", "g",   "*",  {8,    scalar, value_alpha, alpha_value}},
    {"c",    "lp64",   "1",  "s", "g",   "*",  {8,    scalar, value_alpha, value_alpha}},
    {"z",    "ilp64",  "0",  "*", "g",   "*",  {8,    scalar, value_alpha, value_alpha}},
    {"cz",   "*",      "*",  "*", "g",   "*",  {0,    scalar, alpha_value, value_alpha}},
    {"s",    "ilp64",  "*",  "*", "g",   "*",  {0,    scalar, alpha_value, alpha_value}},
    {"d",    "ilp64",  "*",  "*", "g",   "*",  {8,    scalar, alpha_value, alpha_value}},
    {"s",    "lp64",   "*",  "*", "g",   "*",  {16,   masked, alpha_value, alpha_value}},
    {"d",    "lp64",   "0",  "*", "g",   "*",  {16,   scalar, alpha_value, alpha_value}},
    {"d",    "lp64",   "*",  "*", "g",   "*",  {8,    scalar, alpha_value, alpha_value}},
    // The diagonal members, whose diagonal update is their direct one.
    {"c",    "lp64",   "0",  "s", "d",   "*",  {16,   scalar, value_alpha, alpha_value, alpha_value}},
    {"c",    "lp64",   "0",  "*", "d",   "*",  {0,    scalar, alpha_value, alpha_value, alpha_value}},
    {"c",    "ilp64",  "*",  "*", "d",   "*",  {0,    scalar, alpha_value, alpha_value, alpha_value}},
    {"c",    "lp64",   "1",  "s", "d",   "*",  {8,    scalar, value_alpha, value_alpha, value_alpha}},
    {"cz",   "*",      "*",  "*", "d",   "*",  {0,    scalar, alpha_value, value_alpha, value_alpha}},
    {"d",    "ilp64",  "0",  "*", "d",   "*",  {8,    scalar, alpha_value, alpha_value, alpha_value}},
    {"s",    "lp64",   "*",  "*", "d",   "*",  {16,   masked, alpha_value, alpha_value, alpha_value}},
    {"d",    "lp64",   "0",  "*", "d",   "*",  {16,   masked, alpha_value, alpha_value, alpha_value}},
    {"d",    "lp64",   "*",  "*", "d",   "*",  {8,    scalar, alpha_value, alpha_value, alpha_value}},
    {"sd",   "*",      "*",  "*", "d",   "*",  {0,    scalar, alpha_value, alpha_value, alpha_value}},
    // The symmetric, Hermitian and skew members.
    {"s",    "lp64",   "0",  "*", "sh",  "u",  {16,   masked, alpha_value, alpha_value, alpha_value, true}},
    {"s",    "lp64",   "*",  "*", "sh",  "*",  {16,   scalar, alpha_value, alpha_value, alpha_value, true}},
    {"sd",   "lp64",   "*",  "*", "sha", "*",  {0,    scalar, alpha_value, alpha_value, alpha_value}},
    {"c",    "lp64",   "0",  "*", "sha", "*",  {0,    scalar, alpha_value, alpha_value, value_alpha}},
    {"cz",   "lp64",   "*",  "*", "sha", "*",  {0,    scalar, alpha_value, value_alpha, value_alpha}},
    {"sd",   "ilp64",  "*",  "*", "sha", "*",  {0,    scalar, alpha_value, alpha_x,     alpha_value}},
    {"c",    "ilp64",  "*",  "*", "sha", "*",  {0,    scalar, alpha_value, alpha_x,     value_alpha}},
    {"z",    "ilp64",  "*",  "*", "sha", "*",  {0,    scalar, alpha_value, x_alpha,     value_alpha}},
    // The triangular members: a unit one scales x where a stored one scales the value.
    {"cz",   "ilp64",  "*",  "*", "t",   "u",  {0,    scalar, alpha_value, x_alpha}},
    {"z",    "*",      "*",  "*", "t",   "*",  {0,    scalar, alpha_value, value_alpha}},
    {"c",    "ilp64",  "*",  "*", "t",   "*",  {0,    scalar, alpha_value, value_alpha}},
    {"c",    "lp64",   "0",  "s", "t",   "u",  {16,   scalar, value_alpha, alpha_value}},
    {"c",    "lp64",   "*",  "s", "t",   "*",  {8,    scalar, value_alpha, alpha_value}},
    {"c",    "lp64",   "1",  "*", "t",   "n",  {8,    scalar, value_alpha, alpha_value}},
    {"c",    "lp64",   "*",  "*", "t",   "*",  {0,    scalar, alpha_value, alpha_value}},
    {"d",    "ilp64",  "0",  "*", "t",   "u",  {8,    scalar, alpha_x,     alpha_x}},
    {"d",    "ilp64",  "0",  "*", "t",   "n",  {8,    scalar, alpha_value, alpha_value}},
    {"sd",   "ilp64",  "*",  "*", "t",   "u",  {0,    scalar, alpha_value, alpha_x}},
    {"sd",   "ilp64",  "*",  "*", "t",   "n",  {0,    scalar, alpha_value, alpha_value}},
    {"s",    "lp64",   "*",  "*", "t",   "*",  {16,   masked, alpha_value, alpha_value}},
    {"d",    "lp64",   "0",  "*", "t",   "*",  {16,   masked, alpha_value, alpha_value}},
    {"d",    "lp64",   "*",  "*", "t",   "*",  {8,    scalar, alpha_value, alpha_value}},
};
// clang-format on
}  // namespace coo_mv_rows

template <class T, class I>
consteval coo_mv_policy coo_mv_policy_of(member m) {
  return member_row(coo_mv_rows::policies, keys_of<T, I>(m)).policy;
}

}  // namespace qel::spblas
