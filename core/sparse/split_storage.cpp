// The analysis behind a Gauss-Seidel hint on a square CSR handle: A = L + D + U in split storage.
//
// A chunk has 8 rows in d, and in the other types as many as two vectors hold, which the products
// take whole. The rows fall into twice as many blocks as the team has threads, each a whole number
// of chunks but the last; thread t runs blocks t and 2P - 1 - t, so that its chunks are numbered
// on across two blocks that are not neighbours. A chunk owns as many steps of a part as its
// longest row has entries there; the row's entries stand in storage order, and the lanes past
// them hold zero at the row's own column. The lanes of the matrix's last, partial chunk that
// belong to no row point at that chunk's first row.
//
// A symmetric or Hermitian hint with the lower or upper fill mode names the triangle that counts:
// the other is its plain transpose, as in the default Gauss-Seidel step. Any other hint takes both
// strict triangles as stored. The diagonal is a row's last entry in its own column; a row without
// one refuses the analysis. The sliced storage of the two sweeps comes from the matrix L + D + U.
#include <algorithm>
#include <cstring>
#include <limits>

#include "arith/complex.h"
#include "core/sparse/split_storage.h"
#include "core/threads/team.h"
#include "qel/core/sparse.h"
#include "qel/sparse/records.h"
#include "support/buffer.h"

namespace qel::core {
namespace {

template <class T>
using owned = heap_buffer<T>;

template <class T>
owned<T> array_of(index count) {
  return owned<T>(count, 128);
}

/// One strict triangle by rows, entries in the order in which they are laid out.
template <class T>
struct triangle {
  owned<index> starts;
  owned<index> columns;
  owned<T> values;

  index length(index row) const { return starts[row + 1] - starts[row]; }
};

/// Frees a record and all it owns, as the handle's destroy will.
template <class I>
void free_split_record(sparse_sliced_lu_record<I>* r) {
  if (!r) return;
  for (void* array :
       {r->diag, r->inv_diag, static_cast<void*>(r->lower_chunk_ptr),
        static_cast<void*>(r->lower_col), r->lower_val, static_cast<void*>(r->upper_chunk_ptr),
        static_cast<void*>(r->upper_col), r->upper_val, r->task_data[0], r->task_data[1]})
    qel_serv_free(array);
  for (const int k : {2, 3, 5}) qel_serv_free(r->block_data[k]);
  for (const int k : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11}) qel_serv_free(r->schedule_data[k]);
  qel_serv_free(r);
}

template <class T, class I>
struct split_builder {
  const sparse_matrix_handle<I>& a;
  index n, base, h;
  owned<T> diag;
  triangle<T> lower, upper;

  /// f(row, column, value) for every stored entry, rows ascending, in storage order. The entries
  /// of a pattern, which has no values, count as ones.
  template <class F>
  void for_entries(F f) const {
    const sparse_storage_record<I>& s = *a.storage_record;
    const T* values = static_cast<const T*>(s.values);
    for (index i = 0; i < n; ++i)
      for (index k = index{s.starts[i]} - base; k < index{s.ends[i]} - base; ++k)
        f(i, index{s.indices[k]} - base, values ? values[k] : one<T>);
  }

  /// The entries for which `where(row, column)` gives the row they go to, or -1.
  template <class Where>
  bool gather(triangle<T>& t, Where where) {
    if (!(t.starts = array_of<index>(n + 1))) return false;
    std::fill_n(t.starts.data(), n + 1, 0);
    index count = 0;
    for_entries([&](index i, index j, T) {
      if (const index r = where(i, j); r >= 0) ++t.starts[r + 1], ++count;
    });
    if (!(t.columns = array_of<index>(count)) || !(t.values = array_of<T>(count))) return false;
    for (index i = 0; i < n; ++i) t.starts[i + 1] += t.starts[i];
    const owned<index> next = array_of<index>(n);
    if (!next) return false;
    std::copy_n(t.starts.data(), n, next.data());
    for_entries([&](index i, index j, T v) {
      if (const index r = where(i, j); r >= 0) {
        t.columns[next[r]] = r == i ? j : i;
        t.values[next[r]++] = v;
      }
    });
    return true;
  }

  qel_sparse_status read(const sparse_hint_node<I>& hint) {
    if (!(diag = array_of<T>(n))) return QEL_SPARSE_NO_MEMORY;
    const owned<bool> found = array_of<bool>(n);
    if (!found) return QEL_SPARSE_NO_MEMORY;
    std::fill_n(found.data(), n, false);
    for_entries([&](index i, index j, T v) {
      if (i == j) diag[i] = v, found[i] = true;
    });
    if (!std::all_of(found.data(), found.data() + n, [](bool f) { return f; }))
      return QEL_SPARSE_INVALID_VALUE;
    const bool one_triangle =
        (hint.matrix_type == QEL_SPARSE_SYMMETRIC || hint.matrix_type == QEL_SPARSE_HERMITIAN) &&
        (hint.fill_mode == QEL_SPARSE_LOWER || hint.fill_mode == QEL_SPARSE_UPPER);
    const bool from_lower = hint.fill_mode == QEL_SPARSE_LOWER;
    const auto own = [&](bool lower_part) {
      return [=](index i, index j) -> index {
        if (lower_part ? j < i : j > i) return !one_triangle || from_lower == lower_part ? i : -1;
        if (lower_part ? j > i : j < i) return one_triangle && from_lower != lower_part ? j : -1;
        return -1;
      };
    };
    return gather(lower, own(true)) && gather(upper, own(false)) ? QEL_SPARSE_SUCCESS
                                                                 : QEL_SPARSE_NO_MEMORY;
  }
};

/// The chunks of one part in the record's order, steps side by side.
template <class T, class I>
struct laid_part {
  owned<I> chunk_ptr, col;
  owned<T> val;
};

/// L + D + U by rows, as the sliced storage takes it.
template <class T, class I>
struct whole_matrix {
  owned<I> begins, columns;
  owned<T> values;

  bool gather(const split_builder<T, I>& b) {
    const index n = b.n;
    const index count = b.lower.starts[n] + b.upper.starts[n] + n;
    if (!(begins = array_of<I>(n + 1)) || !(columns = array_of<I>(count)) ||
        !(values = array_of<T>(count)))
      return false;
    index k = 0;
    const auto add = [&](index j, T v) { columns[k] = I(j), values[k++] = v; };
    for (index i = 0; i < n; ++i) {
      begins[i] = I(k);
      for (index e = b.lower.starts[i]; e < b.lower.starts[i + 1]; ++e)
        add(b.lower.columns[e], b.lower.values[e]);
      add(i, b.diag[i]);
      for (index e = b.upper.starts[i]; e < b.upper.starts[i + 1]; ++e)
        add(b.upper.columns[e], b.upper.values[e]);
    }
    begins[n] = I(k);
    return true;
  }
};

/// Hands the arrays of a sweep to the record's slots.
template <class T, class I>
void keep_sweep(sliced_storage<T, I>& s, sparse_sliced_lu_record<I>& r) {
  auto slots = kept_slots(r);
  const bool masks = s.encoding == sliced_encoding::lane_masks;
  void* const arrays[kept_fields] = {
      s.off_cols.release(),
      s.off_vals.release(),
      s.off_step_ptr.release(),
      masks ? static_cast<void*>(s.lane_masks.release()) : s.in_row_ptr.release(),
      masks ? static_cast<void*>(s.in_form.release()) : s.in_cols.release(),
      s.in_vals.release(),
      s.fwd_step_count.release()};
  for (int f = 0; f < kept_fields; ++f) {
    if (f == kept_fields - 1 && s.sweep == sliced_sweep::backward) break;
    *slots[kept_slot(s.sweep, f)] = arrays[f];
  }
}

template <class T, class I>
qel_sparse_status build(sparse_matrix_handle<I>* a, const sparse_hint_node<I>* hint) {
  if (!a->storage_record || a->storage != QEL_SPARSE_CSR || a->rows != a->cols)
    return QEL_SPARSE_NOT_SUPPORTED;
  if (!a->opt_record_1) return QEL_SPARSE_NO_MEMORY;
  const index n = a->rows;
  // d chunks are one vector; the others two, which the products take whole, value leading.
  const index h = std::is_same_v<T, double> ? 8 : 2 * simd::vec<T>::lanes;
  split_builder<T, I> b{*a, n, a->index_base, h, {}, {}, {}};
  if (const qel_sparse_status s = b.read(*hint); s != QEL_SPARSE_SUCCESS) return s;

  // The tasks: blocks of whole chunks, two for each thread.
  const index threads = std::max(1, team_size());
  const index blocks = 2 * threads;
  const index block_rows = std::max<index>(1, ((n + blocks - 1) / blocks + h - 1) / h) * h;
  const index tasks = blocks;
  owned<I> task_arrays = array_of<I>((blocks + 1) + (threads + 1) + threads + tasks);
  if (!task_arrays) return QEL_SPARSE_NO_MEMORY;
  I* const block_row_ptr = task_arrays.data();
  I* const thread_task_ptr = block_row_ptr + blocks + 1;
  I* const thread_chunk_start = thread_task_ptr + threads + 1;
  I* const task_block = thread_chunk_start + threads;
  const auto chunks_of = [&](index block) {
    const index rows = std::min(n, (block + 1) * block_rows) - std::min(n, block * block_rows);
    return (rows + h - 1) / h;
  };
  for (index k = 0; k <= blocks; ++k) block_row_ptr[k] = I(std::min(n, k * block_rows));
  // chunk_row[c]: the first row of chunk c, and its row count, in the record's order.
  index chunk_count = 0;
  for (index k = 0; k < blocks; ++k) chunk_count += chunks_of(k);
  owned<index> chunk_row = array_of<index>(chunk_count), chunk_rows = array_of<index>(chunk_count);
  if (!chunk_row || !chunk_rows) return QEL_SPARSE_NO_MEMORY;
  index chunk = 0;
  for (index t = 0; t < threads; ++t) {
    thread_task_ptr[t] = I(2 * t);
    thread_chunk_start[t] = I(chunk);
    for (const index block : {t, blocks - 1 - t}) {
      task_block[thread_task_ptr[t] + (block == t ? 0 : 1)] = I(block);
      for (index r = block_row_ptr[block]; r < block_row_ptr[block + 1]; r += h, ++chunk) {
        chunk_row[chunk] = r;
        chunk_rows[chunk] = std::min(h, index{block_row_ptr[block + 1]} - r);
      }
    }
  }
  thread_task_ptr[threads] = I(tasks);

  const auto lay = [&](const triangle<T>& t, laid_part<T, I>& part) {
    if (!(part.chunk_ptr = array_of<I>(chunk_count + 1))) return false;
    index steps = 0;
    for (index c = 0; c < chunk_count; ++c) {
      part.chunk_ptr[c] = I(steps);
      index longest = 0;
      for (index r = chunk_row[c]; r < chunk_row[c] + chunk_rows[c]; ++r)
        longest = std::max(longest, t.length(r));
      steps += longest;
    }
    part.chunk_ptr[chunk_count] = I(steps);
    // Offsets of steps are formed in the record's integers.
    if (steps > std::numeric_limits<I>::max() / h) return false;
    if (!(part.col = array_of<I>(steps * h)) || !(part.val = array_of<T>(steps * h))) return false;
    for (index c = 0; c < chunk_count; ++c) {
      const index first = index{part.chunk_ptr[c]} * h;
      const index owned_steps = index{part.chunk_ptr[c + 1]} - part.chunk_ptr[c];
      for (index lane = 0; lane < h; ++lane) {
        const index r = chunk_row[c] + lane;
        const bool real = lane < chunk_rows[c];
        for (index s = 0; s < owned_steps; ++s) {
          const index at = first + s * h + lane;
          const bool entry = real && s < t.length(r);
          part.col[at] = I(entry ? t.columns[t.starts[r] + s] : real ? r : chunk_row[c]);
          part.val[at] = entry ? t.values[t.starts[r] + s] : T{};
        }
      }
    }
    return true;
  };
  laid_part<T, I> lower, upper;
  if (!lay(b.lower, lower) || !lay(b.upper, upper)) return QEL_SPARSE_NO_MEMORY;
  sliced_storage<T, I> sweeps[2];
  {
    whole_matrix<T, I> whole;
    if (!whole.gather(b)) return QEL_SPARSE_NO_MEMORY;
    const csr_view<T, I> view{whole.values.data(), whole.columns.data(), whole.begins.data(),
                              whole.begins.data() + 1, 0};
    const auto encoding =
        std::is_same_v<T, double> ? sliced_encoding::lane_masks : sliced_encoding::rows;
    for (const auto sweep : {sliced_sweep::forward, sliced_sweep::backward})
      if (const qel_sparse_status s =
              build_sliced_storage(view, 0, n, sweep, encoding, h, sweeps[int(sweep)]);
          s != QEL_SPARSE_SUCCESS)
        return s;
  }
  auto record = array_of<sparse_sliced_lu_record<I>>(1);
  if (!record) return QEL_SPARSE_NO_MEMORY;

  sparse_sliced_lu_record<I>& r = record[0];
  r = {};
  r.slice_height = I(h);
  r.diag = b.diag.release();
  const I order = I(n);
  std::memcpy(r.reserved_sizes, &order, sizeof order);
  r.inv_diag = sweeps[0].inv_diag.release();
  for (auto& sweep : sweeps) keep_sweep(sweep, r);
  r.block_row_ptr = block_row_ptr;
  r.lower_chunk_ptr = lower.chunk_ptr.release();
  r.lower_col = lower.col.release();
  r.lower_val = lower.val.release();
  r.upper_chunk_ptr = upper.chunk_ptr.release();
  r.upper_col = upper.col.release();
  r.upper_val = upper.val.release();
  r.thread_task_ptr = thread_task_ptr;
  r.thread_chunk_start = thread_chunk_start;
  r.task_block = task_block;
  // The four task arrays above live in the block that the record owns here.
  r.task_data[0] = task_arrays.release();
  free_split_record(std::exchange(a->opt_record_1->sliced_lu_2, record.release()));
  return QEL_SPARSE_SUCCESS;
}

template <class I>
int32_t analyse(sparse_matrix_handle<I>* a, const sparse_hint_node<I>* hint) {
  if (!a || !hint) return QEL_SPARSE_NULL_POINTER;
  switch (a->data_type) {
    case QEL_SPARSE_DOUBLE: return build<double>(a, hint);
    case QEL_SPARSE_FLOAT: return build<float>(a, hint);
    case QEL_SPARSE_COMPLEX_DOUBLE: return build<complex<double>>(a, hint);
    case QEL_SPARSE_COMPLEX_FLOAT: return build<complex<float>>(a, hint);
    default: return QEL_SPARSE_BROKEN_HANDLE;
  }
}

}  // namespace
}  // namespace qel::core

#pragma GCC diagnostic ignored "-Wunused-parameter"

QEL_CORE_ANALYSIS(csr_symgs, i4) { return qel::core::analyse(matrix, hint); }
QEL_CORE_ANALYSIS(csr_symgs, i8) { return qel::core::analyse(matrix, hint); }
