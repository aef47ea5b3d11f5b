/* The layers with weights: convolution and inner product. The conventions are those of qel/dnn.h.
 */
#pragma once

#include "qel/dnn/primitive.h"

/* Each has five passes:
 *
 *   Forward         reads SRC, FILTER         writes DST
 *   ForwardBias     reads SRC, FILTER, BIAS   writes DST
 *   BackwardData    reads DIFF_DST, FILTER    writes DIFF_SRC
 *   BackwardFilter  reads SRC, DIFF_DST       writes DIFF_FILTER
 *   BackwardBias    reads DIFF_DST            writes DIFF_BIAS */

/** The only `algorithm` of a convolution; any other answers QEL_DNN_UNSUPPORTED. */
enum { QEL_DNN_CONVOLUTION_DIRECT = 1 };

QEL_BEGIN_C

/** A two-dimensional convolution, so ndims is 4. The filter is (width, height, input channels,
 * output channels) and is not flipped; strides and offsets are (width, height).
 *
 * Scratch space is laid out for the core's present thread count: with another count, Execute may
 * answer QEL_DNN_UNSUPPORTED. The last bits of the filter and bias gradients may depend on it.
 *
 * Tensors may be empty. A pass whose output is empty, or that reads an empty tensor, costs only
 * the writes of its output, zeros or the bias, however many groups, images and channels it has. */
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateForward_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateForward_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateForwardBias_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateForwardBias_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateBackwardData_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateBackwardData_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateBackwardFilter_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateBackwardFilter_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateBackwardBias_F32(dnn_primitive** out,
                                                                     void* attributes,
                                                                     int32_t algorithm,
                                                                     uint64_t ndims,
                                                                     const uint64_t* dst_sizes);
dnn_status_code qel_dnn_avx512_kor_ConvolutionCreateBackwardBias_F64(dnn_primitive** out,
                                                                     void* attributes,
                                                                     int32_t algorithm,
                                                                     uint64_t ndims,
                                                                     const uint64_t* dst_sizes);

/** The same with the channels cut into groups that do not meet. The filter counts the channels of
 * one group and, unless there is only one, has `groups` as a fifth size. */
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateForward_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateForward_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateForwardBias_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateForwardBias_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateBackwardData_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateBackwardData_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateBackwardFilter_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateBackwardFilter_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* src_sizes, const uint64_t* dst_sizes, const uint64_t* filter_sizes,
    const uint64_t* strides, const int32_t* offsets, int32_t border);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateBackwardBias_F32(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* dst_sizes);
dnn_status_code qel_dnn_avx512_kor_GroupsConvolutionCreateBackwardBias_F64(
    dnn_primitive** out, void* attributes, int32_t algorithm, uint64_t groups, uint64_t ndims,
    const uint64_t* dst_sizes);

/** A fully connected layer on dense data. The last of the 2 to 32 source sizes counts the images
 * and the others make up the inputs. The filter is (inputs, outputs), the destination (outputs,
 * images). */
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateForward_F32(dnn_primitive** out,
                                                                 void* attributes, uint64_t ndims,
                                                                 const uint64_t* src_sizes,
                                                                 uint64_t outputs);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateForward_F64(dnn_primitive** out,
                                                                 void* attributes, uint64_t ndims,
                                                                 const uint64_t* src_sizes,
                                                                 uint64_t outputs);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateForwardBias_F32(dnn_primitive** out,
                                                                     void* attributes,
                                                                     uint64_t ndims,
                                                                     const uint64_t* src_sizes,
                                                                     uint64_t outputs);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateForwardBias_F64(dnn_primitive** out,
                                                                     void* attributes,
                                                                     uint64_t ndims,
                                                                     const uint64_t* src_sizes,
                                                                     uint64_t outputs);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateBackwardData_F32(dnn_primitive** out,
                                                                      void* attributes,
                                                                      uint64_t ndims,
                                                                      const uint64_t* src_sizes,
                                                                      uint64_t outputs);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateBackwardData_F64(dnn_primitive** out,
                                                                      void* attributes,
                                                                      uint64_t ndims,
                                                                      const uint64_t* src_sizes,
                                                                      uint64_t outputs);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateBackwardFilter_F32(dnn_primitive** out,
                                                                        void* attributes,
                                                                        uint64_t ndims,
                                                                        const uint64_t* src_sizes,
                                                                        uint64_t outputs);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateBackwardFilter_F64(dnn_primitive** out,
                                                                        void* attributes,
                                                                        uint64_t ndims,
                                                                        const uint64_t* src_sizes,
                                                                        uint64_t outputs);

/** Here ndims is 2. */
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateBackwardBias_F32(dnn_primitive** out,
                                                                      void* attributes,
                                                                      uint64_t ndims,
                                                                      const uint64_t* dst_sizes);
dnn_status_code qel_dnn_avx512_kor_InnerProductCreateBackwardBias_F64(dnn_primitive** out,
                                                                      void* attributes,
                                                                      uint64_t ndims,
                                                                      const uint64_t* dst_sizes);

QEL_END_C
