/*
 * Multiplies B in place by alpha and a triangular matrix: from the left one column of B at a time,
 * from the right by combining whole columns. There is no work copy, so every loop runs over the
 * triangle in the direction that reads an element before overwriting it.
 */
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/direct/columns.h"
#include "blas/level3/direct/direct.h"

namespace qel::blas {
namespace {

// For a lower A of order 2, x[1] first becomes alpha a11 x[1]; then alpha a10 x[0] is added to it,
// and x[0] is scaled last. The opposite direction would feed finished products into later columns.
template <class T>
void multiply_column(const triangular_problem<T>& p, T* x) {
  const bool skips_zeros = !is_complex<T> && p.kept == storage::full;
  for_each_index(p.m, from_apex(p.uplo), [&](index k) {
    // A skipped zero spreads no NaN or infinity from its column of A, and keeps its own sign.
    if (skips_zeros && x[k] == T{}) return;
    const T factor = mul_led<scalar_lead<T>>(p.alpha, x[k]);
    add_multiple(p.off_diagonal(k), p.column(k), factor, x);
    x[k] = p.unit() ? factor : mul(p.element(k, k), factor);
  });
}

// Row i reads only elements that are still unchanged, and alpha is applied once, to the finished
// sum.
template <class T>
void multiply_column_transposed(const triangular_problem<T>& p, T* x) {
  const bool conjugated = p.a.conjugated();
  for_each_index(p.m, towards_apex(p.uplo), [&](index i) {
    T sum = x[i];
    if (!p.unit()) sum = conjugated ? mul(sum, p.element(i, i)) : mul(p.element(i, i), sum);
    // Adding an empty sum, which is +0, would turn a -0 into +0.
    if (!p.off_diagonal(i).empty())
      sum = dot_columns(p.off_diagonal(i), as_column(x), as_column(p.column(i), conjugated), sum);
    x[i] = mul_led<scalar_lead<T>>(p.alpha, sum);
  });
}

template <class T>
T diagonal_factor(const triangular_problem<T>& p, index j) {
  if (p.unit()) return p.alpha;
  const bool alpha_leads = p.a.conjugated() && p.uplo == triangle::lower;
  return alpha_leads ? mul(p.alpha, p.element(j, j)) : mul(p.element(j, j), p.alpha);
}

/// Without a transposition a column is scaled, and takes in the unchanged ones. With one, it is
/// first added to those that are scaled already.
template <class T>
void multiply_right(const triangular_problem<T>& p) {
  const bool transposed = p.a.transposed();
  for_each_index(p.n, transposed ? from_apex(p.uplo) : towards_apex(p.uplo), [&](index j) {
    const T factor = diagonal_factor(p, j);
    if (!transposed) multiply_matrix(p.m, 1, factor, p.b.from(0, j));
    for (index k = p.off_diagonal(j).begin; k < p.off_diagonal(j).end; ++k) {
      add_multiple({0, p.m}, p.b.column(transposed ? j : k), mul(p.element(k, j), p.alpha),
                   p.b.column(transposed ? k : j));
    }
    // Column j is scaled only now because the loop above needs its old value.
    if (transposed && factor != one<T>) multiply_matrix(p.m, 1, factor, p.b.from(0, j));
  });
}

}  // namespace

template <class T>
void trmm_direct(const triangular_problem<T>& p) {
  if (p.m < 1 || p.n < 1) return;
  if (p.alpha == T{}) return mscale(p.m, p.n, T{}, p.b);
  if (p.on == side::right) return multiply_right(p);
  const auto multiply = p.a.transposed() ? multiply_column_transposed<T> : multiply_column<T>;
  for (index j = 0; j < p.n; ++j) multiply(p, p.b.column(j));
}

QEL_ALL_INSTANCES(trmm_direct);

}  // namespace qel::blas
