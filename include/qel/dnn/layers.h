/* The layers without parameters to learn. The conventions are those of qel/dnn.h. */
#pragma once

#include "qel/dnn/primitive.h"

/** The `algorithm` of a pooling. */
enum {
  QEL_DNN_POOLING_MAX = 3,
  QEL_DNN_POOLING_MIN = 4,
  QEL_DNN_POOLING_MEAN_INSIDE = 5, /**< Divides by the number of cells inside the source. */
  QEL_DNN_POOLING_MEAN_WINDOW = 6  /**< Divides by the size of the whole window. */
};

QEL_BEGIN_C

/** Reduces windows over all dimensions but the last two; only the first two of them shrink. In each
 * of those two, of size X, with window k, stride s and begin offset b (a padding p = -b), a
 * derived border makes n = ceil((X + 2p - k) / s) + 1 windows, window j starting at b + j s, and
 * so an end padding of (n - 1) s + k - X - p, from p to p + s - 1 (below 0 it leaves cells out);
 * an explicit one, of end offset e, makes n = floor((X - b - e - k) / s) + 1. Geometry that makes
 * n < 1, or a last window wholly outside the source, is a bad argument, as X = 5, k = 2, s = 2
 * with a derived padding of 1, whose fourth window would start at 5. The WORKSPACE carries the
 * places of the extremes to the backward pass, and plain layouts require it for the means too.
 * Channel-blocked data must be float and have no stored border. Windows whose coordinates, or
 * whose product for a mean over whole windows, do not fit a signed 64-bit integer are a bad
 * argument. A pass whose output is empty ends at once, however many channels and images it has. */
dnn_status_code qel_dnn_avx512_kor_PoolingCreateForward_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, const dnn_layout* layout,
    const uint64_t* window, const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_PoolingCreateForward_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, const dnn_layout* layout,
    const uint64_t* window, const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_PoolingCreateBackward_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, const dnn_layout* layout,
    const uint64_t* window, const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_PoolingCreateBackward_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, const dnn_layout* layout,
    const uint64_t* window, const uint64_t* strides, const int32_t* offsets, int32_t border);

/** dst = src where src > 0, else slope x src; it may run in place. A NaN passes through a dense
 * layout, and becomes 0 in any other. */
dnn_status_code qel_dnn_avx512_kor_ReLUCreateForward_F32(dnn_primitive** out, void* attributes,
                                                         const dnn_layout* layout, float slope);
dnn_status_code qel_dnn_avx512_kor_ReLUCreateForward_F64(dnn_primitive** out, void* attributes,
                                                         const dnn_layout* layout, double slope);

/** diff_src = diff_dst where SRC > 0, else slope x diff_dst. */
dnn_status_code qel_dnn_avx512_kor_ReLUCreateBackward_F32(dnn_primitive** out, void* attributes,
                                                          const dnn_layout* diff_layout,
                                                          const dnn_layout* data_layout,
                                                          float slope);
dnn_status_code qel_dnn_avx512_kor_ReLUCreateBackward_F64(dnn_primitive** out, void* attributes,
                                                          const dnn_layout* diff_layout,
                                                          const dnn_layout* data_layout,
                                                          double slope);

/** Joins 1 to 8 sources along the channels. A stored border counts as data. */
dnn_status_code qel_dnn_avx512_kor_ConcatCreate_F32(dnn_primitive** out, void* attributes,
                                                    uint64_t count, dnn_layout* const* layouts);
dnn_status_code qel_dnn_avx512_kor_ConcatCreate_F64(dnn_primitive** out, void* attributes,
                                                    uint64_t count, dnn_layout* const* layouts);

/** Cuts the channels of the source into 1 to 7 destinations. */
dnn_status_code qel_dnn_avx512_kor_SplitCreate_F32(dnn_primitive** out, void* attributes,
                                                   uint64_t count, const dnn_layout* layout,
                                                   const uint64_t* channels);
dnn_status_code qel_dnn_avx512_kor_SplitCreate_F64(dnn_primitive** out, void* attributes,
                                                   uint64_t count, const dnn_layout* layout,
                                                   const uint64_t* channels);

/** The weighted sum of 1 to 7 sources of one layout. The destination may be the first source. */
dnn_status_code qel_dnn_avx512_kor_SumCreate_F32(dnn_primitive** out, void* attributes,
                                                 uint64_t count, const dnn_layout* layout,
                                                 const float* coefficients);
dnn_status_code qel_dnn_avx512_kor_SumCreate_F64(dnn_primitive** out, void* attributes,
                                                 uint64_t count, const dnn_layout* layout,
                                                 const double* coefficients);

/** dst = factor x src, a stored border included; it may run in place. */
dnn_status_code qel_dnn_avx512_kor_ScaleCreate_F32(dnn_primitive** out, void* attributes,
                                                   const dnn_layout* layout, float factor);
dnn_status_code qel_dnn_avx512_kor_ScaleCreate_F64(dnn_primitive** out, void* attributes,
                                                   const dnn_layout* layout, double factor);

QEL_END_C
