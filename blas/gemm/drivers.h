// The three routines for the `driver` slot of a general product. All return 0.
#pragma once

#include "blas/gemm/descriptors.h"

namespace qel::blas {

/// The name under which a refusal of memory is reported, also for SYMM and HEMM.
template <class T>
inline constexpr const char* gemm_name = by_type<T>("SGEMM", "DGEMM", "CGEMM", "ZGEMM");

/// GEMM, SYMM and HEMM through pack buffers, or through the `direct` slot if there are none. For a
/// symmetric factor on the left it marks the view `a` as transposed.
template <class T>
std::int32_t blocked_driver(void* operation, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                            const gemm_matrix_desc* c, gemm_buffers* callers,
                            const gemm_kernel_info* info);

/// `buffers` holds all of alpha op(A) in packed form, and has room for k x nc elements of B.
template <class T>
std::int32_t packed_a_driver(void* op, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                             const gemm_matrix_desc* c, gemm_buffers* buffers,
                             const gemm_kernel_info* info);

/// Real products without pack buffers. It reads neither `buffers` nor `info`.
template <class T>
std::int32_t selfpack_driver(void* op, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                             const gemm_matrix_desc* c, gemm_buffers* buffers,
                             const gemm_kernel_info* info);

}  // namespace qel::blas
