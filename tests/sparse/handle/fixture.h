// Handles over a test matrix in any storage, and the way back to a dense matrix.
#pragma once

#include "tests/sparse/forms.h"

namespace qel::test {

inline constexpr qel_sparse_structure_descr general{QEL_SPARSE_GENERAL, 0, 0};
// Divides the 6 and 12 of `small_matrix`; creation is given `m / b` block rows, which would drop a
// remainder.
inline constexpr int source_block = 2;

// Matches `store_blocks`, which lays out blocks by rows for base 0 and by columns for base 1.
constexpr int layout_for(int base) { return QEL_SPARSE_ROW_MAJOR + base; }

struct source_kind {
  int storage;
  int base = 0;
  bool scattered = false;  ///< Four arrays, with gaps, and the last line stored first.
  bool pattern = false;
};

/// Every storage in both bases and both pointer forms.
std::vector<source_kind> all_source_kinds();

/// For COO, `begins` has the row indices.
wide_csr store(const sparse_matrix& a, source_kind kind);

/// Destroys its handle, and converts to it.
template <class Form>
struct owned_handle {
  // Calls under test write here through `&handle`. Filling it twice would lose the first handle,
  // as only the last one is destroyed.
  sparse_matrix_handle<typename Form::integer>* handle = nullptr;

  owned_handle() = default;
  // A copy would destroy the same handle twice.
  owned_handle(const owned_handle&) = delete;
  ~owned_handle() { Form::destroy(handle); }
  operator auto() const { return handle; }
  auto operator->() const { return handle; }
};

// Keeps the arrays beside the handle, because creation is given pointers into them. They are gone
// before the base destroys the handle, so destroying must not touch them. `status` is left for the
// user to check, since a creation may be refused.
template <class Form>
struct source : owned_handle<Form> {
  csr_arrays<typename Form::element, typename Form::integer> arrays;
  qel_sparse_status status;

  source(const sparse_matrix& a, source_kind kind) : arrays(store(a, kind)) {
    auto *starts = arrays.begins.data(), *ends = kind.scattered ? arrays.ends.data() : starts + 1;
    auto* indices = arrays.columns.data();
    auto* values = kind.pattern ? nullptr : arrays.values.data();
    const int m = a.size(), n = a.columns, base = kind.base, b = source_block;
    auto** out = &this->handle;
    if (kind.storage == QEL_SPARSE_COO)
      status = Form::create_coo(out, base, m, n, arrays.values.size(), starts, indices, values);
    else if (kind.storage == QEL_SPARSE_BSR)
      status = Form::create_bsr(out, base, layout_for(base), m / b, n / b, b, starts, ends, indices,
                                values);
    else
      status = (kind.storage == QEL_SPARSE_CSR ? Form::create_csr : Form::create_csc)(
          out, base, m, n, starts, ends, indices, values);
  }
};

/// The matrix of a handle, by rows.
template <class Form>
wide_vector dense_of(const sparse_matrix_handle<typename Form::integer>& a) {
  const auto value = [](void* values, index k) {
    return values ? widen(static_cast<typename Form::element*>(values)[k]) : wide(1);
  };
  const index base = a.index_base;
  // A COO handle is read through `coo_record`, so no block size is looked up for it.
  const index b = a.storage == QEL_SPARSE_COO ? 1 : a.storage_record->block_size;
  wide_vector all(a.rows * b * a.cols * b);
  // `at` throws on an index outside the matrix. Values are added, not assigned, so an entry stored
  // twice shows up as a wrong sum.
  const auto at = [&](index i, index j) -> wide& { return all.at(i * a.cols * b + j); };
  if (a.storage == QEL_SPARSE_COO) {
    const auto& coo = *a.coo_record;
    for (index k = 0; k < a.nnz; ++k)
      at(coo.row_indices[k] - base, coo.col_indices[k] - base) += value(coo.values, k);
    return all;
  }
  const auto& record = *a.storage_record;
  const bool by_columns = a.storage == QEL_SPARSE_CSC;
  for (index line = 0; line < (by_columns ? a.cols : a.rows); ++line)
    for (index k = record.starts[line] - base; k < record.ends[line] - base; ++k)
      for (index e = 0; e < b * b; ++e) {
        // With b = 2, e = 1 is row 0, column 1 of a block stored by rows, and row 1, column 0 of
        // one stored by columns. In CSC a line is a column, so the two indices swap below.
        const index i = line * b + (record.col_major_blocks ? e % b : e / b);
        const index j = (record.indices[k] - base) * b + (record.col_major_blocks ? e / b : e % b);
        (by_columns ? at(j, i) : at(i, j)) += value(record.values, k * b * b + e);
      }
  return all;
}

template <class Form>
sparse_matrix small_matrix(index rows = 6, index columns = 12) {
  random_source random;
  return random_matrix(random, rows, columns, {is_complex<typename Form::element>}, {3, 0, 5, 1});
}

}  // namespace qel::test
