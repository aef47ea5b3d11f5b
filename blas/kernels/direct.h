// The product straight from the caller's arrays, for shapes that are not worth packing and for when
// there is no memory. Alpha is not tested. The order of the sums depends on the transpositions and
// on an element's place in C.
#pragma once

#include "blas/kernels/problem.h"

namespace qel::blas {

void gemm_direct(const gemm_problem<float>& p);
void gemm_direct(const gemm_problem<double>& p);
void gemm_direct(const gemm_problem<cfloat>& p);
void gemm_direct(const gemm_problem<cdouble>& p);

}  // namespace qel::blas
