/* The inspector-executor interface: a handle that holds a sparse matrix together with what has been
 * learnt about it, and the kernels that the core's drivers run on its arrays.
 *
 * Names have the form qel_sparse_[p_]<stem>_<w>_avx512_kor. The letter p gives the element type T
 * (s, d, c, z), and w the integer type I of sizes and indices (i4: 32 bits, i8: 64 bits). Codes
 * have 32 bits in both. Arguments go by value. Nothing locks: a handle that one call changes must
 * not be in use by another.
 *
 * A program creates a handle (create_csr and its kind, in handle.h), announces the operations that
 * it will call (set_mv_hint and the other hints), and calls optimize. The products and solves are
 * kernels (mv.h, solve.h, ...) that take the handle's arrays, from export_csr, and a range of rows:
 * a program passes all the rows, as in qel_sparse_d_csr_ng_n_mv_ker_i4_avx512_kor(0, m, base,
 * beta, alpha, y, x, values, starts, columns), where the core's drivers give each thread its
 * share. The sparse-sparse products of products.h take handles whole. destroy releases a handle. */
#pragma once

#include "qel/sparse/add.h"
#include "qel/sparse/blocks.h"
#include "qel/sparse/bsr_mm.h"
#include "qel/sparse/bsr_mv.h"
#include "qel/sparse/bsr_solve.h"
#include "qel/sparse/csr_mm.h"
#include "qel/sparse/dense.h"
#include "qel/sparse/handle.h"
#include "qel/sparse/mv.h"
#include "qel/sparse/products.h"
#include "qel/sparse/sliced.h"
#include "qel/sparse/solve.h"
#include "qel/sparse/split.h"
#include "qel/sparse/spmm.h"
#include "qel/sparse/symgs.h"
