/* Dense BLAS.
 *
 * Unless a routine says otherwise, every argument goes by reference, integers have 64 bits,
 * matrices are column-major and option letters may be of either case. Nothing is validated: apart
 * from an empty size, which returns at once, the arguments must be right.
 *
 * Element i of a vector of n elements with increment inc lies at i * inc, or at (i - n + 1) * inc
 * when inc is negative. */
#pragma once

#include "qel/blas/compact.h"
#include "qel/blas/gemm.h"
#include "qel/blas/gemm_extended.h"
#include "qel/blas/gemm_idle.h"
#include "qel/blas/gemm_steps.h"
#include "qel/blas/integer_gemm.h"
#include "qel/blas/level1.h"
#include "qel/blas/level1_lp64.h"
#include "qel/blas/level1_sparse.h"
#include "qel/blas/level2.h"
#include "qel/blas/level2_symmetric.h"
#include "qel/blas/level2_triangular.h"
#include "qel/blas/level3.h"
#include "qel/blas/packed_gemm.h"
