// The library has no triangular or symmetric level-3 operation yet. Theirs replace this file.
#include "blas/gemm/structured.h"

#include "simd/element.h"

namespace qel::blas {

template <class T>
void structured_routines<T>::choose_slots(const gemm_op_desc<T>&, const gemm_matrix_desc&,
                                          gemm_kernel_info&) {}

template <class T>
void structured_routines<T>::direct(const gemm_op_desc<T>&, const gemm_matrix_desc&,
                                    const gemm_matrix_desc&, const gemm_matrix_desc*) {
  __builtin_trap();
}

template struct structured_routines<float>;
template struct structured_routines<double>;
template struct structured_routines<cfloat>;
template struct structured_routines<cdouble>;

}  // namespace qel::blas
