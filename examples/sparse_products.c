/* A product of two sparse handles into a dense array: C = S^T S for the matrix S that shifts a
 * vector cyclically and doubles it, which is 4 times the identity. The transpose is made on the
 * way, from S's own handle. */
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
  qel_sparse_destroy_i4_avx512_kor(s);
  const double seconds = now() - start;

  double error = 0;
  for (int i = 0; i < order; ++i)
    for (int j = 0; j < order; ++j) error = worst(error, c[i * order + j] - (i == j ? 4 : 0));
  report("sparse products: S^T S into a dense array", error, 0, seconds);
}
