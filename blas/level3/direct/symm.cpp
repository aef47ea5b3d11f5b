#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/direct/columns.h"
#include "blas/level3/direct/direct.h"
#include "simd/gather.h"

namespace qel::blas {
namespace {

template <class T>
bool is_hermitian(const symmetric_problem<T>& p) {
  return is_complex<T> && p.kind == symmetry::hermitian;
}

/// c := beta c + d factor + alpha sum, for the diagonal element d.
template <class T>
QEL_INLINE void start_element(const symmetric_problem<T>& p, T d, T factor, T sum, T& c) {
  const T rest = mul(p.alpha, sum);
  if (!is_hermitian(p))
    c = (p.beta == T{} ? mul(d, factor) : add_product(p.beta, c, mul(d, factor))) + rest;
  else if (p.beta == T{})
    c = fma_parts(real_part(d), factor, rest);
  else
    c = fma_parts(real_part(d), factor, mul(p.beta, c)) + rest;
}

/// The dot product of b with the stored part of column i, which is row i of the other triangle.
template <class T>
QEL_INLINE T mirrored_sum(const symmetric_problem<T>& p, index i, const T* b) {
  constexpr range orders_summed_in_turn{3, 6};
  const range rows = off_diagonal_rows(p.uplo, i, p.m);
  const gemm_operand<T> mirrored = as_column(p.a.column(i), is_hermitian(p));
  if (!orders_summed_in_turn.contains(p.m)) return dot_columns(rows, as_column(b), mirrored);
  T sum{};
  for (index k = rows.begin; k < rows.end; ++k) sum = add_product(b[k], mirrored(k, 0), sum);
  return sum;
}

/// c += the strict triangle times alpha b. A vector of c stays in its register throughout: a load
/// right after a masked store would stall.
template <class T>
QEL_INLINE void add_stored_part(const symmetric_problem<T>& p, const T* b, T* c) {
  const bool upper = p.uplo == triangle::upper;
  for_each_span(p.m, simd::vec<T>::lanes, [&](range rows) QEL_LAMBDA {
    const auto lanes = simd::first<T>(rows.size());
    auto sum = simd::load(c + rows.begin, lanes);
    const range columns = upper ? range{rows.begin + 1, p.m} : range{0, rows.end - 1};
    for_each_index(columns.size(), from_apex(p.uplo), [&](index step) QEL_LAMBDA {
      const index i = columns.begin + step, diagonal = i - rows.begin;
      const auto stored =
          lanes & (upper ? simd::up_to<T>(diagonal) : !simd::up_to<T>(diagonal + 1));
      const auto a = simd::load(&p.a(rows.begin, i), stored);
      sum = select(stored, add_product(a, simd::broadcast(mul(p.alpha, b[i])), sum), sum);
    });
    simd::store(c + rows.begin, sum, lanes);
  });
}

template <class T>
void multiply_left(const symmetric_problem<T> p) {
  for (index j = 0; j < p.n; ++j) {
    const T* b = p.b.column(j);
    for (index i = 0; i < p.m; ++i)
      start_element(p, p.a(i, i), mul(p.alpha, b[i]), mirrored_sum(p, i, b), p.c(i, j));
  }
  for (index j = 0; j < p.n; ++j) add_stored_part(p, p.b.column(j), p.c.column(j));
}

/// The left side of a real order that one vector holds, each column of C in one register. Lane i
/// of the sums is the `mirrored_sum` of row i: term p of every row is taken at once, from A's
/// p-th line beside the diagonal (below it for the lower triangle, row p for the upper), which is
/// gathered once for all columns. Each lane takes the products and sums of the loops above, in
/// the same order and tree.
template <class T>
void multiply_left_in_one_vector(const symmetric_problem<T> p) {
  using V = simd::vec<T>;
  constexpr int lanes = V::lanes;
  constexpr range orders_summed_in_turn{3, 6};
  const bool upper = p.uplo == triangle::upper, in_turn = orders_summed_in_turn.contains(p.m);
  const auto rows = simd::first<T>(p.m);
  const index terms = p.m - 1;
  const V diagonal = simd::assemble<T>([&](int i) QEL_LAMBDA { return p.a(i, i); }, rows);
  // line[t]: lane i is the factor of term t of row i; kept[t]: the rows that have a term t.
  V line[lanes];
  simd::mask<T> kept[lanes];
  for (index t = 0; t < terms; ++t) {
    kept[t] = upper ? rows & !simd::up_to<T>(t + 1) : simd::up_to<T>(terms - t);
    line[t] = simd::assemble<T>(
        [&](int i) QEL_LAMBDA { return upper ? p.a(t, i) : p.a(i + 1 + t, i); }, kept[t]);
  }
  using lane_count = simd::vec<std::conditional_t<is_single<T>, std::int32_t, std::int64_t>>;
  const lane_count following = simd::iota<typename lane_count::element>();
  const V alpha(p.alpha), beta(p.beta);
  for (index j = 0; j < p.n; ++j) {
    const V b = simd::load(p.b.column(j), rows);
    // term t of row i multiplies b(t) (upper) or b(i + 1 + t) (lower; the lanes that would wrap
    // have no term t).
    const auto factor = [&](index t) QEL_LAMBDA {
      return upper ? V(p.b(t, j)) : simd::permute(b, following + lane_count(1 + t));
    };
    V sum{};
    if (in_turn) {
      for (index t = 0; t < terms; ++t) sum = simd::fma_where(kept[t], factor(t), line[t], sum);
    } else {
      // Indexed by constants only, so that the products stay in registers.
      std::array<V, lanes> product{};
      [&]<int... Term>(std::integer_sequence<int, Term...>) QEL_LAMBDA {
        ((product[Term] = Term < terms
                              ? simd::fma_where(kept[Term], factor(Term), line[Term], V{}) + V{}
                              : V{}),
         ...);
      }
      (std::make_integer_sequence<int, lanes - 1>{});
      sum = fold_by<lanes>(row_tree<T, lanes>{}, product.data()) + V{};
    }
    const V scaled = alpha * b, own = diagonal * scaled, rest = alpha * sum;
    V c = p.beta == T{} ? own : fma(beta, simd::load(p.c.column(j), rows), own);
    c = c + rest;
    // The stored part, as `add_stored_part` adds it.
    for_each_index(terms, from_apex(p.uplo), [&](index step) QEL_LAMBDA {
      const index i = upper ? step + 1 : step;
      const auto stored = rows & (upper ? simd::up_to<T>(i) : !simd::up_to<T>(i + 1));
      const V a = simd::load(p.a.column(i), stored);
      c = simd::fma_where(stored, a, V(p.alpha * p.b(i, j)), c);
    });
    simd::store(p.c.column(j), c, rows);
  }
}

template <class T>
void multiply_right(const symmetric_problem<T> p) {
  const auto beta = simd::broadcast(p.beta);
  for (index j = 0; j < p.n; ++j) {
    T* c = p.c.column(j);
    const auto factor =
        simd::broadcast(is_hermitian(p) ? real_part(p.a(j, j)) * p.alpha : mul(p.alpha, p.a(j, j)));
    sweep<T, 2>(0, p.m, [&](index i, auto lanes) QEL_LAMBDA {
      const auto term = mul(factor, simd::load(&p.b(i, j), lanes));
      simd::store(c + i, p.beta == T{} ? term : add_product(beta, simd::load(c + i, lanes), term),
                  lanes);
    });
    for (index k = 0; k < p.n; ++k) {
      if (k == j) continue;
      const bool stored = off_diagonal_rows(p.uplo, j, p.n).contains(k);
      const T element = stored ? p.a(k, j) : is_hermitian(p) ? conj(p.a(j, k)) : p.a(j, k);
      add_multiple({0, p.m}, p.b.column(k), mul(p.alpha, element), c);
    }
  }
}

}  // namespace

template <class T>
void symm_direct(const symmetric_problem<T>& p) {
  if (p.m < 1 || p.n < 1) return;
  if (p.alpha == T{}) return apply_beta(p.m, p.n, p.beta, p.c);
  if constexpr (!is_complex<T>)
    if (p.on == side::left && p.m <= simd::vec<T>::lanes) return multiply_left_in_one_vector(p);
  p.on == side::left ? multiply_left(p) : multiply_right(p);
}

QEL_ALL_INSTANCES(symm_direct);

}  // namespace qel::blas
