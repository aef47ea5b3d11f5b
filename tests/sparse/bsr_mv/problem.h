// A block-sparse problem for the block-sparse products and its oracle in long double.
#pragma once

#include <random>

#include "support/options.h"
#include "support/range.h"
#include "tests/sparse/forms.h"

namespace qel::test {

/// A block-sparse matrix with unsorted and repeated block columns and an empty block row, held as
/// dense blocks for the oracle.
struct bsr_problem {
  index rows, columns, size;
  std::vector<index> pointers, block_columns;
  std::vector<std::vector<wide>> blocks;  ///< Entry (r, q) at r size + q.
  std::vector<wide> x;

  bsr_problem(index size, bool complex, bool integers, unsigned seed = 7, index columns = 4)
      : rows(6), columns(columns), size(size), pointers{0} {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> small(-3, 3), count(0, 3), column(0, int(columns) - 1);
    std::uniform_real_distribution<double> real(-1, 1);
    const auto value = [&] {
      const auto part = [&]() -> long double { return integers ? small(random) : real(random); };
      const long double re = part();
      return wide(re, complex ? part() : 0);
    };
    for (index i = 0; i < rows; ++i) {
      // A square matrix has a diagonal block first in most block rows, and two in block row 4.
      const bool square = columns == rows;
      const index n = i == 2 ? 0 : count(random) + square;
      for (index k = 0; k < n; ++k) {
        const index j = square && k == 0 && i != 5 ? i : column(random);
        block_columns.push_back(i == 4 && k == 1 ? block_columns.back() : j);
        blocks.emplace_back(size * size);
        for (auto& entry : blocks.back()) entry = value();
      }
      pointers.push_back(index(block_columns.size()));
    }
    for (index e = 0; e < columns * size; ++e) x.push_back(value());
  }

  /// beta y + alpha A x over the block rows in `slice`; the other elements of y as they were. Of
  /// A only the entries (r, q) of blocks in block row i and block column j for which
  /// `taken(i, j, r, q)` holds.
  template <class Taken = bool (*)(index, index, index, index)>
  std::vector<wide> expected(
      range slice, wide alpha, wide beta, const std::vector<wide>& y,
      Taken taken = [](index, index, index, index) { return true; }) const {
    std::vector<wide> result = y;
    for (index i = slice.begin; i < slice.end; ++i)
      for (index r = 0; r < size; ++r) {
        wide sum = 0;
        for (index k = pointers[i]; k < pointers[i + 1]; ++k)
          for (index q = 0; q < size; ++q)
            if (taken(i, block_columns[k], r, q))
              sum += blocks[k][r * size + q] * x[block_columns[k] * size + q];
        wide& e = result[i * size + r];
        e = alpha * sum + (beta == wide(0) ? wide(0) : beta * e);
      }
    return result;
  }

  /// Entries that a product must not read become NaN.
  template <class Taken>
  void poison_unread(Taken taken) {
    for (index i = 0; i < rows; ++i)
      for (index k = pointers[i]; k < pointers[i + 1]; ++k)
        for (index t = 0; t < size * size; ++t)
          if (!taken(i, block_columns[k], t / size, t % size))
            blocks[k][t] = widen(poison<cdouble>);
  }

  template <class T, class I>
  struct arrays {
    std::vector<I> pointers, columns;
    std::vector<wide> values;
  };

  template <class T, class I>
  arrays<T, I> stored(layout order, index base) const {
    arrays<T, I> a;
    for (index p : pointers) a.pointers.push_back(I(p + base));
    for (index c : block_columns) a.columns.push_back(I(c + base));
    for (const auto& block : blocks)
      for (index t = 0; t < size * size; ++t)
        a.values.push_back(block[offset_by_rows(t, size, order == layout::column_major)]);
    return a;
  }
};

template <class T>
std::vector<T> narrow_vector(const std::vector<wide>& values) {
  std::vector<T> narrowed;
  for (const wide& e : values) narrowed.push_back(narrow<T>(e));
  return narrowed;
}

/// Whether entry (r, q) of the block in block row i and block column j takes part.
struct choice {
  std::int32_t type, fill;

  bool operator()(index i, index j, index r, index q) const {
    const bool lower = fill == QEL_SPARSE_LOWER;
    if (type == QEL_SPARSE_BLOCK_DIAGONAL) return j == i;
    if (lower ? j > i : j < i) return false;
    return j != i || type != QEL_SPARSE_TRIANGULAR || (lower ? q <= r : q >= r);
  }
};

}  // namespace qel::test
