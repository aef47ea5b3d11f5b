// A plain A updates the columns of C by multiples of its own; a transposed one gives dot products.
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/kernels/pack.h"
#include "blas/level3/direct/columns.h"
#include "blas/level3/direct/direct.h"

namespace qel::blas {
namespace {

template <class T>
bool is_herk(const update_problem<T>& p) {
  return p.kind == update_kind::rank_k && p.hermitian();
}

/// Alpha or beta times x.
template <class T>
T scaled(const update_problem<T>& p, T scalar, T x) {
  // HERK uses only the real part of alpha and beta; an imaginary part is ignored.
  if (is_herk(p)) return real_part(scalar) * x;
  return p.kind == update_kind::rank_k ? mul(scalar, x) : mul_led<scalar_lead<T>>(scalar, x);
}

// Skipping matters where A holds a NaN or an infinity, which a zero multiplier would still spread.
// A rank-2k step is dropped only if the multipliers of both its terms are zero. GEMMT skips
// nothing, nor does a rank-k update of a symmetric upper triangle.
template <class T>
bool skips_term(const update_problem<T>& p, index l, index j) {
  if (p.kind == update_kind::gemmt || p.b(l, j) != T{}) return false;
  if (p.kind == update_kind::rank_2k) return p.a(j, l) == T{};
  return p.hermitian() || p.uplo == triangle::lower;
}

template <class T>
void add_term(const update_problem<T>& p, index l, index j) {
  // The multiplier leads in single-precision HERK and in double-precision SYRK.
  const bool multiplier_leads = p.kind == update_kind::rank_k && p.hermitian() == is_single<T>;
  const T multiplier = scaled(p, p.alpha, p.b(l, j));
  if (is_complex<T> && multiplier_leads)
    add_multiple<sign::plus, lead::second>(p.rows(j), p.a.address(0, l), multiplier, p.c.column(j));
  else
    add_multiple(p.rows(j), p.a.address(0, l), multiplier, p.c.column(j));
}

// C must have been multiplied by beta before this, as terms are only added to it.
template <class T>
void add_columns(const update_problem<T>& p, index j) {
  const update_problem<T> second = p.swapped();
  for (index l = 0; l < p.k; ++l) {
    if (skips_term(p, l, j)) continue;
    add_term(p, l, j);
    if (p.kind == update_kind::rank_2k) add_term(second, l, j);
  }
}

/// Element (i, j) of A B.
template <class T>
T product_at(const update_problem<T>& p, index i, index j) {
  if (i != j || !is_herk(p)) return dot_columns({0, p.k}, p.b.from(0, j), flipped(p.a.from(i, 0)));
  // The diagonal of HERK is summed term by term instead of in vectors, which can round
  // differently.
  T sum{};
  for (index l = 0; l < p.k; ++l) sum += mul(p.b(l, j), p.a(j, l));
  return sum;
}

template <class T>
T plus_beta_c(const update_problem<T>& p, index i, index j, T term) {
  // With a zero beta C is not read, so a NaN in it does not survive.
  if (p.beta == T{}) return term;
  if (!is_complex<T> || p.hermitian()) return fma_parts(real_part(p.beta), p.c(i, j), term);
  return scaled(p, p.beta, p.c(i, j)) + term;
}

template <class T>
T updated_element(const update_problem<T>& p, index i, index j) {
  T sum = product_at(p, i, j);
  if (p.kind == update_kind::rank_2k) {
    const update_problem<T> second = p.swapped();
    const T other = product_at(second, i, j);
    // The two products of a Hermitian update have their own alphas and are scaled apart; otherwise
    // they share one alpha and are added first.
    if (p.hermitian())
      return plus_beta_c(p, i, j, scaled(p, p.alpha, sum)) + scaled(p, second.alpha, other);
    sum += other;
    // The odd row at the end of a real column fuses alpha instead of beta.
    const bool odd_row = i + 1 == p.rows(j).end && p.rows(j).size() % 2 == 1;
    // If the column covers rows 2 to 4, its size is 3 and i = 4 is the odd row. A zero beta takes
    // the usual way below, which leaves C unread.
    if (!is_complex<T> && odd_row && p.beta != T{})
      return add_product(p.alpha, sum, mul(p.beta, p.c(i, j)));
  }
  return plus_beta_c(p, i, j, scaled(p, p.alpha, sum));
}

}  // namespace

template <class T>
void scale_triangle(const update_problem<T>& p) {
  for (index j = 0; j < p.n; ++j) {
    const range rows = p.rows(j);
    if (p.hermitian()) {
      // The column is scaled as twice as many real numbers, so 3 rows are 6 values. This keeps the
      // imaginary part of beta out, and no product with a zero imaginary part can turn an infinity
      // into NaN.
      auto* parts = reinterpret_cast<real_t<T>*>(&p.c(rows.begin, j));
      apply_beta<real_t<T>>(2 * rows.size(), 1, real_part(p.beta), {parts, 0});
      p.c(j, j) = without_imag(p.c(j, j));
    } else {
      apply_beta(rows.size(), 1, p.beta, p.c.from(rows.begin, j));
    }
  }
}

template <class T>
void update_direct(const update_problem<T>& p) {
  if (p.changes_nothing()) return;
  if (p.alpha == T{}) return scale_triangle(p);
  // Column updates add to C in place and need beta applied beforehand. For a transposed A
  // `updated_element` applies beta itself, so scaling here too would apply it twice.
  if (!p.a.transposed()) scale_triangle(p);
  for (index j = 0; j < p.n; ++j) {
    if (p.a.transposed()) {
      for (index i = p.rows(j).begin; i < p.rows(j).end; ++i) p.c(i, j) = updated_element(p, i, j);
    } else {
      add_columns(p, j);
    }
    // Rounding or the input can leave an imaginary part on the diagonal, even after
    // `scale_triangle` has cleared it, so it is dropped once the column is complete.
    if (p.hermitian()) p.c(j, j) = without_imag(p.c(j, j));
  }
}

QEL_ALL_INSTANCES(scale_triangle);
QEL_ALL_INSTANCES(update_direct);

}  // namespace qel::blas
