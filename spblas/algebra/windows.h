// The columns of a CSR matrix with sorted rows, taken from left to right a window at a time.
#pragma once

#include <limits>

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
  explicit column_cursors(index rows) : rows_(rows), memory_(work_array<I>(2 * rows)) {}

  explicit operator bool() const { return bool(memory_); }

  template <class Matrix>
  void start(Matrix a) {
    a_ = {nullptr, a.columns, a.row_ptr, a.base};
    for (index i = 0; i < rows_; ++i) move(i, a_.start(i));
  }

  /// Calls `visit(column - window.begin, row, position)` for the entries in the window, row by row.
  template <class Visit>
  QEL_INLINE void peek(range window, Visit visit) const {
    for_each_run(window, visit, [](index, index) {});
  }

  /// The same, after which the cursors stand behind the window.
  template <class Visit>
  QEL_INLINE void take(range window, Visit visit) {
    for_each_run(window, visit, [this](index i, index p) QEL_LAMBDA { move(i, p); });
  }

 private:
  static constexpr I exhausted = std::numeric_limits<I>::max();

  I* positions() const { return memory_.data() + rows_; }
  I* next_columns() const { return memory_.data(); }

  void move(index i, index p) {
    positions()[i] = I(p);
    next_columns()[i] = p < a_.start(i + 1) ? I(a_.column(p)) : exhausted;
  }

  template <class Visit, class Finish>
  QEL_INLINE void for_each_run(range window, Visit visit, Finish finish) const {
    const I* const next = next_columns();
    const auto limit = simd::broadcast(I(window.end));
    for (index top = 0, rows = rows_; top < rows; top += simd::vec<I>::lanes) {
      const auto lanes = simd::up_to<I>(rows - top);
      const auto due = (simd::load(next + top, lanes) < limit) & lanes;
      simd::for_each_lane<I>(due, [&](int lane) QEL_LAMBDA {
        const index i = top + lane, end = a_.start(i + 1);
        index p = positions()[i];
        // Only an unsorted row has entries before the window. They are passed over.
        for (; p < end && a_.column(p) < window.end; ++p)
          if (a_.column(p) >= window.begin) visit(a_.column(p) - window.begin, i, p);
        finish(i, p);
      });
    }
  }

  index rows_;
  work_buffer<I> memory_;
  compressed_input<char, I> a_{};  ///< The pattern alone.
};

}  // namespace qel::spblas::algebra
