/* The eight forms of a sparse BLAS routine that has no other variants: four element types T, named
 * by the letter p, under a prefix for each integer type I. Comments write ? for the letter. */
#pragma once

#include "qel/types.h"

/** `SIGNATURE(prefix, p, T, I)` for each form, followed by a semicolon or by a function body. */
#define QEL_SPBLAS_FORMS(SIGNATURE, ...)                                         \
  QEL_SPBLAS_PRECISIONS(SIGNATURE, qel_spblas_avx512_kor_, int64_t, __VA_ARGS__) \
  QEL_SPBLAS_PRECISIONS(SIGNATURE, qel_spblas_lp64_avx512_kor_, int32_t, __VA_ARGS__)

// clang-format off
#define QEL_SPBLAS_PRECISIONS(SIGNATURE, prefix, I, ...)  \
  SIGNATURE(prefix, s, float, I) __VA_ARGS__              \
  SIGNATURE(prefix, d, double, I) __VA_ARGS__             \
  SIGNATURE(prefix, c, qel_complex_float, I) __VA_ARGS__  \
  SIGNATURE(prefix, z, qel_complex_double, I) __VA_ARGS__
// clang-format on

#define QEL_SPBLAS_DECLARE_FORMS(SIGNATURE) QEL_SPBLAS_FORMS(SIGNATURE, ;)
