/* Tensor layouts and their buffers. The conventions are those of qel/dnn.h. */
#pragma once

#include "qel/types.h"

/** The answer of every routine that has a status. Nothing is printed: the code is the report. */
typedef int32_t dnn_status_code;
enum {
  QEL_DNN_SUCCESS = 0,
  /** A null pointer, an unknown primitive or resource, sizes that disagree, a layout of the other
   * precision. */
  QEL_DNN_BAD_ARGUMENT = -1,
  QEL_DNN_NO_MEMORY = -3,
  QEL_DNN_BAD_DIMENSION_COUNT = -4,
  /** Not provided here, or a case that no implementation takes: ExecuteAsync and WaitFor of any
   * primitive; a convolution whose algorithm is not QEL_DNN_CONVOLUTION_DIRECT; a convolution or
   * pooling whose border has bits beside QEL_DNN_BORDER_EXPLICIT; channel-blocked pooling in double
   * precision; and an Execute of a convolution after the core's thread count has changed since its
   * create. */
  QEL_DNN_UNSUPPORTED = -127
};

/** Callers create plain layouts. Primitives may also hand out blocked ones. */
typedef struct dnn_layout dnn_layout;

QEL_BEGIN_C

/** A plain layout of 1 to 32 dimensions, with strides in elements. */
dnn_status_code qel_dnn_avx512_kor_LayoutCreate_F32(dnn_layout** out, uint64_t ndims,
                                                    const uint64_t* sizes, const uint64_t* strides);
dnn_status_code qel_dnn_avx512_kor_LayoutCreate_F64(dnn_layout** out, uint64_t ndims,
                                                    const uint64_t* sizes, const uint64_t* strides);

/** Null is accepted. */
dnn_status_code qel_dnn_avx512_kor_LayoutDelete_F32(dnn_layout* layout);
dnn_status_code qel_dnn_avx512_kor_LayoutDelete_F64(dnn_layout* layout);

/** The bytes of a buffer: for a plain layout the largest size x stride, but never less than its
 * elements reach. 0 for a null or empty layout. */
uint64_t qel_dnn_avx512_kor_LayoutGetMemorySize_F32(const dnn_layout* layout);
uint64_t qel_dnn_avx512_kor_LayoutGetMemorySize_F64(const dnn_layout* layout);

/** 1 if both describe the same arrangement in the same way, else 0. Plain and channel-blocked
 * layouts can be equal across the two precisions. */
int32_t qel_dnn_avx512_kor_LayoutCompare_F32(const dnn_layout* a, const dnn_layout* b);
int32_t qel_dnn_avx512_kor_LayoutCompare_F64(const dnn_layout* a, const dnn_layout* b);

/** The bytes of a serialized layout: 1340. */
uint64_t qel_dnn_avx512_kor_LayoutSerializationBufferSize_F32(void);
uint64_t qel_dnn_avx512_kor_LayoutSerializationBufferSize_F64(void);

/** Writes a form that can be stored. The buffer needs no alignment. */
dnn_status_code qel_dnn_avx512_kor_LayoutSerialize_F32(const dnn_layout* layout, void* buffer);
dnn_status_code qel_dnn_avx512_kor_LayoutSerialize_F64(const dnn_layout* layout, void* buffer);

/** Reads that form back. The layout keeps the element size that it was written with. */
dnn_status_code qel_dnn_avx512_kor_LayoutDeserialize_F32(dnn_layout** out, const void* buffer);
dnn_status_code qel_dnn_avx512_kor_LayoutDeserialize_F64(dnn_layout** out, const void* buffer);

/** Uninitialised memory for a layout that is not empty, on a 64-byte boundary. */
dnn_status_code qel_dnn_avx512_kor_AllocateBuffer_F32(void** out, const dnn_layout* layout);
dnn_status_code qel_dnn_avx512_kor_AllocateBuffer_F64(void** out, const dnn_layout* layout);

/** Null is accepted. */
dnn_status_code qel_dnn_avx512_kor_ReleaseBuffer_F32(void* buffer);
dnn_status_code qel_dnn_avx512_kor_ReleaseBuffer_F64(void* buffer);

QEL_END_C
