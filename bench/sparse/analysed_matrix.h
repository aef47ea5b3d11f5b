// A matrix that the Gauss-Seidel analysis has put into split storage, and the split storage's
// routines, for the benchmarks of that storage.
#pragma once

#include "bench/support/sparse_matrices.h"
#include "qel/sparse.h"
#include "qel/sparse/records.h"

namespace qel::bench {

constexpr qel_sparse_structure_descr general{QEL_SPARSE_GENERAL, 0, 0};

// Declared without a body, so a type that the list below leaves out fails to compile.
template <class T>
struct split_forms;
#define QEL_SPLIT_FORMS(p, T, w, I)                                          \
  template <>                                                                \
  struct split_forms<T> {                                                    \
    static constexpr auto create = QEL_SPARSE_NAME(p##_create_csr, w);       \
    static constexpr auto dotmv = QEL_SPARSE_NAME(p##_dotmv_symgs_ker, w);   \
    static constexpr auto step = QEL_SPARSE_NAME(p##_csr__g_n_symgs_def, w); \
  };
QEL_SPARSE_TYPES(QEL_SPLIT_FORMS, i4, std::int32_t, )

/// The matrix and its analysis.
template <class T>
struct analysed_matrix {
  // The destructor's body releases the handle before the members go, so the arrays passed to
  // create outlive it.
  csr_matrix<T> a;
  qel_sparse_matrix_handle_i4* handle = nullptr;
  // Borrowed from the handle, and not to be used after it is destroyed.
  const qel_sparse_sliced_lu_record_i4* record = nullptr;

  explicit analysed_matrix(csr_matrix<T> matrix, const qel_sparse_structure_descr& descr = general)
      : a(std::move(matrix)) {
    const std::int32_t n = a.rows();
    // Row i spans pointers[i] to pointers[i + 1], so the same array shifted by one serves as the
    // row ends.
    split_forms<T>::create(&handle, 0, n, n, a.pointers.data(), a.pointers.data() + 1,
                           a.columns.data(), a.values.data());
    // The hint comes before the optimize call that acts on it, and record is read last, from what
    // the analysis has built.
    qel_sparse_set_symgs_hint_i4_avx512_kor(handle, QEL_SPARSE_PLAIN, &descr, 1);
    qel_sparse_optimize_i4_avx512_kor(handle);
    record = handle->opt_record_1->sliced_lu_2;
  }
  // Two copies would destroy the same handle twice.
  analysed_matrix(const analysed_matrix&) = delete;
  ~analysed_matrix() { qel_sparse_destroy_i4_avx512_kor(handle); }
};

}  // namespace qel::bench
