// Block-triangular systems with a known solution, stored as the BSR solves read them, and the
// analysis that the core's drivers would make of them: diagonal positions, the order of the block
// rows, and the LU factors of the diagonal blocks.
#pragma once

#include <algorithm>
#include <optional>

#include "qel/core/lapack.h"
#include "tests/sparse/forms.h"

namespace qel::test {

/// The BSR solves of one element type and integer width.
template <class T, class I>
struct bsr_solves;

// clang-format off
#define QEL_BSR_SOLVES(p, T, w, I)                  \
  template <>                                       \
  struct bsr_solves<T, I> {                         \
    QEL_ALIAS(lower, p##_bsr_ntl_sv_ker, w)         \
    QEL_ALIAS(upper, p##_bsr_ntu_sv_ker, w)         \
    QEL_ALIAS(diagonal, p##_bsr_ntd_sv_ker, w)      \
    QEL_ALIAS(diagonals, p##_bsr_ntd_sm_ker, w)     \
    QEL_ALIAS(unoptimised, p##_bsr_nt_sv_noopt, w)  \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_BSR_SOLVES, ;)

/// How far a solve through LU factors may stray, with the systems below.
template <class T>
constexpr long double lu_bound() {
  return is_single<T> ? 2e-4L : 1e-12L;
}

/// A dense b x b block, entry (r, c) at r b + c.
struct dense_block {
  index column;
  wide_vector values;
};

enum class diagonal_kind {
  triangular,  ///< D is triangular in the solved triangle, with power-of-two diagonals.
  general,     ///< D is full, its diagonal large enough to keep it well conditioned.
};

struct system_shape {
  index block_rows = 9, size = 3;
  bool lower = true, complex = false;
  diagonal_kind kind = diagonal_kind::triangular;
  bool unit = false;
  /// Every third block row from the first stores no diagonal block (only with a unit diagonal,
  /// which leaves the solution finite).
  bool gaps = false;
};

/// Block row i: the blocks left of its diagonal, D, and those right of it, each side unsorted.
/// Blocks of the other triangle are NaN: a solve that read them would show it. So is D's other
/// triangle where D is triangular, and D's diagonal with a unit diagonal.
struct block_system {
  system_shape shape;
  std::vector<std::vector<dense_block>> left, right;
  std::vector<std::optional<wide_vector>> diagonal;
  wide alpha;
  wide_vector solution, rhs;

  explicit block_system(system_shape s, std::uint64_t seed = 3) : shape(s) {
    random_source random(seed);
    const index nb = s.block_rows, b = s.size, bb = b * b;
    const wide nan = widen(poison<double>);
    alpha = s.complex ? wide(0, 2) : wide(2);
    const std::vector<wide> divisors = s.complex
                                           ? std::vector<wide>{{2, 0}, {0, 4}, {2, -2}, {-1, 1}}
                                           : std::vector<wide>{1, 2, -4, 0.5};
    solution = random_vector(random, nb * b, {s.complex});
    left.resize(nb), right.resize(nb), diagonal.resize(nb);
    for (index i = 0; i < nb; ++i) {
      std::vector<index> others;
      for (index j = 0; j < nb; ++j)
        if (j != i && random.between(0, 2) > 0) others.push_back(j);
      for (index k = 0; k < index(others.size()); ++k)
        std::swap(others[k], others[random.between(k, index(others.size()) - 1)]);
      for (const index j : others) {
        const bool solved = (j < i) == s.lower;
        dense_block block{j, random_vector(random, bb, {s.complex})};
        if (!solved) std::fill(block.values.begin(), block.values.end(), nan);
        (j < i ? left : right)[i].push_back(block);
      }
      if (s.gaps && s.unit && i % 3 == 0) continue;
      wide_vector d = random_vector(random, bb, {s.complex});
      for (index r = 0; r < b; ++r) {
        for (index c = 0; c < b; ++c) {
          if (s.kind == diagonal_kind::triangular && c != r && (c < r) != s.lower)
            d[r * b + c] = nan;
        }
        d[r * b + r] = s.kind == diagonal_kind::general ? wide(4 * b + 1)
                       : s.unit                         ? nan
                                                        : divisors[(i + r) % divisors.size()];
      }
      diagonal[i] = d;
    }
    // A block row without D and without right blocks has its diagonal position at the next block
    // row's first block, which must then not lie in its block column.
    for (index i = 0; i + 1 < nb; ++i) {
      auto& next = left[i + 1];
      if (!diagonal[i] && right[i].empty() && !next.empty() && next.front().column == i)
        std::rotate(next.begin(), next.begin() + 1, next.end());
      if (!diagonal[i] && right[i].empty() && next.size() == 1 && next.front().column == i)
        next.clear();
    }
    // rhs = T y / alpha over the solved triangle.
    for (index i = 0; i < nb; ++i) {
      for (index r = 0; r < b; ++r) {
        wide sum = 0;
        for (const auto& block : s.lower ? left[i] : right[i])
          for (index c = 0; c < b; ++c)
            sum += block.values[r * b + c] * solution[block.column * b + c];
        for (index c = 0; c < b; ++c) {
          if (!diagonal[i]) {
            if (c == r) sum += solution[i * b + c];
            continue;
          }
          const bool counted = s.kind == diagonal_kind::general || c == r || (c < r) == s.lower;
          const wide entry = c == r && s.unit ? wide(1) : (*diagonal[i])[r * b + c];
          if (counted) sum += entry * solution[i * b + c];
        }
        rhs.push_back(sum / alpha);
      }
    }
  }

  index length() const { return shape.block_rows * shape.size; }
};

/// The arrays of a block_system, in a base and block layout: each block row's left blocks, its
/// diagonal block, then its right blocks.
template <class T, class I>
struct stored_system {
  guarded_array<T> values;
  guarded_array<I> columns, begins, ends, diagonals, order;

  stored_system(const block_system& s, index base, bool column_major) {
    const index b = s.shape.size;
    wide_vector v;
    std::vector<I> c, starts, stops;
    const auto store = [&](index column, const wide_vector& block) {
      c.push_back(I(column + base));
      for (index k = 0; k < b * b; ++k) v.push_back(block[offset_by_rows(k, b, column_major)]);
    };
    for (index i = 0; i < s.shape.block_rows; ++i) {
      starts.push_back(I(c.size() + base));
      for (const auto& block : s.left[i]) store(block.column, block.values);
      if (s.diagonal[i]) store(i, *s.diagonal[i]);
      for (const auto& block : s.right[i]) store(block.column, block.values);
      stops.push_back(I(c.size() + base));
    }
    // A column that is no block row's, for a diagonal position at the very end.
    c.push_back(I(-1));
    values = narrow_all<T>(v);
    columns = guarded_array<I>(c);
    begins = guarded_array<I>(starts);
    ends = guarded_array<I>(stops);
    diagonals = guarded_array<I>(
        diagonal_positions(s.shape.block_rows, begins.data(), ends.data(), columns.data(), base));
    order = guarded_array<I>(block_row_order(s.shape.block_rows, s.shape.lower, begins.data(),
                                             ends.data(), columns.data(), base));
  }

  /// Where each block row's blocks left of the diagonal end, for blocks grouped by side: the first
  /// position whose block column is not below the block row, or the block row's end.
  static std::vector<I> diagonal_positions(index nb, const I* begins, const I* ends,
                                           const I* columns, index base) {
    std::vector<I> at;
    for (index i = 0; i < nb; ++i) {
      index k = begins[i];
      while (k < ends[i] && columns[k - base] - base < i) ++k;
      at.push_back(I(k));
    }
    return at;
  }

  /// The block rows by level: a block row comes after every block row that it reads, and block
  /// rows of one level, which do not depend on each other, stand in rising order.
  static std::vector<I> block_row_order(index nb, bool lower, const I* begins, const I* ends,
                                        const I* columns, index base) {
    std::vector<index> level(nb, 0);
    for (index t = 0; t < nb; ++t) {
      const index i = lower ? t : nb - 1 - t;
      for (index k = begins[i] - base; k < ends[i] - base; ++k) {
        const index j = columns[k] - base;
        if (j != i && (j < i) == lower) level[i] = std::max(level[i], level[j] + 1);
      }
    }
    std::vector<I> order;
    for (index i = 0; i < nb; ++i) order.push_back(I(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](I a, I b) { return level[index(a)] < level[index(b)]; });
    return order;
  }
};

/// The LU factors of every diagonal block, of D itself or of its transpose, as the core's analysis
/// keeps them; block rows without D get NaN.
template <class T>
struct block_factors {
  guarded_array<T> factors;
  guarded_array<index> pivots;
  qel_sparse_block_lu_record record;

  block_factors(const block_system& s, bool of_transpose) {
    const index nb = s.shape.block_rows, b = s.shape.size;
    factors = guarded_array<T>(nb * b * b, poison<T>);
    pivots = guarded_array<index>(nb * b, index{1});
    for (index i = 0; i < nb; ++i) {
      if (!s.diagonal[i]) continue;
      T* f = factors.data() + i * b * b;
      for (index r = 0; r < b; ++r)
        for (index c = 0; c < b; ++c)
          f[of_transpose ? r * b + c : c * b + r] = narrow<T>((*s.diagonal[i])[r * b + c]);
      index info = 0;
      lu_factor(b, f, pivots.data() + i * b, &info);
    }
    record = {factors.data(), pivots.data()};
  }

  static void lu_factor(index n, float* a, index* p, index* info) {
    qel_lapack_sgetrf(&n, &n, a, &n, p, info);
  }
  static void lu_factor(index n, double* a, index* p, index* info) {
    qel_lapack_dgetrf(&n, &n, a, &n, p, info);
  }
  static void lu_factor(index n, cfloat* a, index* p, index* info) {
    qel_lapack_cgetrf(&n, &n, a, &n, p, info);
  }
  static void lu_factor(index n, cdouble* a, index* p, index* info) {
    qel_lapack_zgetrf(&n, &n, a, &n, p, info);
  }
};

}  // namespace qel::test
