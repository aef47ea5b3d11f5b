// The order in which the small TRMM sums the terms of a line, as formulas. It fixes the last bits.
//
// A digit is a term, numbered by rising depth, and u is the line's own value under a unit diagonal.
// What stands first in a run starts a sum, and each digit after it is added by one fused step. Two
// runs are added as (x+y), which may itself start a run.
#pragma once

#include <array>
#include <string_view>

#include "blas/level3/small_trmm.h"

namespace qel::blas {

/// The unit shortcut has no term for the diagonal.
enum class trmm_variant { general, unit_shortcut };

/// From the shortest line to the longest. A line without a formula stays as it is.
using line_formulas = std::array<std::string_view, small_trmm_order>;

/// By variant, and then for head and for tail lines.
using formula_table = line_formulas[2][2];

// clang-format off
inline constexpr line_formulas general_formulas{
    "0", "10", "102", "1023", "10234", "102345", "((53+64)+210)", "((20+31)+(64+75))",
    "((75+86)+(30+42)1)", "(((42+53)+(86+97))+10)"};

inline constexpr formula_table vector_formulas{
    {general_formulas, general_formulas},
    {{"", "u0", "u10", "u210", "(1023+u)", "u43210", "(420+u531)", "((64+u53)+210)",
      "((20+31)+(75+u64))", "((86+u75)+(30+42)1)"},
     {"", "u0", "u01", "u012", "u0123", "u01234", "(420+u531)", "((64+u53)+210)",
      "((20+31)+(75+u64))", "((86+u75)+(31+42)0)"}}};

/// For one column that is multiplied again and again.
inline constexpr formula_table repeated_formulas{
    {{"0", "10", "102", "1023", "10234", "(315+420)", "((46+53)+210)", "((57+64)+(20+31))",
      "((30+42)1+(68+75))", "(((79+86)+(42+53))+10)"},
     {"0", "10", "102", "1023", "10234", "(135+024)", "((46+35)+012)", "((57+46)+(13+02))",
      "((24+03)1+(68+57))", "(((79+68)+(35+24))+01)"}},
    {{"", "u0", "(01+u)", "(021+u)", "(0321+u)", "(04321+u)", "(054321+u)", "((531+0642)+u)",
      "(((064+75)+321)+u)", "(((075+86)+(31+42))+u)"},
     {"", "u0", "(10+u)", "(20+u)1", "(u1+30)2", "(402+u1)3", "(501234+u)", "((135+6024)+u)",
      "(((746+35)+012)+u)", "(((857+46)+(13+02))+u)"}}};
// clang-format on

/// `term(digit)` gives the two factors of a term. For a constant formula only the arithmetic is
/// left.
template <class V, class Term>
QEL_INLINE V evaluate(std::string_view formula, V own, Term term) {
  V sums[4]{};
  int top = -1;
  bool starts_run = true;
  QEL_UNROLL for (const char symbol : formula) {
    if (symbol == 'u') {
      sums[++top] = own;
    } else if (symbol == ')') {
      --top;
      sums[top] += sums[top + 1];
    } else if (symbol >= '0') {
      const auto [coefficient, x] = term(symbol - '0');
      top += starts_run;
      sums[top] = starts_run ? coefficient * x : fma(coefficient, x, sums[top]);
    }
    starts_run = symbol == '(' || symbol == '+';
  }
  return sums[0];
}

}  // namespace qel::blas
