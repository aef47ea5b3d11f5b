/* From coordinates to a product: a handle, its conversion to CSR, a hint, and the kernel that gives
 * y = A x together with x . y. The matrix shifts a vector cyclically and doubles it. */
#include <qel/sparse.h>

#include "example.h"

enum { order = 100000 };

int main(void) {
  static double values[order], x[order], y[order];
  static int32_t rows[order], columns[order];
  for (int32_t k = 0; k < order; ++k)
    rows[k] = (k + 1) % order, columns[k] = k, values[k] = 2, x[k] = k % 10;

  const double start = now();
  const qel_sparse_structure_descr general = {QEL_SPARSE_GENERAL, 0, 0};
  qel_sparse_matrix_handle_i4 *coo = NULL, *csr = NULL;
  int32_t base, m, n, *starts, *ends, *indices;
  double *entries, dot;
  if (qel_sparse_d_create_coo_i4_avx512_kor(&coo, 0, order, order, order, rows, columns, values) ||
      qel_sparse_convert_csr_i4_avx512_kor(coo, QEL_SPARSE_PLAIN, &csr) ||
      qel_sparse_set_dotmv_hint_i4_avx512_kor(csr, QEL_SPARSE_PLAIN, &general, 1) ||
      qel_sparse_optimize_i4_avx512_kor(csr) ||
      qel_sparse_d_export_csr_i4_avx512_kor(csr, &base, &m, &n, &starts, &ends, &indices, &entries))
    return EXIT_FAILURE;
  qel_sparse_d_csr_ng_n_dotmv_ker_i4_avx512_kor(0, m, base, 0, 1, y, &dot, x, entries, starts,
                                                indices);
  qel_sparse_destroy_i4_avx512_kor(csr);
  qel_sparse_destroy_i4_avx512_kor(coo);
  const double seconds = now() - start;

  double error = 0;
  for (int k = 0; k < order; ++k) {
    error = worst(error, y[rows[k]] - 2 * x[k]);
    dot -= x[k] * y[k];
  }
  report("sparse handle: COO to CSR, then a product with its dot", worst(error, dot), 0, seconds);
}
