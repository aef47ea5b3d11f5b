// What tells the COO products with a vector apart: which entries go in blocks, and how each
// entry's product rounds.
//
// Every update is y ± third (lead follow): a scale is formed from two of alpha, the value and the
// element of x, and the third factor multiplies it. In complex arithmetic the third factor leads
// (arith/complex.h's `mul`), and so does `lead` in the scale. Single entries fuse the last real
// product into the sum; blocks round every product.
#pragma once

#include "spblas/member.h"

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

template <class T, class I>
consteval coo_mv_policy general_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  if constexpr (is_complex<T>) {
    if (std::is_same_v<T, cfloat> && (!lp64 || m.base == 0))
      return {.width = lp64 ? 16 : 8, .block = value_alpha, .direct = alpha_value};
    if (std::is_same_v<T, cfloat> && m.op == operation::conjugate)  // And lp64, one-based.
      return {.width = 8, .block = value_alpha, .direct = value_alpha};
    if (!lp64 && m.base == 0) return {.width = 8, .block = value_alpha, .direct = value_alpha};
    return {.direct = value_alpha};
  } else {
    if (!lp64)
      return is_single<T> ? coo_mv_policy{.direct = alpha_value}
                          : coo_mv_policy{.width = 8, .block = alpha_value, .direct = alpha_value};
    if (is_single<T>) return {.width = 16, .rest = coo_rest::masked, .block = alpha_value};
    return {.width = m.base == 0 ? 16 : 8, .block = alpha_value, .direct = alpha_value};
  }
}

template <class T, class I>
consteval coo_mv_policy diagonal_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  coo_mv_policy p;
  if constexpr (is_complex<T>) {
    const bool wide_or_zero = !lp64 || m.base == 0;
    if (std::is_same_v<T, cfloat> && wide_or_zero) {
      p = {.direct = alpha_value};
      if (lp64 && m.op == operation::conjugate)
        p = {.width = 16, .block = value_alpha, .direct = alpha_value};
    } else if (std::is_same_v<T, cfloat> && m.op == operation::conjugate) {
      p = {.width = 8, .block = value_alpha, .direct = value_alpha};
    } else {
      p = {.direct = value_alpha};
    }
  } else {
    p = {.direct = alpha_value};
    if (!lp64 && !is_single<T> && m.base == 0)
      p = {.width = 8, .block = alpha_value, .direct = alpha_value};
    if (lp64 && is_single<T>) p = {.width = 16, .rest = coo_rest::masked, .block = alpha_value};
    if (lp64 && !is_single<T>)
      p = m.base == 0 ? coo_mv_policy{.width = 16, .rest = coo_rest::masked, .block = alpha_value}
                      : coo_mv_policy{.width = 8, .block = alpha_value, .direct = alpha_value};
  }
  p.diagonal = p.direct;
  return p;
}

/// Symmetric, Hermitian and skew members.
template <class T, class I>
consteval coo_mv_policy mirrored_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  const bool skew = m.shape == structure::skew;
  if (lp64) {
    if (std::is_same_v<T, float> && !skew) {
      const bool masked = m.unit() && m.base == 0;
      return {.width = 16,
              .rest = masked ? coo_rest::masked : coo_rest::scalar,
              .block = alpha_value,
              .direct = alpha_value,
              .diagonal = alpha_value,
              .passes = true};
    }
    if (!is_complex<T>) return {.direct = alpha_value, .diagonal = alpha_value};
    if (std::is_same_v<T, cfloat> && m.base == 0)
      return {.direct = alpha_value, .diagonal = value_alpha};
    return {.direct = value_alpha, .diagonal = value_alpha};
  }
  const update_form direct = by_type<T>(alpha_x, alpha_x, alpha_x, x_alpha);
  return {.direct = direct, .diagonal = is_complex<T> ? value_alpha : alpha_value};
}

/// Triangular members: a unit one scales x where a stored one scales the value.
template <class T, class I>
consteval coo_mv_policy triangular_policy(member m) {
  using namespace forms;
  constexpr bool lp64 = is_lp64<I>;
  const update_form plain = m.unit() ? alpha_x : alpha_value;
  if constexpr (is_complex<T>) {
    if (!std::is_same_v<T, cfloat>) return {.direct = !lp64 && m.unit() ? x_alpha : value_alpha};
    if (!lp64) return {.direct = m.unit() ? x_alpha : value_alpha};
    const bool conjugated = m.op == operation::conjugate;
    if (m.base == 0 && conjugated && m.unit())
      return {.width = 16, .block = value_alpha, .direct = alpha_value};
    if (conjugated || (m.base == 1 && !m.unit()))
      return {.width = 8, .block = value_alpha, .direct = alpha_value};
    return {.direct = alpha_value};
  } else {
    if (!lp64)
      return is_single<T> || m.base == 1
                 ? coo_mv_policy{.direct = plain}
                 : coo_mv_policy{.width = 8, .block = plain, .direct = plain};
    if (is_single<T> || m.base == 0)
      return {.width = 16, .rest = coo_rest::masked, .block = alpha_value};
    return {.width = 8, .block = alpha_value, .direct = alpha_value};
  }
}

template <class T, class I>
consteval coo_mv_policy coo_mv_policy_of(member m) {
  switch (m.shape) {
    case structure::general: return general_policy<T, I>(m);
    case structure::triangular: return triangular_policy<T, I>(m);
    case structure::diagonal: return diagonal_policy<T, I>(m);
    default: return mirrored_policy<T, I>(m);
  }
}

}  // namespace qel::spblas
