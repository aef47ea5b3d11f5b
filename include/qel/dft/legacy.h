/* The older form of a descriptor, which only the core still reads. */
#pragma once

#include "qel/dft/descriptor.h"

/** An array with a record for each dimension. Only the first holds the options. */
typedef struct dft_legacy_descriptor {
  uint32_t magic;
  int32_t commit_status, forward_domain, precision;
  int64_t transform_count;
  int32_t complex_storage, real_storage, conjugate_even_storage, placement, packed_format;
  int64_t in_stride, out_stride;
  int32_t workspace, ordering, transpose;
  int64_t rank, dimension, length, complex_length; /**< Dimension 0 counts as halved. */
  float forward_scale_s;
  double forward_scale_d;
  float backward_scale_s;
  double backward_scale_d;
  /** The products up to this dimension; in the first record, over all. */
  int64_t length_product, complex_length_product;
  struct dft_legacy_descriptor *previous, *next;
  int32_t core_settings[2];
  char reserved[520];
} dft_legacy_descriptor;

static_assert(sizeof(dft_legacy_descriptor) == 704, "shared with the core");

QEL_BEGIN_C

/** One block, for qel_serv_free. The real domain is unimplemented above rank 3. */
dft_status qel_dft_avx512_kor_create_descriptor_md(dft_legacy_descriptor** out, int32_t precision,
                                                   int32_t domain, int32_t rank,
                                                   const int64_t* lengths);

/** How many arrays a transform takes: 1, 2 or 4. */
int32_t qel_dft_avx512_kor_determine_nioargs(const dft_legacy_descriptor* descriptor);

QEL_END_C
