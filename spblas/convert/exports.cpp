/*
 * Wraps the raw pointer arguments of the entry points in views and passes them to the conversion
 * templates, with the job array choosing the direction. A first job entry of zero converts from
 * CSR and any other value converts to it, except in the dense form, where 0 produces CSR, 1
 * produces dense and other values convert nothing. The compressed-column form runs one
 * transposition and merely swaps input and output. Status is not written on all paths: the skyline
 * form leaves it alone when producing CSR or pointers only, and the diagonal form sets it only
 * when work memory runs out.
 */
#include "qel/spblas/convert.h"
#include "spblas/convert/bsr.h"
#include "spblas/convert/coo.h"
#include "spblas/convert/csc.h"
#include "spblas/convert/dense.h"
#include "spblas/convert/dia.h"
#include "spblas/convert/skyline.h"

using namespace qel::spblas;

// Block size and stride are dereferenced before the direction is tested, so both must be valid
// either way. Job entry 1 is the CSR base and entry 2 the block base.
QEL_SPBLAS_FORMS(QEL_SPBLAS_CSRBSR, {
  const conversion_job task{job};
  const compressed csr{csr_values, csr_columns, csr_row_ptr, task.csr_base()};
  const block_arrays bsr{compressed{bsr_values, bsr_columns, bsr_row_ptr, task.other_base()},
                         *block_size, *block_stride};
  *status = task.from_csr() ? csr_to_bsr(task, *rows, csr, bsr) : bsr_to_csr(task, *rows, csr, bsr);
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_CSRCOO, {
  const conversion_job task{job};
  const compressed csr{csr_values, csr_columns, csr_row_ptr, task.csr_base()};
  const coordinate_arrays coo{coo_values, coo_rows, coo_columns, nonzero_count, task.other_base()};
  *status = task.from_csr() ? csr_to_coo(task, *rows, csr, coo) : coo_to_csr(task, *rows, csr, coo);
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_CSRCSC, {
  const conversion_job task{job};
  const compressed csr{csr_values, csr_columns, csr_row_ptr, task.csr_base()};
  const compressed csc{csc_values, csc_rows, csc_col_ptr, task.other_base()};
  transpose_square(*rows, task.from_csr() ? csr : csc, task.from_csr() ? csc : csr,
                   task.mode() != 0);
  *status = status_ok;
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_CSRSKY, {
  const conversion_job task{job};
  const compressed csr{csr_values, csr_columns, csr_row_ptr, task.csr_base()};
  const skyline sky{sky_values, sky_pointers, task.other_base()};
  if (!task.from_csr()) return skyline_to_csr(task, *rows, csr, sky);
  csr_to_skyline(task, *rows, csr, sky, status);
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_CSRDIA, {
  const conversion_job task{job};
  const compressed csr{csr_values, csr_columns, csr_row_ptr, task.csr_base()};
  const diagonal_arrays dia{qel::matrix_view{dia_values, *dia_lda}, dia_distance, dia_count};
  if (!task.from_csr()) return dia_to_csr(task, *rows, csr, dia);
  const compressed remainder{rem_values, rem_columns, rem_row_ptr, task.other_base()};
  if (!csr_to_dia(task, *rows, csr, dia, remainder)) *status = status_no_memory;
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_DNSCSR, {
  *status = convert_dense(conversion_job{job}, *rows, *columns, qel::matrix_view{dense, *dense_lda},
                          compressed{csr_values, csr_columns, csr_row_ptr});
})
