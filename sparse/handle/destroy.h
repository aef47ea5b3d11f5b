// The release of a handle and of its records. Each routine accepts null.
#pragma once

#include <initializer_list>
#include <utility>

#include "qel/core/services.h"
#include "sparse/handle/codes.h"

namespace qel::sparse {

// The fold frees from left to right, but the arguments are all evaluated before the first release.
// A record may therefore be listed together with pointers read from it, as in
// `free_all(a->aux_buffer, a)`.
void free_all(auto*... blocks) { (qel_serv_free(blocks), ...); }

/// A record whose `arrays` are all owned.
template <class Record>
status destroy_array_owner(Record* record) {
  if (!record) return QEL_SPARSE_NULL_POINTER;
  for (void* array : record->arrays) qel_serv_free(array);
  qel_serv_free(record);
  return QEL_SPARSE_SUCCESS;
}

template <class I>
void free_arrays(const sparse_storage_record<I>& record) {
  // In the three-array form `ends` is `starts + 1`, a pointer into the block of `starts`, and
  // freeing it would hand the allocator an address inside a block. The null test comes first so
  // that no offset is formed from a null `starts`; `ends` is then released by itself.
  if (!record.starts || record.ends != record.starts + 1) qel_serv_free(record.ends);
  free_all(record.starts, record.indices, record.values);
}

// Without `with_arrays` the record alone goes, and its arrays stay with whoever supplied them.
template <class I>
status destroy_storage_record(sparse_storage_record<I>* record, bool with_arrays) {
  if (!record) return QEL_SPARSE_NULL_POINTER;
  if (with_arrays) free_arrays(*record);
  qel_serv_free(record);
  return QEL_SPARSE_SUCCESS;
}

template <class I>
void destroy_coo_record(sparse_coo_record<I>* record, bool with_arrays) {
  if (record && with_arrays) free_all(record->row_indices, record->col_indices, record->values);
  qel_serv_free(record);
}

template <class I>
void free_sliced_lu_record(sparse_sliced_lu_record<I>* lu) {
  if (!lu) return;
  free_all(lu->diag, lu->inv_diag, lu->lower_chunk_ptr, lu->lower_col, lu->lower_val,
           lu->upper_chunk_ptr, lu->upper_col, lu->upper_val, lu->task_data[0], lu->task_data[1]);
  // Slots of `block_data` and `schedule_data` that are not listed are left alone, so a slot that
  // becomes owned must be added here.
  for (const int owned : {2, 3, 5}) qel_serv_free(lu->block_data[owned]);
  for (const int owned : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11}) qel_serv_free(lu->schedule_data[owned]);
  qel_serv_free(lu);
}

template <class I>
void free_optimisation_record(sparse_optimisation_record<I>* record) {
  if (!record) return;
  destroy_array_owner(record->part_a1);
  destroy_array_owner(record->part_a2);
  destroy_array_owner(record->diag_pair);
  free_sliced_lu_record(record->sliced_lu_1);
  free_sliced_lu_record(record->sliced_lu_2);
  for (void* array : record->opt_arrays) qel_serv_free(array);
  free_all(record->opt_array_1, record);
}

template <class I>
void destroy_handle_contents(handle<I>* a) {
  if (!a) return;
  if (a->storage == QEL_SPARSE_COO)
    destroy_coo_record(a->coo_record, a->owns_arrays);
  else
    destroy_storage_record(a->storage_record, a->owns_arrays);
  // Derived records are released with their arrays whatever `owns_arrays` says, since that flag
  // speaks for the main record.
  for (auto* record : {a->transposed_record, a->aux_record_1, a->aux_record_2})
    destroy_storage_record(record, true);
  destroy_array_owner(a->esb);
  free_optimisation_record(a->opt_record_1);
  free_optimisation_record(a->opt_record_2);
  while (a->hints) qel_serv_free(std::exchange(a->hints, a->hints->next));
  // The applied lists link these same nodes through `applied_next`, so the walk over `hints` has
  // already released them.
  free_all(a->aux_buffer, a);
}

template <class I>
status destroy(handle<I>* a) {
  if (!a) return QEL_SPARSE_NULL_POINTER;
  // A handle that fails this test is left whole: nothing of it is freed.
  if (!is_among(a->data_type, QEL_SPARSE_DOUBLE, QEL_SPARSE_COMPLEX_FLOAT))
    return QEL_SPARSE_BROKEN_HANDLE;
  destroy_handle_contents(a);
  return QEL_SPARSE_SUCCESS;
}

}  // namespace qel::sparse
