// The passes in which a sparse result is built, whatever computes its rows.
#pragma once

#include <limits>

#include "arith/complex.h"
#include "spblas/convert/compressed.h"

namespace qel::spblas::algebra {

enum class pass { single, count, fill, none };

constexpr pass pass_of(index request, pass unknown) {
  return range{0, index(pass::none)}.contains(request) ? pass(request) : unknown;
}

/// What a row's writer returns in place of its end when it has run out of room.
inline constexpr index out_of_room = -1;
inline constexpr index unlimited = std::numeric_limits<index>::max();

/// The one-based result C, and how far the single pass has come.
template <class T, class I>
struct sparse_result {
  compressed<T, I> c;
  pass mode;
  index capacity;
  index next = 0;

  /// Only the single pass reads its capacity, for which null means 0.
  sparse_result(compressed<T, I> arrays, pass chosen, const I* room)
      : c(arrays),
        mode(chosen),
        capacity(chosen != pass::single ? unlimited
                 : room                 ? *room
                                        : 0) {}

  bool has_values() const { return mode == pass::single || mode == pass::fill; }

  /// Writes the leading row pointer of a single pass.
  void begin() const {
    if (mode == pass::single) c.set_start(0, next);
  }

  /// Runs the pass over `rows`. `count(i)` is the length of row i; `write(i, start, capacity)`
  /// stores it and returns its end. Returns the row, counted from 1, that did not fit.
  template <class Count, class Write>
  QEL_INLINE index build(range rows, Count count, Write write) {
    const sparse_result local = *this;  // Stores to C cannot change a copy.
    if (mode == pass::count)
      for (index i = rows.begin; i < rows.end; ++i) local.c.row_ptr[i + 1] = I(count(i));
    if (!has_values()) return status_ok;

    const bool appends = mode == pass::single;
    index end = next;
    for (index i = rows.begin; i < rows.end; ++i) {
      end = write(i, appends ? end : local.c.start(i), local.capacity);
      if (end == out_of_room) return i + 1;
      if (appends) local.c.set_start(i + 1, end);
    }
    next = end;
    return status_ok;
  }
};

/// Reads the values of an operand, conjugated on request.
template <class T>
struct value_reader {
  const T* values;
  bool conjugate;

  T operator[](index p) const { return is_complex<T> && conjugate ? conj(values[p]) : values[p]; }
};

}  // namespace qel::spblas::algebra
