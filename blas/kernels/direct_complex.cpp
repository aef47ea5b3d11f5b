// The direct complex product. Every term is one `mul`, and is then added.
#include "arith/fold.h"
#include "blas/kernels/column_update.h"
#include "blas/kernels/direct.h"
#include "blas/kernels/dots.h"
#include "blas/kernels/mscale.h"

namespace qel::blas {
namespace {

/// Beta first, and then the terms A (alpha B) in rising order.
template <class T>
void multiply_by_columns(const gemm_problem<T>& p) {
  // In double precision, the last m mod 8 rows of a plain A sum by halves.
  const index chained = is_single<T> || p.a.transposed() ? p.m : round_down(p.m, 8);
  apply_beta(p.m, p.n, p.beta, p.c);
  update_columns<T>(p.rows({0, chained}), p.alpha, association::chain);
  if (chained < p.m) update_columns<T>(p.rows({chained, p.m}), p.alpha, association::halves);
}

/// For beta = 0: the terms in rising order, and then alpha.
template <class T>
void multiply_by_blocks(const gemm_problem<T>& p) {
  constexpr index block_columns = 66, block_depth = 66, block_rows = 64;
  mscale(p.m, p.n, T{}, p.c);
  for_each_span(p.n, block_columns, [&](range columns) {
    for_each_span(p.k, block_depth, [&](range terms) {
      for_each_span(p.m, block_rows, [&](range rows) {
        update_columns<T>(p.columns(columns).terms(terms).rows(rows), {}, association::chain);
      });
    });
  });
  multiply_matrix(p.m, p.n, p.alpha, p.c);
}

/// Where the terms after the last whole pair of vectors go.
enum class rest { in_vectors, own_sum };

/// Some rows of a problem with one column.
template <dot_order Order, class T>
void dots(const gemm_problem<T>& column, range rows, rest where) {
  if (rows.empty()) return;
  const gemm_problem<T> p = column.rows(rows);
  const index in_vectors = where == rest::own_sum ? round_down(p.k, 2 * simd::vec<T>::lanes) : p.k;
  dot_rows<Order, 1>(p.terms({0, in_vectors}), [&](index i, index, simd::vec<T> lanes) {
    T rest_sum{};
    for (index l = in_vectors; l < p.k; ++l) rest_sum += mul(p.a(i, l), p.b(l, 0));
    const T value = mul(fold_halves(lanes) + rest_sum, p.alpha);
    p.c(i, 0) = p.beta == T{} ? value : mul(p.c(i, 0), p.beta) + value;
  });
}

template <class T>
void multiply_by_dots(const gemm_problem<T>& p) {
  using enum dot_order;
  const range pairs{0, round_down(p.m, 2)}, lone_row{pairs.end, p.m};
  const bool merely_transposed = p.a.op == operation::transpose && p.b.op == operation::transpose;
  const rest pairs_rest = is_single<T> ? rest::in_vectors : rest::own_sum;
  for (index j = 0; j < p.n; ++j) {
    const gemm_problem<T> column = p.columns({j, j + 1});
    if (!is_single<T> && p.b.transposed())
      dots<one_sum>(column, pairs, pairs_rest);
    else
      dots<two_sums_joined_last>(column, pairs, pairs_rest);
    dots<two_sums_joined_last>(column, lone_row, merely_transposed ? rest::own_sum : pairs_rest);
  }
}

template <class T>
void multiply(const gemm_problem<T>& p) {
  if (!p.a.transposed() || (!p.a.conjugated() && p.b.conjugated())) return multiply_by_columns(p);
  if (p.b.transposed() && p.beta == T{}) return multiply_by_blocks(p);
  multiply_by_dots(p);
}

}  // namespace

void gemm_direct(const gemm_problem<cfloat>& p) { multiply(p); }
void gemm_direct(const gemm_problem<cdouble>& p) { multiply(p); }

}  // namespace qel::blas
