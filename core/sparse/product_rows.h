// What the core's sparse-result products share: compressed rows as the kernels take them, the
// copies that the drivers make of their operands, and the arrays of the result.
#pragma once

#include <limits>

#include "arith/complex.h"
#include "core/sparse/lines.h"
#include "core/threads/team.h"
#include "support/buffer.h"
#include "support/compressed_arrays.h"
#include "support/range.h"

namespace qel::core {

/// Row i has the positions starts[i] - base up to ends[i] - base, each with `area` values; an end
/// that is not beyond its start makes an empty row.
template <class T, class I>
struct row_arrays {
  I base;
  const T* values;
  const I* columns;
  const I* starts;
  const I* ends;

  index first(index i) const { return index(starts[i]) - base; }
  index last(index i) const { return std::max(index(ends[i]) - base, first(i)); }
  index entries(index rows) const {
    index count = 0;
    for (index i = 0; i < rows; ++i) count += last(i) - first(i);
    return count;
  }
};

/// The five arguments by which a kernel takes compressed rows.
#define QEL_ROWS(view) (view).base, (view).values, (view).columns, (view).starts, (view).ends

/// Zero-based rows with one pointer array, in work memory.
template <class T, class I>
struct row_copy {
  work_buffer<I> starts, columns;
  work_buffer<T> values;

  [[nodiscard]] bool allocate(index rows, index entries, index area = 1) {
    return (starts = work_buffer<I>(rows + 1)) && (columns = work_buffer<I>(entries)) &&
           (values = work_buffer<T>(entries * area));
  }
  row_arrays<T, I> view() const {
    return {0, values.data(), columns.data(), starts.data(), starts.data() + 1};
  }
};

/// The transpose of the rows x cols matrix `a`, its blocks of `area` values moved as they are, or
/// conjugated. The rows of the transpose have ascending columns.
template <class T, class I>
[[nodiscard]] bool transpose(row_arrays<T, I> a, index rows, index cols, index area, bool conjugate,
                             row_copy<T, I>& out) {
  if (!out.allocate(cols, a.entries(rows), area)) return false;
  const auto entries = [&](auto visit) {
    for (index i = 0; i < rows; ++i)
      for (index p = a.first(i); p < a.last(i); ++p) visit(index(a.columns[p]) - a.base, i, p);
  };
  sort_into_lines<I>(cols, 0, out.starts.data(), out.columns.data(), entries,
                     [&](index from, index to) {
                       for (index e = 0; e < area; ++e) {
                         const T value = a.values[from * area + e];
                         out.values[to * area + e] = conjugate ? conj(value) : value;
                       }
                     });
  return true;
}

/// `a` with the entries of a row that share a column added up, in the order of first appearance.
template <class T, class I>
[[nodiscard]] bool merge_repeats(row_arrays<T, I> a, index rows, index cols, row_copy<T, I>& out) {
  const work_buffer<index> slot(cols);
  if (!slot || !out.allocate(rows, a.entries(rows))) return false;
  std::fill_n(slot.data(), cols, -1);
  index next = 0;
  out.starts[0] = 0;
  for (index i = 0; i < rows; ++i) {
    const index first = next;
    for (index p = a.first(i); p < a.last(i); ++p) {
      const index j = index(a.columns[p]) - a.base;
      if (slot[j] < first) {
        slot[j] = next;
        out.columns[next] = I(j);
        out.values[next++] = a.values[p];
      } else {
        out.values[slot[j]] = out.values[slot[j]] + a.values[p];
      }
    }
    out.starts[i + 1] = I(next);
  }
  return true;
}

/// The team for `rows` rows of work: no more threads than there are rows to share.
inline int product_team(index rows) {
  constexpr index rows_per_member = 64;
  return int(std::clamp<index>(rows / rows_per_member, 1, team_size()));
}

/// `count` work arrays of `size` elements each, one for each member of a team.
template <class T>
struct member_arrays {
  index size;
  work_buffer<T> all;

  member_arrays(int count, index size) : size(size), all(count * size) {}
  explicit operator bool() const { return bool(all); }
  /// The array of `member`, set to `value`.
  T* of(int member, T value) const {
    T* mine = all.data() + member * size;
    std::fill_n(mine, size, value);
    return mine;
  }
};

/// The result of a product, until the caller takes it: zero-based row pointers, columns and values
/// from qel_serv_malloc. The structure pass leaves each row's count at pointers[r + 1].
template <class T, class I>
struct product_result {
  compressed_arrays<T, I> arrays;
  index rows = 0;

  [[nodiscard]] bool allocate_rows(index m) {
    rows = m;
    if (!(arrays.starts = handle_memory<I>(m + 1))) return false;
    std::fill_n(arrays.starts.data(), m + 1, I(0));
    return true;
  }
  I* pointers() const { return arrays.starts.data(); }
  I* columns() const { return arrays.indices.data(); }
  T* values() const { return arrays.values.data(); }

  /// Sums the counts into row pointers, and allocates the entries: false if memory runs out or an
  /// entry could not be numbered by an I.
  [[nodiscard]] bool allocate_entries(index area = 1) {
    I* pointers = arrays.starts.data();
    index total = 0;
    for (index r = 0; r < rows; ++r) {
      total += index(pointers[r + 1]);
      if (total > std::numeric_limits<I>::max() / area) return false;
      pointers[r + 1] = I(total);
    }
    pointers[0] = 0;
    return (arrays.indices = handle_memory<I>(total)) &&
           (arrays.values = handle_memory<T>(total * area));
  }

  void hand_over(T** values, I** columns, I** row_ptr) {
    *values = arrays.values.release();
    *columns = arrays.indices.release();
    *row_ptr = arrays.starts.release();
  }
};

}  // namespace qel::core
