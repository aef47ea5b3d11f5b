// The direct real product. Columns go in pairs, and a lone last one is summed in its own way.
#include <array>

#include "arith/fold.h"
#include "blas/kernels/column_update.h"
#include "blas/kernels/direct.h"
#include "blas/kernels/dots.h"
#include "blas/kernels/mscale.h"
#include "simd/pinned.h"

namespace qel::blas {
namespace {

/// A tree over an array of partial sums, written as for `fold`; zeros fill the list up.
using sum_tree = std::array<int, 5>;

struct column_policy {
  index update_rows;   ///< Plain A: the rows in whole blocks of this size sum their terms in pairs.
  sum_tree quad_tree;  ///< Both transposed: joins the sums among which the quads take turns.
  bool late_quads_in_turn;  ///< Whether an incomplete last turn joins those, or has its own sum.
  sum_tree rest_tree;       ///< Joins the last k mod 4 terms.
};

template <class T>
constexpr column_policy paired_columns =
    is_single<T> ? column_policy{16, {8, 6, 2, 1}, true, {2, 1}}
                 : column_policy{16, {4, 3, 1}, false, {3, 1}};
template <class T>
constexpr column_policy lone_column =
    is_single<T> ? column_policy{32, {16, 8, 6, 2, 1}, false, {2, 1}}
                 : column_policy{16, {2, 1}, false, {3, 1}};

template <class T>
void store_dot(const gemm_problem<T>& p, index i, index j, T dot) {
  p.c(i, j) = p.beta == 0 ? p.alpha * dot : fma(p.beta, p.c(i, j), p.alpha * dot);
}

// A plain.

template <class T>
void multiply_plain_a(const gemm_problem<T>& p, const column_policy& policy) {
  const index blocked = round_down(p.m, policy.update_rows);
  apply_beta(p.m, p.n, p.beta, p.c);
  update_columns<T>(p.rows({0, blocked}), p.alpha, association::pairs);
  if (blocked < p.m) update_columns<T>(p.rows({blocked, p.m}), p.alpha, association::chain);
}

// A transposed, B plain.

template <dot_order Order, int Columns, class T>
void dots(const gemm_problem<T>& whole, range rows, index column) {
  if (rows.empty()) return;
  const gemm_problem<T> p = whole.rows(rows).columns({column, column + Columns});
  dot_rows<Order, Columns>(
      p, [&](index i, index j, simd::vec<T> lanes) { store_dot(p, i, j, fold_crosswise(lanes)); });
}

void multiply_transposed_a(const gemm_problem<double>& p) {
  using enum dot_order;
  for (index j = 0; j + 1 < p.n; j += 2) dots<two_sums_joined_last, 2>(p, {0, p.m}, j);
  if (p.n % 2 == 0) return;
  const index eights = round_down(p.m, 8);
  dots<one_sum, 1>(p, {0, eights}, p.n - 1);
  dots<two_sums_joined_last, 1>(p, {eights, p.m}, p.n - 1);
}

void multiply_transposed_a(const gemm_problem<float>& p) {
  using enum dot_order;
  const index pairs = round_down(p.m, 2), fours = round_down(p.m, 4);
  const range lone_row{pairs, p.m};
  for (index j = 0; j + 1 < p.n; j += 2) {
    dots<one_sum, 2>(p, {0, pairs}, j);
    dots<two_sums_joined_before_rest, 1>(p, lone_row, j);
    dots<one_sum, 1>(p, lone_row, j + 1);
  }
  if (p.n % 2 == 0) return;
  dots<one_sum, 1>(p, {0, fours}, p.n - 1);
  if (fours < pairs) {
    dots<two_sums_joined_before_rest, 1>(p, {fours, fours + 1}, p.n - 1);
    dots<one_sum, 1>(p, {fours + 1, pairs}, p.n - 1);
  }
  dots<two_sums_joined_last, 1>(p, lone_row, p.n - 1);
}

// Both transposed. The terms are summed in quads, which take turns among several partial sums.
// The vectors run along the rows of C, where B is contiguous, so nothing has to be gathered.

/// Partial sums for a few rows of C, each `Vectors` vectors long.
template <class T, int Vectors>
struct row_sums {
  static constexpr int rows = 4;
  simd::vec<T> at[rows][Vectors];

  template <class Visit>
  QEL_INLINE static void for_each(Visit visit) {
    QEL_UNROLL for (int t = 0; t < rows * Vectors; ++t) visit(t / Vectors, t % Vectors);
  }
  QEL_INLINE void operator+=(const row_sums& other) {
    for_each([&](int r, int v) QEL_LAMBDA { at[r][v] += other.at[r][v]; });
  }
};

template <class Sums>
const Sums& join(Sums* sums, const sum_tree& tree) {
  for (const unsigned distance : tree)
    for (unsigned t = 0; t < std::bit_floor(distance); ++t) sums[t] += sums[t ^ distance];
  return sums[0];
}

/// A problem of at most `row_sums::rows` rows, and as many columns as `Vectors` vectors hold.
template <class T, int Vectors>
void multiply_quad_tile(const gemm_problem<T>& p, const column_policy& policy) {
  using V = simd::vec<T>;
  using sums = row_sums<T, Vectors>;
  const T* a[sums::rows];
  QEL_UNROLL for (int r = 0; r < sums::rows; ++r) a[r] = p.a.address(min<index>(r, p.m - 1), 0);
  const auto last_columns = simd::first<T>(p.n - (Vectors - 1) * V::lanes);
  const T* const b_data = p.b.data;
  const index b_ld = p.b.ld;

  // A fused chain over the terms `first` + Step.
  const auto chain = [&]<int... Step>(index first, std::integer_sequence<int, Step...>) QEL_LAMBDA {
    constexpr int steps[] = {Step...};
    sums terms;
    QEL_UNROLL for (std::size_t q = 0; q < sizeof...(Step); ++q) {
      const index l = first + steps[q];
      sums::for_each([&](int r, int v) QEL_LAMBDA {
        const T* from = b_data + l * b_ld + v * V::lanes;
        const V b =
            v == Vectors - 1 ? simd::load(from, simd::pinned(last_columns)) : simd::load(from);
        terms.at[r][v] = q == 0 ? V(a[r][l]) * b : fma(V(a[r][l]), b, terms.at[r][v]);
      });
    }
    return terms;
  };
  constexpr std::integer_sequence<int, 3, 2, 1, 0> quad;
  constexpr std::integer_sequence<int, 1, 0, 2, 3> late_quad;
  constexpr std::integer_sequence<int, 0> single;

  const index ways = 2 * policy.quad_tree[0], quads = p.k / 4, in_turns = round_down(quads, ways);
  sums partial[2 * lone_column<float>.quad_tree[0]], late{}, rest[4]{};
  for (index way = 0; way < ways; ++way) {
    sums sum{};
    for (index g = way; g < in_turns; g += ways) sum += chain(4 * g, quad);
    partial[way] = sum;
  }
  for (index g = in_turns; g < quads; ++g)
    (policy.late_quads_in_turn ? partial[g - in_turns] : late) += chain(4 * g, late_quad);
  for (index l = 4 * quads; l < p.k; ++l) rest[l % 4] = chain(l, single);

  late += join(partial, policy.quad_tree);
  late += join(rest, policy.rest_tree);
  for (index j = 0; j < p.n; ++j)
    for (index i = 0; i < p.m; ++i) store_dot(p, i, j, late.at[i][j / V::lanes][j % V::lanes]);
}

template <class T>
void multiply_both_transposed(const gemm_problem<T>& p, const column_policy& policy) {
  constexpr index lanes = simd::vec<T>::lanes;
  for_each_span(p.n, 2 * lanes, [&](range columns) {
    const auto tile = columns.size() > lanes ? multiply_quad_tile<T, 2> : multiply_quad_tile<T, 1>;
    for_each_span(p.m, row_sums<T, 1>::rows,
                  [&](range rows) { tile(p.rows(rows).columns(columns), policy); });
  });
}

template <class T>
void multiply(const gemm_problem<T>& p) {
  if (p.a.transposed() && !p.b.transposed()) return multiply_transposed_a(p);
  const auto form = p.a.transposed() ? multiply_both_transposed<T> : multiply_plain_a<T>;
  const index paired = round_down(p.n, 2);
  form(p.columns({0, paired}), paired_columns<T>);
  if (paired < p.n) form(p.columns({paired, p.n}), lone_column<T>);
}

}  // namespace

void gemm_direct(const gemm_problem<float>& p) { multiply(p); }
void gemm_direct(const gemm_problem<double>& p) { multiply(p); }

}  // namespace qel::blas
