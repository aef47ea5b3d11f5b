// The columns of a CSR matrix with sorted rows, taken from left to right a window at a time.
#pragma once

#include <limits>
#include <type_traits>

#include "spblas/convert/arrays.h"
#include "spblas/convert/compressed.h"

namespace qel::spblas::algebra {

/// The number of elements of a block; one that no allocator grants if the product overflows.
constexpr index block_elements(index rows, index columns) {
  index product = 0;
  return __builtin_mul_overflow(rows, columns, &product) ? std::numeric_limits<index>::max()
                                                         : product;
}

/// A window width that is at least 1 and no larger than it needs to be.
constexpr index useful_width(index width, index n) { return max<index>(min(width, n), 1); }

/// Keeps, for each row, the first entry that no window has taken and the column of that entry. A
/// window finds its rows by comparing those columns, a vector at a time.
template <class I>
class column_cursors {
 public:
  explicit column_cursors(index rows)
      : rows_(max<index>(rows, 0)), memory_(work_array<I>(2 * rows_ + group)) {}

  explicit operator bool() const { return bool(memory_); }

  /// Puts the cursors at the first entries of a one-based matrix.
  template <class Matrix>
  void start(Matrix a) {
    columns_ = a.columns;
    row_ptr_ = a.row_ptr;
    for (index i = 0; i < rows_; ++i)
      move(i, a.start(i), a.row(i).empty() ? exhausted : I(a.column(a.start(i))));
    fill(group, exhausted, next_columns() + rows_);
  }

  static constexpr auto no_fetch = [](index, index) {};

  /// Calls `visit(column - window.begin, row, position)` for the entries in the window, row by row.
  template <class Visit>
  QEL_INLINE void peek(range window, Visit visit) const {
    for_each_run(
        window, visit, [](index, index, I) {}, no_fetch);
  }

  /// The same, after which the cursors stand behind the window. Given `ahead`, the cursors fetch
  /// the run of row i, which starts at position p, a group of rows before its visit, and call
  /// `ahead(i, p)` to fetch what else the visit reads.
  template <class Visit, class Ahead = decltype(no_fetch)>
  QEL_INLINE void take(range window, Visit visit, Ahead ahead = no_fetch) {
    for_each_run(
        window, visit, [this](index i, index p, I column) QEL_LAMBDA { move(i, p, column); },
        ahead);
  }

 private:
  static constexpr I exhausted = std::numeric_limits<I>::max();
  static constexpr int group = 64;

  I* positions() const { return memory_.data(); }
  I* next_columns() const { return memory_.data() + rows_; }

  void move(index i, index p, I column) {
    positions()[i] = I(p);
    next_columns()[i] = column;
  }

  /// A bit for each of the `group` rows from `top` on that has an entry before column `limit`.
  QEL_INLINE std::uint64_t due_rows(index top, I limit) const {
    std::uint64_t due = 0;
    QEL_UNROLL for (int t = 0; t < group; t += simd::vec<I>::lanes) due |=
        std::uint64_t{(simd::load(next_columns() + top + t) < simd::broadcast(limit)).bits} << t;
    return due;
  }

  /// A row's run lies where the last window left it, which a window over a wide block has long
  /// since pushed out of the caches: the due rows of the next group can be fetched before this
  /// group is visited.
  template <class Visit, class Finish, class Ahead>
  QEL_INLINE void for_each_run(range window, Visit visit, Finish finish, Ahead ahead) const {
    const compressed_input<char, I> a{nullptr, columns_, row_ptr_};
    std::uint64_t next_due = rows_ > 0 ? due_rows(0, I(window.end)) : 0;
    for (index top = 0; top < rows_; top += group) {
      std::uint64_t due = next_due;
      // The columns behind the last row read as exhausted.
      next_due = top + group < rows_ ? due_rows(top + group, I(window.end)) : 0;
      if constexpr (!std::is_same_v<Ahead, decltype(no_fetch)>)
        for (std::uint64_t fetch = next_due; fetch != 0; fetch &= fetch - 1) {
          const index i = top + group + std::countr_zero(fetch), p = positions()[i];
          simd::prefetch(columns_ + p);
          ahead(i, p);
        }
      for (; due != 0; due &= due - 1) {
        const index i = top + std::countr_zero(due), end = a.start(i + 1);
        index p = positions()[i];
        I column = next_columns()[i];
        do {
          // Only an unsorted row has entries before the window. They are passed over.
          if (column >= window.begin) visit(column - window.begin, i, p);
          column = ++p < end ? I(a.column(p)) : exhausted;
        } while (column < window.end);
        finish(i, p, column);
      }
    }
  }

  index rows_;
  work_buffer<I> memory_;
  const I* columns_ = nullptr;
  const I* row_ptr_ = nullptr;
};

}  // namespace qel::spblas::algebra
