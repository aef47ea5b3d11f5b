/* Discrete Fourier transforms: y[k] = scale * sum of x[j] exp(-2 pi i jk / n) forward, with the
 * other sign backward. qel/dft/descriptor.h tells how a descriptor is used.
 *
 * A program starts with the creators below, which take every layout through the descriptor's
 * methods: strides, distances, a number of transforms, real transforms in several dimensions. The
 * library creates the descriptor, and the core fills its services: a descriptor from these
 * creators needs the core's qel_dft_fill_env(descriptor->env) of qel/core/dft.h before any other
 * call. Its compute_forward and compute_backward are null until a commit succeeds, and again after
 * a change that releases the plan; the core's qel_dft_dfticomputeforward and
 * qel_dft_dfticomputebackward answer 3 (dft_inconsistent_configuration) on such a descriptor. The
 * core's qel_dft_dfticreatedescriptor_* (qel/core/dfti.h) create and fill a descriptor themselves,
 * and serve one transform with dense strides.
 *
 * Out of place, the output's strides and distances are taken as they stand: outputs that they put
 * on one element, as an output stride of 0 does, overwrite one another. In one dimension that
 * element keeps one of them; in more, where later passes read the output back, the elements
 * written hold no transform. Nothing is written outside the output layout.
 *
 * In the names, s and d are the precisions, and c and r the complex and the real domain. */
#pragma once

#include "qel/dft/descriptor.h"
#include "qel/dft/general.h"
#include "qel/dft/legacy.h"
#include "qel/dft/packing.h"

QEL_BEGIN_C

/** A descriptor of one unscaled transform in place, with dense strides; a real spectrum is packed
 * as CCS. The default strides of a real transform are not halved. A null `out`, or null `lengths`
 * with a rank of 1 or more, is inconsistent; a rank or a length below 1 is invalid. */
typedef dft_status dft_creator_1d(dft_descriptor** out, int64_t length);
typedef dft_status dft_creator_md(dft_descriptor** out, int32_t rank, const int64_t* lengths);
dft_creator_1d qel_dft_avx512_kor_dfti_create_sc1d, qel_dft_avx512_kor_dfti_create_dc1d;
dft_creator_1d qel_dft_avx512_kor_dfti_create_sr1d, qel_dft_avx512_kor_dfti_create_dr1d;
dft_creator_md qel_dft_avx512_kor_dfti_create_scmd, qel_dft_avx512_kor_dfti_create_dcmd;
dft_creator_md qel_dft_avx512_kor_dfti_create_srmd, qel_dft_avx512_kor_dfti_create_drmd;

/** The same record without a candidate list: a node of the general plan, which the core creates
 * for each committed dimension after the first as it lays out the chain, and which the general
 * commit of qel/dft/general.h configures. A node has no plan of its own: its commit and recommit
 * find none, answer 3 where they refuse nothing else, and leave the compute pointers null. */
dft_status qel_dft_avx512_kor_dfti_create_node(dft_descriptor** out, int32_t precision,
                                               int32_t domain, int32_t rank,
                                               const int64_t* lengths);

/** Releases the plan, if a candidate keeps a record for it, and answers 0. A null descriptor
 * answers 3, and nothing is touched. */
dft_status qel_dft_avx512_kor_free_allocated_buffers(dft_descriptor* descriptor);

/** In the core's verbose mode, prints a line that describes a descriptor of rank 7 at most. */
void qel_dft_avx512_kor_dfti_verbose(const dft_descriptor* descriptor);

/** Up to `size` characters of the core's version text, without a terminator. Always 0. */
dft_status qel_dft_avx512_kor_dfti_get_version_string(char* text, uint64_t size);

/** y[i incy] := x[i incx] for i < n. A negative increment walks down from the given address, and
 * with an increment of 0 nothing is copied. */
void qel_dft_avx512_kor_dft_scopy(const int64_t* n, const float* x, const int64_t* incx, float* y,
                                  const int64_t* incy);
void qel_dft_avx512_kor_dft_dcopy(const int64_t* n, const double* x, const int64_t* incx, double* y,
                                  const int64_t* incy);
void qel_dft_avx512_kor_dft_ccopy(const int64_t* n, const qel_complex_float* x, const int64_t* incx,
                                  qel_complex_float* y, const int64_t* incy);
void qel_dft_avx512_kor_dft_zcopy(const int64_t* n, const qel_complex_double* x,
                                  const int64_t* incx, qel_complex_double* y, const int64_t* incy);

/** x[i incx] *= alpha for i < n. */
void qel_dft_avx512_kor_dft_csscal(const int64_t* n, const float* alpha, qel_complex_float* x,
                                   const int64_t* incx);
void qel_dft_avx512_kor_dft_zdscal(const int64_t* n, const double* alpha, qel_complex_double* x,
                                   const int64_t* incx);

/** data[v distance + i stride] := rows[v pitch + i] for i < length and v < count. */
void qel_dft_avx512_kor_scatter_c_c(int64_t length, int64_t count, const qel_complex_float* rows,
                                    int64_t pitch, qel_complex_float* data, int64_t stride,
                                    int64_t distance);
void qel_dft_avx512_kor_scatter_z_z(int64_t length, int64_t count, const qel_complex_double* rows,
                                    int64_t pitch, qel_complex_double* data, int64_t stride,
                                    int64_t distance);

QEL_END_C
