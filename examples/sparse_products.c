/* Products of two sparse handles: C = S^T S for the matrix S that shifts a vector cyclically and
 * doubles it, which is 4 times the identity, once into a dense array and once as a new sparse
 * handle. The transpose is made on the way, from S's own handle. */
#include <qel/sparse.h>

#include "example.h"

enum { order = 500 };

int main(void) {
  static double values[order], c[order * order];
  static int32_t starts[order + 1], columns[order];
  for (int32_t k = 0; k < order; ++k) starts[k] = k, columns[k] = (k + 1) % order, values[k] = 2;
  starts[order] = order;

  const double start = now();
  qel_sparse_matrix_handle_i4* s = NULL;
  if (qel_sparse_d_create_csr_i4_avx512_kor(&s, 0, order, order, starts, starts + 1, columns,
                                            values) ||
      qel_sparse_d_spmmd_i4_avx512_kor(QEL_SPARSE_TRANSPOSE, s, s, QEL_SPARSE_ROW_MAJOR, c, order))
    return EXIT_FAILURE;
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < order; ++i)
    for (int j = 0; j < order; ++j) error = worst(error, c[i * order + j] - (i == j ? 4 : 0));
  report("sparse products: S^T S into a dense array", error, 0, seconds);

  /* The sparse result has one entry in each row, on the diagonal. */
  const double sparse_start = now();
  qel_sparse_matrix_handle_i4* product = NULL;
  if (qel_sparse_spmm_i4_avx512_kor(QEL_SPARSE_TRANSPOSE, s, s, &product)) return EXIT_FAILURE;
  const double sparse_seconds = now() - sparse_start;
  int32_t base, rows, cols, *row_starts, *row_ends, *indices;
  double* entries;
  if (qel_sparse_d_export_csr_i4_avx512_kor(product, &base, &rows, &cols, &row_starts, &row_ends,
                                            &indices, &entries))
    return EXIT_FAILURE;
  error = rows == order && cols == order ? 0 : 1;
  for (int32_t i = 0; i < rows; ++i) {
    error = worst(error, row_ends[i] - row_starts[i] - 1);
    for (int32_t k = row_starts[i] - base; k < row_ends[i] - base; ++k)
      error = worst(error, indices[k] - base == i ? entries[k] - 4 : 1);
  }
  report("sparse products: S^T S as a new handle", error, 0, sparse_seconds);
  qel_sparse_destroy_i4_avx512_kor(product);
  qel_sparse_destroy_i4_avx512_kor(s);
}
