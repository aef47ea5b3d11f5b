/* Batch and local response normalization. The conventions are those of qel/dnn.h. */
#pragma once

#include "qel/dnn/primitive.h"

/** The `flags` of batch normalization. */
enum {
  QEL_DNN_STATISTICS_GIVEN = 1, /**< MEAN and VARIANCE are inputs, and constants to the gradient. */
  QEL_DNN_USE_SCALE_SHIFT = 2
};

QEL_BEGIN_C

/** dst = (src - mean) / sqrt(variance + epsilon) x scale + shift, with the mean and the biased
 * variance of each channel. SCALE_SHIFT holds all scales and then all shifts. The three passes
 * share one WORKSPACE and run in this order; the last only hands out DIFF_SCALE_SHIFT.
 *
 * In single precision the layout may also be channel-blocked without a border. The last bits then
 * depend on the thread count, and two executions of one primitive must not overlap. */
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateForward_F32(dnn_primitive** out,
                                                                       void* attributes,
                                                                       const dnn_layout* layout,
                                                                       float epsilon);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateForward_F64(dnn_primitive** out,
                                                                       void* attributes,
                                                                       const dnn_layout* layout,
                                                                       double epsilon);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateBackwardData_F32(
    dnn_primitive** out, void* attributes, const dnn_layout* layout, float epsilon);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateBackwardData_F64(
    dnn_primitive** out, void* attributes, const dnn_layout* layout, double epsilon);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateBackwardScaleShift_F32(
    dnn_primitive** out, void* attributes, const dnn_layout* layout, float epsilon);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateBackwardScaleShift_F64(
    dnn_primitive** out, void* attributes, const dnn_layout* layout, double epsilon);

/** The same without a workspace: the statistics travel in MEAN and VARIANCE, and the backward pass
 * writes DIFF_SCALE_SHIFT itself. */
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateForward_v2_F32(
    dnn_primitive** out, void* attributes, const dnn_layout* layout, float epsilon, uint32_t flags);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateForward_v2_F64(dnn_primitive** out,
                                                                          void* attributes,
                                                                          const dnn_layout* layout,
                                                                          double epsilon,
                                                                          uint32_t flags);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateBackward_v2_F32(
    dnn_primitive** out, void* attributes, const dnn_layout* layout, float epsilon, uint32_t flags);
dnn_status_code qel_dnn_avx512_kor_BatchNormalizationCreateBackward_v2_F64(dnn_primitive** out,
                                                                           void* attributes,
                                                                           const dnn_layout* layout,
                                                                           double epsilon,
                                                                           uint32_t flags);

/** dst = src / (k + alpha / local_size x sum of src^2)^beta, summed over `local_size` neighbouring
 * channels. A WORKSPACE is always required. */
dnn_status_code qel_dnn_avx512_kor_LRNCreateForward_F32(dnn_primitive** out, void* attributes,
                                                        const dnn_layout* layout,
                                                        uint64_t local_size, float alpha,
                                                        float beta, float k);
dnn_status_code qel_dnn_avx512_kor_LRNCreateForward_F64(dnn_primitive** out, void* attributes,
                                                        const dnn_layout* layout,
                                                        uint64_t local_size, double alpha,
                                                        double beta, double k);

/** Its gradient. It may use up the WORKSPACE, so each execution needs a forward one before it. */
dnn_status_code qel_dnn_avx512_kor_LRNCreateBackward_F32(dnn_primitive** out, void* attributes,
                                                         const dnn_layout* diff_layout,
                                                         const dnn_layout* data_layout,
                                                         uint64_t local_size, float alpha,
                                                         float beta, float k);
dnn_status_code qel_dnn_avx512_kor_LRNCreateBackward_F64(dnn_primitive** out, void* attributes,
                                                         const dnn_layout* diff_layout,
                                                         const dnn_layout* data_layout,
                                                         uint64_t local_size, double alpha,
                                                         double beta, double k);

QEL_END_C
