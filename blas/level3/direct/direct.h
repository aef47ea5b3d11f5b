// The operations straight from the caller's arrays, for small shapes and for when there is no
// memory. Each applies its own alpha and beta.
#pragma once

#include "blas/level3/problems.h"

namespace qel::blas {

/// It divides by the diagonal, which may therefore be subnormal.
template <class T>
void trsm_direct(const triangular_problem<T>& p);

template <class T>
void trmm_direct(const triangular_problem<T>& p);

/// SYMM and HEMM.
template <class T>
void symm_direct(const symmetric_problem<T>& p);

/// GEMMT, SYRK, HERK, SYR2K and HER2K.
template <class T>
void update_direct(const update_problem<T>& p);

/// The triangle := beta times itself. A Hermitian one is multiplied by a real number, and gets a
/// real diagonal even for a beta of 1.
template <class T>
void scale_triangle(const update_problem<T>& p);

}  // namespace qel::blas
