// Where the Gauss-Seidel analysis keeps, beside the split storage of its record, the sliced storage
// of the two triangular sweeps: in the record's reserved owned pointers, and the order of the
// matrix in its reserved sizes. Both sweeps have the record's slice height and cover the whole
// matrix from row 0; d keeps the in-slice parts as lane masks, the others as compressed rows. The
// diagonal's inverse is the record's own.
#pragma once

#include <array>
#include <cstring>

#include "core/sparse/sliced_storage.h"
#include "qel/sparse/records.h"

namespace qel::core {

/// The arrays of one sweep, as its kernels take them. A field that the encoding does not use is
/// null.
template <class T, class I>
struct kept_sweep {
  const I *off_cols, *off_step_ptr, *fwd_step_count, *lane_masks, *in_form, *in_row_ptr, *in_cols;
  const T *off_vals, *in_vals;
};

/// The reserved owned pointers, in the order in which the sweeps' arrays take them.
template <class I>
std::array<void**, 14> kept_slots(sparse_sliced_lu_record<I>& r) {
  return {&r.block_data[2],     &r.block_data[3],    &r.block_data[5],    &r.schedule_data[0],
          &r.schedule_data[3],  &r.schedule_data[4], &r.schedule_data[5], &r.schedule_data[6],
          &r.schedule_data[7],  &r.schedule_data[8], &r.schedule_data[9], &r.schedule_data[10],
          &r.schedule_data[11], &r.task_data[1]};
}

/// Slots of a sweep: off_cols, off_vals, off_step_ptr, lane_masks or in_row_ptr, in_form or
/// in_cols, in_vals and, forward only, fwd_step_count.
inline constexpr int kept_fields = 7;
constexpr int kept_slot(sliced_sweep sweep, int field) {
  return (sweep == sliced_sweep::forward ? 0 : kept_fields) + field;
}

template <class I>
index kept_order(const sparse_sliced_lu_record<I>& r) {
  I n;
  std::memcpy(&n, r.reserved_sizes, sizeof n);
  return n;
}

template <class T, class I>
kept_sweep<T, I> kept_arrays(const sparse_sliced_lu_record<I>& r, sliced_sweep sweep) {
  auto slots = kept_slots(const_cast<sparse_sliced_lu_record<I>&>(r));
  const auto at = [&](int field) { return *slots[kept_slot(sweep, field)]; };
  const bool masks = std::is_same_v<T, double>;
  const auto* masks_or_rows = static_cast<const I*>(at(3));
  const auto* form_or_cols = static_cast<const I*>(at(4));
  return {static_cast<const I*>(at(0)),
          static_cast<const I*>(at(2)),
          sweep == sliced_sweep::forward ? static_cast<const I*>(at(6)) : nullptr,
          masks ? masks_or_rows : nullptr,
          masks ? form_or_cols : nullptr,
          masks ? nullptr : masks_or_rows,
          masks ? nullptr : form_or_cols,
          static_cast<const T*>(at(1)),
          static_cast<const T*>(at(5))};
}

}  // namespace qel::core
