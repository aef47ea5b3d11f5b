/* The classic sparse BLAS: kernels on the caller's arrays, for the core's threaded drivers.
 *
 * Every kernel exists with 64-bit integers (qel_spblas_avx512_kor_...) and with 32-bit integers
 * (qel_spblas_lp64_avx512_kor_...); the two may differ in the last bits. Every argument goes by
 * reference, and nothing is validated. Most names spell their operation, as in
 * dcsr0nslnc__mvout_par:
 *
 *   d      element     s float, d double, c complex float, z complex double
 *   csr    format      coo, csr, bsr or dia
 *   0      base        of the stored indices: 0 or 1
 *   n      operation   n A, t its transpose, c its conjugate transpose, s its conjugate
 *   s      structure   g general, s symmetric, h Hermitian, a skew, t triangular, d diagonal
 *   l      triangle    l lower, u upper, _ none
 *   n      diagonal    n stored, u unit, _ none
 *   c      layout      of dense matrices: c by rows, f by columns
 *   __     two underscores, in every such name
 *   mvout  kind        mvout, gemvout, mmout: product with a vector or matrix; svout, smout: solve
 *   _par   call        _par one thread's slice, _seq the whole operation
 *
 * A letter that does not apply is _: a general matrix has neither triangle nor diagonal, as in
 * dcsr0ng__c__mvout_par. Macros build the prototypes, so these headers never write a name out
 * whole: qel/reference/spblas.h, which a build writes into build/PRESET/include and an install
 * puts beside this header, gives each name with its prototype.
 *
 * COO has the operations n and s alone. Its A^T is the matrix with rowind and colind exchanged:
 * a COO member called with the two swapped, m and k too, and the other triangle letter works on
 * A^T, and its s member so called on A^H. */
#pragma once

#include "qel/spblas/algebra.h"
#include "qel/spblas/bsr.h"
#include "qel/spblas/convert.h"
#include "qel/spblas/coo_mm.h"
#include "qel/spblas/coo_mv.h"
#include "qel/spblas/coo_triangular.h"
#include "qel/spblas/csr_mm.h"
#include "qel/spblas/csr_mv.h"
#include "qel/spblas/csr_triangular.h"
#include "qel/spblas/dia.h"
#include "qel/spblas/skyline.h"
#include "qel/spblas/utilities.h"
