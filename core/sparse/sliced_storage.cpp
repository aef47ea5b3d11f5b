/*
 * Lays out one triangle of a CSR matrix in slices for a sweep, in two passes over its rows. The
 * first pass counts the steps and in-slice entries, the counts are summed into positions that size
 * the remaining arrays, and the second pass fills one slice after another. Both passes sort
 * entries through the same classification, so the counts of the first are exactly what the second
 * writes. Slice numbers come in two orders, by row and by processing, which coincide forward and
 * mirror each other backward. A separate query turns a processing position into offsets at which a
 * sweep over part of the slices can start.
 */
#include "core/sparse/sliced_storage.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

#include "arith/wide_quotient.h"

namespace qel::core {
namespace {

// A row's in-slice lanes are gathered as the bits of one std::uint8_t, which has room for exactly
// eight.
constexpr index mask_height = 8;

/// Where an entry of a slice's row stands for the sweep.
enum class place { outside, diagonal, off_slice, in_slice };

/// The rows first .. first + height - 1 of one slice.
struct slice_rows {
  index first, height, n;
  sliced_sweep sweep;

  // With first 8, height 8 and a large enough n, row 10 forward puts column 3 off_slice, 9
  // in_slice and 12 outside; backward, 16 is off_slice, 12 in_slice and 9 outside. The range check
  // comes first, so later code can use the column as an index.
  place of(index row, index column) const {
    if (column < 0 || column >= n) return place::outside;
    if (column == row) return place::diagonal;
    if (sweep == sliced_sweep::forward)
      return column < first ? place::off_slice : column < row ? place::in_slice : place::outside;
    return column >= first + height ? place::off_slice
           : column > row           ? place::in_slice
                                    : place::outside;
  }
};

/// The form code of a slice whose row r has its in-slice entries in the lanes of columns[r]: 0
/// without any, the gap g when no row has more than one (row r's entry then lies g lanes or more
/// before it, forward, or after it, backward), else the full form.
index form_of(const std::uint8_t* columns, index height, sliced_sweep sweep) {
  // Two lanes of a slice are at most 7 apart, so the initial gap of 8 gives way to the first entry
  // found. Forward, row 3 with lane 1 and row 6 with lane 2 have gaps 2 and 4, and the form is 2.
  // A column repeated within a row sets the same bit twice and still counts as one entry.
  index gap = mask_height, entries = 0;
  for (index r = 0; r < height; ++r) {
    const int count = std::popcount(columns[r]);
    if (count > 1) return -1;
    if (count == 0) continue;
    const index j = std::countr_zero(columns[r]);
    gap = std::min(gap, sweep == sliced_sweep::forward ? r - j : j - r);
    ++entries;
  }
  return entries == 0 ? 0 : gap;
}

// A gap form needs one coefficient per row; the full form needs one for each of the 8 x 8 pairs of
// lanes.
index coefficients_of(index form) { return form == 0 ? 0 : form > 0 ? mask_height : 64; }

template <class T, class I>
struct builder {
  const csr_view<T, I>& a;
  index base;
  sliced_storage<T, I>& s;

  // The mapping is its own inverse: with 3 slices backward, slice 2 is processed at 0 and slice 0
  // at 2.
  index processing(index slice) const {
    return s.sweep == sliced_sweep::forward ? slice : s.slice_count - 1 - slice;
  }
  slice_rows rows_of(index slice) const {
    const index first = slice * s.slice_height;
    return {first, std::min(s.slice_height, s.rows - first), s.rows, s.sweep};
  }

  /// Counts the steps of each slice into off_step_ptr, and the in-slice entries of each row into
  /// in_row_ptr or the form codes into in_form.
  void count(std::uint8_t* columns) const {
    for (index slice = 0; slice < s.slice_count; ++slice) {
      const slice_rows rows = rows_of(slice);
      index steps = 0;
      for (index r = 0; r < rows.height; ++r) {
        const index row = rows.first + r;
        const sparse_row<T, I> entries = a.row(row);
        index off = 0, in = 0;
        if (s.encoding == sliced_encoding::lane_masks) columns[r] = 0;
        for (index k = 0; k < entries.size; ++k) {
          const index column = index{entries.columns[k]} - base;
          const place p = rows.of(row, column);
          off += p == place::off_slice;
          if (p != place::in_slice) continue;
          ++in;
          if (s.encoding == sliced_encoding::lane_masks)
            columns[r] |= std::uint8_t(1u << (column - rows.first));
        }
        // The longest row sets the steps of the slice: rows with 3, 0 and 5 off-slice entries take
        // 5 steps.
        steps = std::max(steps, off);
        if (s.encoding == sliced_encoding::rows) s.in_row_ptr[row + 1] = I(in);
      }
      // Counts go one place past their slice, so that the running sum can turn them into start
      // positions in place.
      s.off_step_ptr[processing(slice) + 1] = I(steps);
      if (s.encoding == sliced_encoding::lane_masks)
        s.in_form[processing(slice)] = I(form_of(columns, rows.height, s.sweep));
    }
  }

  /// Fills every array of one slice, whose coefficient vectors start at `coefficient`.
  void fill(index slice, index coefficient) const {
    const slice_rows rows = rows_of(slice);
    const index h = s.slice_height, p = processing(slice);
    const index step0 = s.off_step_ptr[p], steps = s.off_step_ptr[p + 1] - step0;
    I* cols = s.off_cols.data() + step0 * h;
    T* vals = s.off_vals.data() + step0 * h;
    // No stored column is negative, so -1 marks the lanes still without an entry until the fillers
    // replace it below.
    std::fill_n(cols, steps * h, I(-1));
    std::fill_n(vals, steps * h, T{});
    const index form = s.encoding == sliced_encoding::lane_masks ? index{s.in_form[p]} : 0;
    T* coefficients = s.in_vals.data() + coefficient;
    I* words = nullptr;
    if (s.encoding == sliced_encoding::lane_masks) {
      words = s.lane_masks.data() + slice * h;
      // The entries are added and their bits merged into these arrays, so both must start from
      // zero. Lanes without an entry, those of a partial slice included, keep it.
      std::fill_n(coefficients, coefficients_of(form), T{});
      std::fill_n(words, h, I(0));
    }
    for (index r = 0; r < rows.height; ++r) {
      const index row = rows.first + r;
      const sparse_row<T, I> entries = a.row(row);
      // By now in_row_ptr holds positions rather than counts, so each row writes straight into its
      // own stretch.
      index off = 0, in = s.encoding == sliced_encoding::rows ? index{s.in_row_ptr[row]} : 0;
      T diagonal{};
      for (index k = 0; k < entries.size; ++k) {
        const index column = index{entries.columns[k]} - base;
        const T value = entries.values[k];
        switch (rows.of(row, column)) {
          case place::outside: break;
          case place::diagonal: diagonal += value; break;
          case place::off_slice:
            // Lanes of one step are adjacent: with height 8, the second entry of lane 3 goes to 1
            // * 8 + 3 = 11.
            cols[off * h + r] = I(column);
            vals[off * h + r] = value;
            ++off;
            break;
          case place::in_slice:
            if (s.encoding == sliced_encoding::rows) {
              s.in_cols[in] = I(column);
              s.in_vals[in++] = value;
            } else {
              const index j = column - rows.first;
              // The words are indexed by the column's lane, with a bit for each row that uses it,
              // the reverse of the bytes used in counting. Row lane 5 with column lane 2 sets bit
              // 5 of words[2]; its value goes to coefficient 5 in a gap form and to 8 * 2 + 5 = 21
              // in the full form. Repeated columns add up.
              words[j] = I(index{words[j]} | index{1} << r);
              coefficients[form > 0 ? r : mask_height * j + r] += value;
            }
        }
      }
      // The division waits for the end of the row because several diagonal entries may have to be
      // summed first.
      s.inv_diag[row] = wide_quotient(one<T>, diagonal);
    }
    // Every step has an entry in some lane; the others, idle lanes included, take its column.
    for (index q = 0; q < steps; ++q) {
      I* step = cols + q * h;
      const I filler = *std::find_if(step, step + h, [](I c) { return c >= 0; });
      std::replace(step, step + h, I(-1), filler);
    }
  }
};

bool fits(index count, index limit) { return count >= 0 && count <= limit; }

}  // namespace

template <class T, class I>
typename sliced_storage<T, I>::start sliced_storage<T, I>::range_start(index slice) const {
  // Coefficient vectors vary in size by form, so their offset has to be summed: slices of forms 1
  // and -1 take 8 + 64 = 72 values. With compressed rows it stays 0, since in_row_ptr already
  // holds absolute positions.
  index coefficient = 0;
  if (encoding == sliced_encoding::lane_masks)
    for (index k = 0; k < slice; ++k) coefficient += coefficients_of(in_form[k]);
  const index row_slice = sweep == sliced_sweep::forward ? slice : slice_count - 1 - slice;
  return {index{off_step_ptr[slice]} * slice_height, coefficient, row_slice * slice_height};
}

template <class T, class I>
qel_sparse_status build_sliced_storage(const csr_view<T, I>& a, index base, index n,
                                       sliced_sweep sweep, sliced_encoding encoding,
                                       index slice_height, sliced_storage<T, I>& out) {
  constexpr index largest = std::numeric_limits<I>::max();
  // Clearing the result first and building in a local leaves it empty on every early return.
  out = {};
  // The order stays one below the largest I, so that n + 1 can be represented too.
  if (n < 0 || !fits(n, largest - 1) || slice_height < 1 ||
      (encoding == sliced_encoding::lane_masks && slice_height != mask_height))
    return QEL_SPARSE_INVALID_VALUE;
  sliced_storage<T, I> s;
  s.rows = n;
  s.slice_height = slice_height;
  // An order of 20 with height 8 gives 3 slices and 4 tail rows; an exact multiple leaves
  // tail_rows at 0.
  s.slice_count = n / slice_height + (n % slice_height > 0);
  s.tail_rows = n % slice_height;
  s.sweep = sweep;
  s.encoding = encoding;
  const bool masks = encoding == sliced_encoding::lane_masks;
  if (!(s.off_step_ptr = heap_buffer<I>(s.slice_count + 1)) || !(s.inv_diag = heap_buffer<T>(n)) ||
      (masks ? !(s.in_form = heap_buffer<I>(s.slice_count)) ||
                   !(s.lane_masks = heap_buffer<I>(s.slice_count * slice_height))
             : !(s.in_row_ptr = heap_buffer<I>(n + 1))))
    return QEL_SPARSE_NO_MEMORY;
  const builder<T, I> b{a, base, s};
  // Only the lane-mask encoding touches this array, and the check above has then fixed the height
  // at 8.
  std::uint8_t columns[mask_height];
  b.count(columns);

  // The counts become positions.
  s.off_step_ptr[0] = 0;
  index steps = 0, in_entries = 0;
  for (index k = 1; k <= s.slice_count; ++k) {
    steps += s.off_step_ptr[k];
    if (!fits(steps, largest)) return QEL_SPARSE_INVALID_VALUE;
    s.off_step_ptr[k] = I(steps);
  }
  if (masks) {
    for (index k = 0; k < s.slice_count; ++k) in_entries += coefficients_of(s.in_form[k]);
  } else {
    s.in_row_ptr[0] = 0;
    for (index row = 1; row <= n; ++row) {
      in_entries += s.in_row_ptr[row];
      if (!fits(in_entries, largest)) return QEL_SPARSE_INVALID_VALUE;
      s.in_row_ptr[row] = I(in_entries);
    }
  }
  index lanes = 0;
  if (__builtin_mul_overflow(steps, slice_height, &lanes) || !fits(lanes, largest))
    return QEL_SPARSE_INVALID_VALUE;
  if (!(s.off_cols = heap_buffer<I>(lanes)) || !(s.off_vals = heap_buffer<T>(lanes)) ||
      !(s.in_vals = heap_buffer<T>(in_entries)) ||
      (!masks && !(s.in_cols = heap_buffer<I>(in_entries))) ||
      (sweep == sliced_sweep::forward && !(s.fwd_step_count = heap_buffer<I>(s.slice_count))))
    return QEL_SPARSE_NO_MEMORY;
  if (sweep == sliced_sweep::forward)
    for (index k = 0; k < s.slice_count; ++k)
      s.fwd_step_count[k] = I(s.off_step_ptr[k + 1] - s.off_step_ptr[k]);

  // Slices are filled in processing order, so the running coefficient offset matches the sum that
  // range_start forms.
  index coefficient = 0;
  for (index p = 0; p < s.slice_count; ++p) {
    const index slice = sweep == sliced_sweep::forward ? p : s.slice_count - 1 - p;
    b.fill(slice, coefficient);
    if (masks) coefficient += coefficients_of(s.in_form[p]);
  }
  out = std::move(s);
  return QEL_SPARSE_SUCCESS;
}

// The template bodies stand in this source file, so other sources link against the instantiations
// made here.
#define QEL_SLICED_STORAGE(p, T, w, I)                                                  \
  template struct sliced_storage<T, I>;                                                 \
  template qel_sparse_status build_sliced_storage(const csr_view<T, I>&, index, index,  \
                                                  sliced_sweep, sliced_encoding, index, \
                                                  sliced_storage<T, I>&)
QEL_SPARSE_FORMS(QEL_SLICED_STORAGE, ;)

}  // namespace qel::core
