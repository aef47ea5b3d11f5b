/* Discrete Fourier transforms: y[k] = scale * sum of x[j] exp(-2 pi i jk / n) forward, with the
 * other sign backward. qel/dft/descriptor.h tells how a descriptor is used.
 *
 * In the names, s and d are the precisions, and c and r the complex and the real domain. */
#pragma once

#include "qel/dft/descriptor.h"

QEL_BEGIN_C

/** A descriptor of one unscaled transform in place, with dense strides; a real spectrum is packed
 * as CCS. The default strides of a real transform are not halved. A null `out` is inconsistent; a
 * rank or a length below 1 is invalid. */
typedef dft_status dft_creator_1d(dft_descriptor** out, int64_t length);
typedef dft_status dft_creator_md(dft_descriptor** out, int32_t rank, const int64_t* lengths);
dft_creator_1d qel_dft_avx512_kor_dfti_create_sc1d, qel_dft_avx512_kor_dfti_create_dc1d;
dft_creator_1d qel_dft_avx512_kor_dfti_create_sr1d, qel_dft_avx512_kor_dfti_create_dr1d;
dft_creator_md qel_dft_avx512_kor_dfti_create_scmd, qel_dft_avx512_kor_dfti_create_dcmd;
dft_creator_md qel_dft_avx512_kor_dfti_create_srmd, qel_dft_avx512_kor_dfti_create_drmd;

/** The same record without a candidate list: a node of the general plan. */
dft_status qel_dft_avx512_kor_dfti_create_node(dft_descriptor** out, int32_t precision,
                                               int32_t domain, int32_t rank,
                                               const int64_t* lengths);

/** Releases the plan, if a candidate keeps a record for it. Always 0. */
dft_status qel_dft_avx512_kor_free_allocated_buffers(dft_descriptor* descriptor);

QEL_END_C
