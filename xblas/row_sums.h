// The one computation behind all 28 routines: y := alpha A x + beta y, row by row.
//
// Every storage scheme is told as bands of diagonals. A general or banded matrix is one band, a
// symmetric one is two, and a Hermitian one has its real diagonal as a third between them.
#pragma once

#include <array>
#include <span>

#include "support/view.h"

namespace qel::xblas {

enum class reading { as_stored, conjugated, real_part };

/// The elements (i, j) with lowest <= j - i <= highest, at origin[i * row_step + j * column_step].
template <class T>
struct band {
  const T* origin;
  index row_step, column_step;
  index lowest, highest;
  reading how = reading::as_stored;
};

/// When a scalar that is 1 (alpha) or 0 (beta) is not applied at all.
enum class shortcut { never, if_both, always };

/// How alpha and beta join the row sum S. For real data in plain arithmetic the last step is fused.
enum class ending {
  alpha_last,  ///< S alpha + (beta y); the sums of two vectors are added first.
  beta_last,   ///< (S alpha) + beta y; the sums of two vectors are scaled one by one.
  beta_first,  ///< beta y + (S alpha), likewise.
};

/// All in which the families' arithmetic differs.
struct policy {
  ending end;
  bool x_and_beta_lead = false;  ///< In products; otherwise A and y are the leading factors.
  bool skips_zero_alpha = false;
  shortcut unit_alpha = shortcut::never, zero_beta = shortcut::never;
};

enum class precision { working, at_least_double, extra };

template <class T>
struct product {
  index rows, columns;
  std::span<const band<T>> bands;       ///< From left to right.
  std::span<const strided<const T>> x;  ///< One vector, or head and tail.
  strided<T> y;
  T alpha, beta;
};

template <class T>
void multiply(const product<T>& p, const policy& rules, precision sums);

}  // namespace qel::xblas
