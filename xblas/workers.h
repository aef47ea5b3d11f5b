// The workers: each family's checks, its quick returns, and its matrix as bands. Each serves the
// one-vector and the two-vector form, in both layouts.
#pragma once

#include <initializer_list>

#include "arith/complex.h"
#include "qel/xblas.h"
#include "xblas/row_sums.h"

namespace qel::xblas {

enum dense_layout_code { row_major = 101, column_major = 102 };

/// The arguments that all routines end with.
template <class T>
struct operands {
  T alpha;
  const T* a;
  index lda;
  std::initializer_list<const T*> x;  ///< One vector, or head and tail.
  index incx;
  T beta;
  T* y;
  index incy;
  std::int32_t prec;

  bool two_vectors() const { return x.size() == 2; }
  bool changes_nothing() const { return alpha == T{} && beta == one<T>; }
  bool knows_prec() const { return xblas_prec_single <= prec && prec <= xblas_prec_extra; }
};

/// An invalid argument, by its place in a list that starts with `order`; position 0 for none.
struct fault {
  index position = 0, value = 0;

  bool operator==(const fault&) const = default;
};

// One row for the one-vector form and one for the two-vector form.
inline constexpr policy general_policy[] = {{.end = ending::alpha_last,
                                             .skips_zero_alpha = true,
                                             .unit_alpha = shortcut::if_both,
                                             .zero_beta = shortcut::always},
                                            {.end = ending::beta_last,
                                             .skips_zero_alpha = true,
                                             .unit_alpha = shortcut::always,
                                             .zero_beta = shortcut::always}};
inline constexpr policy banded_policy[] = {{.end = ending::alpha_last, .x_and_beta_lead = true},
                                           {.end = ending::beta_first, .x_and_beta_lead = true}};
inline constexpr policy symmetric_policy[] = {{.end = ending::beta_first,
                                               .skips_zero_alpha = true,
                                               .unit_alpha = shortcut::always,
                                               .zero_beta = shortcut::if_both},
                                              {.end = ending::alpha_last}};

constexpr bool knows_order(std::int32_t order) {
  return order == row_major || order == column_major;
}

/// `lda_position` tells where the family's operands begin.
template <class T>
fault check_increments(const operands<T>& o, index lda_position) {
  const index incx_position = lda_position + index(o.x.size()) + 1;
  if (o.incx == 0) return {incx_position, 0};
  if (o.incy == 0) return {incx_position + 3, 0};
  return {};
}

template <class T>
fault compute(index rows, index columns, std::initializer_list<band<T>> bands, const operands<T>& o,
              const policy (&forms)[2]) {
  const strided<const T> x[] = {blas_vector(*o.x.begin(), columns, o.incx),
                                blas_vector(*std::rbegin(o.x), columns, o.incx)};
  const precision sums = o.prec == xblas_prec_single  ? precision::working
                         : o.prec == xblas_prec_extra ? precision::extra
                                                      : precision::at_least_double;
  multiply<T>(
      {rows, columns, bands, {x, o.x.size()}, blas_vector(o.y, rows, o.incy), o.alpha, o.beta},
      forms[o.two_vectors()], sums);
  return {};
}

/// The product with op(A), for an m x n matrix A that is one band.
template <class T>
fault compute_op(bool transposes, std::int32_t trans, index m, index n, band<T> a,
                 const operands<T>& o, const policy (&forms)[2]) {
  if (!transposes) return compute(m, n, {a}, o, forms);
  const reading how = trans == xblas_conj_trans ? reading::conjugated : reading::as_stored;
  return compute<T>(n, m, {{a.origin, a.column_step, a.row_step, -a.highest, -a.lowest, how}}, o,
                    forms);
}

template <class T>
fault BLAS_gemv_x(std::int32_t order, std::int32_t trans, index m, index n, const operands<T>& o) {
  if (!o.knows_prec()) return {};
  if (!knows_order(order) && !o.two_vectors()) return {1, order};
  if (m < 0) return {3, m};
  if (n <= 0) return {4, n};
  if (const fault f = check_increments(o, 7); f.position) return f;
  if (o.lda < (order == row_major ? n : m)) return {7, o.lda};

  const band<T> a =
      order == row_major ? band<T>{o.a, o.lda, 1, -m, n} : band<T>{o.a, 1, o.lda, -m, n};
  return compute_op(trans != xblas_no_trans || !knows_order(order), trans, m, n, a, o,
                    general_policy);
}

template <class T>
fault BLAS_gbmv_x(std::int32_t order, std::int32_t trans, index m, index n, index kl, index ku,
                  const operands<T>& o) {
  if (!o.knows_prec()) return {};
  if (!knows_order(order)) return {1, order};
  if (trans < xblas_no_trans || trans > xblas_conj_trans) return {2, trans};
  if (m < 0) return {3, m};
  if (n < 0) return {4, n};
  if (kl < 0 || kl >= m) return {5, kl};
  if (ku < 0 || ku >= n) return {6, ku};
  // kl + ku >= lda, without forming a sum that may not fit in an index.
  if (o.lda <= kl || o.lda - kl <= ku) return {9, o.lda};
  if (const fault f = check_increments(o, 9); f.position) return f;
  if (o.changes_nothing()) return {};

  const band<T> a = order == row_major ? band<T>{o.a + kl, o.lda - 1, 1, -kl, ku}
                                       : band<T>{o.a + ku, 1, o.lda - 1, -kl, ku};
  return compute_op(trans != xblas_no_trans, trans, m, n, a, o, banded_policy);
}

/// The checks of symv and hemv. A short `lda` is reported with the value of n.
template <class T>
fault check_square(index n, const operands<T>& o) {
  if (o.lda < n) return {o.two_vectors() ? 6 : 3, n};
  return check_increments(o, 6);
}

/// The two sides of a matrix of which one triangle is stored; the diagonal is with neither.
template <class T>
std::array<band<T>, 2> mirrored_sides(std::int32_t order, std::int32_t uplo, index n,
                                      const operands<T>& o) {
  const bool columns_end_at_diagonal =
      (order == column_major && uplo == xblas_upper) || (order == row_major && uplo == xblas_lower);
  const index down = columns_end_at_diagonal ? o.lda : 1,
              along = columns_end_at_diagonal ? 1 : o.lda;
  return {{{o.a, down, along, -n, -1}, {o.a, along, down, 1, n}}};
}

template <class T>
fault BLAS_symv_x(std::int32_t order, std::int32_t uplo, index n, const operands<T>& o) {
  if (!o.knows_prec() || n <= 0 || o.changes_nothing()) return {};
  if (const fault f = check_square(n, o); f.position) return f;

  auto [left, right] = mirrored_sides(order, uplo, n, o);
  right.lowest = 0;
  return compute(n, n, {left, right}, o, symmetric_policy);
}

template <class T>
fault BLAS_hemv_x(std::int32_t order, std::int32_t uplo, index n, const operands<T>& o) {
  const bool checks_codes = !o.two_vectors();
  if (!o.knows_prec()) return checks_codes ? fault{12, o.prec} : fault{};
  if (n <= 0 || o.changes_nothing()) return {};
  if (checks_codes && !knows_order(order)) return {1, order};
  if (checks_codes && uplo != xblas_upper && uplo != xblas_lower) return {2, uplo};
  if (const fault f = check_square(n, o); f.position) return f;

  auto [left, right] = mirrored_sides(order, uplo, n, o);
  (uplo == xblas_lower ? right : left).how = reading::conjugated;
  const band<T> diagonal{o.a, 1, o.lda, 0, 0, reading::real_part};
  return compute(n, n, {left, diagonal, right}, o, symmetric_policy);
}

}  // namespace qel::xblas
