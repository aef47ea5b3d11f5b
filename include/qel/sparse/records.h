/* The fields of the handle and of its records, for C++. The library and the core both read and
 * write them, so their order and widths are fixed. All their memory comes from qel_serv_malloc. */
#pragma once

#include "qel/sparse/types.h"

#ifdef __cplusplus
namespace qel {

/// CSR, CSC or BSR arrays. Line i (a row, column or block row) has the positions starts[i] - base
/// up to ends[i] - base.
template <class I>
struct sparse_storage_record {
  I is_copy;  ///< 1 in the transposed record.
  I rows;
  I one_based;
  I block_size;  ///< 1 for CSR and CSC.
  I col_major_blocks;
  I* starts;
  I* ends;
  I* indices;
  void* values;   ///< Null in a CSR pattern, whose entries count as ones.
  I three_array;  ///< Whether ends is starts + 1.
};

template <class I>
struct sparse_coo_record {
  I is_copy;
  I rows;
  I* row_indices;
  I* col_indices;
  void* values;
};

/// The slice offsets, columns and values of the sliced form, in an order that is the core's.
template <class I>
struct esb_record {
  I reserved[2];
  void* arrays[3];
};

/// A = L + D + U, with the rows of L and U in chunks of `slice_height`, stored step by step.
template <class I>
struct sparse_sliced_lu_record {
  char reserved_head[8 + sizeof(I)];
  I slice_height;
  char reserved_sizes[24];
  void* diag;
  void* inv_diag;
  char reserved_flags[32];
  I* block_row_ptr;
  void* block_data[8];  ///< The builder's; the record owns numbers 2, 3 and 5.
  I* lower_chunk_ptr;
  I* lower_col;
  void* lower_val;
  I* upper_chunk_ptr;
  I* upper_col;
  void* upper_val;
  void* schedule_data[17];  ///< The builder's; the record owns numbers 0 and 3 to 11.
  I* thread_task_ptr;       ///< These three and block_row_ptr are not owned.
  I* thread_chunk_start;
  I* task_block;
  void* task_data[2];  ///< The builder's; both are owned.
};

/// Something of the core's analysis that consists of `Count` owned arrays.
template <int Count>
struct sparse_array_group {
  void* arrays[Count];
};

/// Any pointer may be null, and all are owned.
template <class I>
struct sparse_optimisation_record {
  sparse_array_group<5>* part_a1;
  sparse_array_group<5>* part_a2;
  sparse_array_group<2>* diag_pair;
  void* opt_array_1;
  sparse_sliced_lu_record<I>* sliced_lu_1;
  sparse_sliced_lu_record<I>* sliced_lu_2;
  void* opt_arrays[4];
};

/// Scratch that the analyses of one optimize call share. What they leave in it is freed.
template <class I>
struct sparse_optimize_workspace {
  sparse_array_group<3>* buffers;
  I workspace_flag;
};

template <class I>
using sparse_analysis = int32_t(sparse_matrix_handle<I>*, sparse_hint_node<I>*,
                                sparse_optimize_workspace<I>*);

template <class I>
struct sparse_hint_node {
  int32_t operation, matrix_type, fill_mode, diag;
  I expected_calls;
  int32_t dense_layout;
  I dense_cols;
  sparse_analysis<I>* analysis;
  int64_t keep;  ///< Set by an analysis that wants the node on its applied list.
  int64_t core_word;
  int32_t done;
  sparse_hint_node* next;
  sparse_hint_node* applied_next;
  sparse_hint_node** applied_head;
  int64_t core_tail[3];
};

template <class I>
struct sparse_matrix_handle {
  int32_t data_type, storage, index_base, memory_hint;
  I owns_arrays;  ///< Those of the storage record. Everything else is always owned.
  I rows, cols;   ///< In blocks for BSR.
  I nnz;          ///< -1 but for COO.
  I slice_height_choice;
  union {
    sparse_storage_record<I>* storage_record;
    sparse_coo_record<I>* coo_record;
  };
  sparse_storage_record<I>* transposed_record;
  sparse_storage_record<I>* aux_record_1;
  sparse_storage_record<I>* aux_record_2;
  esb_record<I>* esb;
  void* aux_buffer;
  sparse_optimisation_record<I>* opt_record_1;
  sparse_optimisation_record<I>* opt_record_2;
  I reserved_a, reserved_b;
  sparse_hint_node<I>* hints;  ///< Newest first. The applied lists link the same nodes.
  sparse_hint_node<I>*applied_sv, *applied_sm, *applied_mv, *applied_dotmv, *applied_mm,
      *applied_symgs;
};

#define QEL_PIN(record, field, at_i4, at_i8)                                                  \
  static_assert(                                                                              \
      offsetof(record<int32_t>, field) == at_i4 && offsetof(record<int64_t>, field) == at_i8, \
      "shared with the core")
QEL_PIN(sparse_storage_record, starts, 24, 40);
QEL_PIN(sparse_storage_record, three_array, 56, 72);
QEL_PIN(sparse_coo_record, values, 24, 32);
QEL_PIN(esb_record, arrays, 8, 16);
QEL_PIN(sparse_sliced_lu_record, slice_height, 12, 16);
QEL_PIN(sparse_sliced_lu_record, diag, 40, 48);
QEL_PIN(sparse_sliced_lu_record, block_row_ptr, 88, 96);
QEL_PIN(sparse_sliced_lu_record, lower_chunk_ptr, 160, 168);
QEL_PIN(sparse_sliced_lu_record, inv_diag, 48, 56);
QEL_PIN(sparse_sliced_lu_record, block_data, 96, 104);
QEL_PIN(sparse_sliced_lu_record, lower_col, 168, 176);
QEL_PIN(sparse_sliced_lu_record, lower_val, 176, 184);
QEL_PIN(sparse_sliced_lu_record, upper_chunk_ptr, 184, 192);
QEL_PIN(sparse_sliced_lu_record, upper_col, 192, 200);
QEL_PIN(sparse_sliced_lu_record, upper_val, 200, 208);
QEL_PIN(sparse_sliced_lu_record, schedule_data, 208, 216);
QEL_PIN(sparse_sliced_lu_record, thread_task_ptr, 344, 352);
QEL_PIN(sparse_sliced_lu_record, thread_chunk_start, 352, 360);
QEL_PIN(sparse_sliced_lu_record, task_block, 360, 368);
QEL_PIN(sparse_sliced_lu_record, task_data, 368, 376);
QEL_PIN(sparse_optimisation_record, opt_arrays, 48, 48);
QEL_PIN(sparse_hint_node, analysis, 32, 40);
QEL_PIN(sparse_hint_node, core_tail, 88, 96);
QEL_PIN(sparse_matrix_handle, storage_record, 40, 56);
QEL_PIN(sparse_matrix_handle, applied_symgs, 160, 184);
#undef QEL_PIN

}  // namespace qel
#endif
