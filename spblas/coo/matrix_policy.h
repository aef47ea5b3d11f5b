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

/// A row of `coo_mm_rows::policies`: the members it holds in its key columns, op s being the
/// conjugate without the transpose, and their policy.
struct coo_mm_row {
  std::string_view type, integers, op, shape, layout, diag;
  coo_mm_policy policy;
};

namespace coo_mm_rows {
using namespace forms;
using enum coo_rest;
/// The first column of a pair lets the scale lead in blocks too, the second only after them.
inline constexpr update_form b_leads{factor::value, factor::alpha, false};
inline constexpr coo_mv_policy scale_leads[2] = {{8, scalar, b_leads, scale_first},
                                                 {8, scalar, value_alpha, scale_first}};
// clang-format off
inline constexpr coo_mm_row policies[] = {
    // type  integers  op   shape  layout  diag  entries: width  rest    block        direct       diagonal     passes
    // The general members. With a slice of two columns, the column-major ones walk them as a pair.
    {"sdc",  "*",      "*", "g",   "c",    "*",  {{0,            scalar, alpha_value, alpha_value}}},
    {"z",    "*",      "*", "g",   "c",    "*",  {{0,            scalar, alpha_value, value_alpha}}},
    {"c",    "ilp64",  "*", "g",   "f",    "*",  {.entries = {8, scalar, value_alpha, alpha_value},
                                                  .pairs = true, .paired = {scale_leads[0], scale_leads[1]}}},
    {"c",    "lp64",   "n", "g",   "f",    "*",  {.entries = {8, scalar, value_alpha, alpha_value},
                                                  .pairs = true, .paired = {scale_leads[0], scale_leads[1]}}},
    // The entries after the last block make one more block, masked.
    {"c",    "lp64",   "s", "g",   "f",    "*",  {.entries = {8, scalar, value_alpha, value_alpha},
                                                  .pairs = true, .paired = {{8, masked, value_alpha},
                                                                            {8, masked, value_alpha}}}},
    {"c",    "lp64",   "*", "g",   "f",    "*",  {.entries = {8, scalar, value_alpha, value_alpha},
                                                  .pairs = true, .paired = {scale_leads[0], scale_leads[1]}}},
    {"z",    "lp64",   "*", "g",   "f",    "*",  {{8,            scalar, value_alpha, value_alpha}}},
    {"z",    "ilp64",  "*", "g",   "f",    "*",  {{0,            scalar, alpha_value, value_alpha}}},
    {"s",    "lp64",   "*", "g",   "f",    "*",  {{16,           masked, alpha_value, alpha_value}}},
    {"d",    "lp64",   "*", "g",   "f",    "*",  {.entries = {8, scalar, alpha_value, alpha_value},
                                                  .pairs = true, .paired = {{8, masked, alpha_value},
                                                                            {8, masked, alpha_value}}}},
    // Both columns in one pass, as the column walk forms their terms.
    {"d",    "ilp64",  "*", "g",   "f",    "*",  {{8,            scalar, alpha_value, alpha_value}, alpha_value, true}},
    {"s",    "ilp64",  "*", "g",   "f",    "*",  {{0,            scalar, alpha_value, alpha_value}}},
    // The skew members. Row-major single complex ones let B lead in the masked end of a run.
    {"sd",   "*",      "*", "a",   "*",    "*",  {{0,            scalar, alpha_value, alpha_value}}},
    {"z",    "*",      "*", "a",   "*",    "*",  {{0,            scalar, alpha_value, value_alpha}}},
    {"c",    "*",      "*", "a",   "c",    "*",  {{0,            scalar, alpha_value, alpha_value}, scale_first}},
    {"c",    "lp64",   "n", "a",   "f",    "*",  {{0,            scalar, alpha_value, scale_first}}},
    {"c",    "lp64",   "*", "a",   "f",    "*",  {{0,            scalar, alpha_value, value_alpha}}},
    {"c",    "ilp64",  "*", "a",   "f",    "*",  {{0,            scalar, alpha_value, scale_first}}},
    // The symmetric and Hermitian members.
    {"s",    "lp64",   "*", "sh",  "f",    "u",  {{16,           masked, alpha_value, alpha_value, alpha_value, true}}},
    {"sd",   "lp64",   "*", "sh",  "*",    "*",  {{0,            scalar, alpha_value, alpha_value, alpha_value}}},
    {"cz",   "lp64",   "*", "sh",  "*",    "*",  {{0,            scalar, alpha_value, value_alpha, value_alpha}}},
    {"sd",   "ilp64",  "*", "sh",  "*",    "*",  {{0,            scalar, alpha_value, alpha_x,     alpha_value}}},
    {"cz",   "ilp64",  "*", "sh",  "*",    "*",  {{0,            scalar, alpha_value, x_alpha,     value_alpha}}},
    // The diagonal members, whose diagonal update is their direct one.
    {"s",    "lp64",   "*", "d",   "f",    "*",  {{16,           masked, alpha_value, alpha_value, alpha_value}}},
    {"d",    "lp64",   "*", "d",   "f",    "*",  {{16,           scalar, alpha_value, alpha_value, alpha_value}}},
    {"c",    "lp64",   "n", "d",   "f",    "*",  {{0,            scalar, alpha_value, alpha_value, alpha_value}}},
    {"cz",   "lp64",   "*", "d",   "f",    "*",  {{0,            scalar, alpha_value, value_alpha, value_alpha}}},
    {"sdc",  "*",      "*", "d",   "*",    "*",  {{0,            scalar, alpha_value, alpha_value, alpha_value}}},
    {"z",    "*",      "*", "d",   "*",    "*",  {{0,            scalar, alpha_value, value_alpha, value_alpha}}},
    // The triangular members: alpha scales the value where the diagonal is stored, and the element
    // of B where it is a unit.
    {"s",    "lp64",   "*", "t",   "f",    "u",  {{16,           masked, alpha_x,     alpha_value}}},
    {"s",    "lp64",   "*", "t",   "f",    "n",  {{16,           masked, alpha_value, alpha_value}}},
    {"d",    "lp64",   "*", "t",   "f",    "u",  {{16,           scalar, alpha_x,     alpha_x}}},
    {"d",    "lp64",   "*", "t",   "f",    "n",  {{16,           scalar, alpha_value, alpha_value}}},
    {"c",    "lp64",   "s", "t",   "f",    "n",  {{8,            scalar, value_alpha, alpha_value}}},
    {"sd",   "*",      "*", "t",   "*",    "u",  {{0,            scalar, alpha_value, alpha_x}}},
    {"sd",   "*",      "*", "t",   "*",    "n",  {{0,            scalar, alpha_value, alpha_value}}},
    {"c",    "*",      "*", "t",   "c",    "u",  {{0,            scalar, alpha_value, x_alpha}}},
    {"c",    "*",      "*", "t",   "*",    "u",  {{0,            scalar, alpha_value, alpha_x}}},
    {"c",    "*",      "*", "t",   "*",    "n",  {{0,            scalar, alpha_value, alpha_value}}},
    {"z",    "*",      "*", "t",   "*",    "u",  {{0,            scalar, alpha_value, x_alpha}}},
    {"z",    "*",      "*", "t",   "*",    "n",  {{0,            scalar, alpha_value, value_alpha}}},
};
// clang-format on
}  // namespace coo_mm_rows

template <class T, class I>
consteval coo_mm_policy coo_mm_policy_of(member m) {
  return member_row(coo_mm_rows::policies, keys_of<T, I>(m)).policy;
}

}  // namespace qel::spblas
