/* What all primitives share, and conversions. The conventions are those of qel/dnn.h. */
#pragma once

#include "qel/dnn/layout.h"

typedef struct dnn_primitive dnn_primitive;

/** The places in the array of data pointers that Execute takes. */
enum {
  QEL_DNN_SRC = 0,
  QEL_DNN_DST = 1,
  QEL_DNN_FILTER = 2,
  QEL_DNN_BIAS = 3,
  QEL_DNN_DIFF_SRC = 4,
  QEL_DNN_DIFF_FILTER = 5,
  QEL_DNN_DIFF_BIAS = 6,
  QEL_DNN_DIFF_DST = 7,
  QEL_DNN_WORKSPACE = 8,
  QEL_DNN_MULTIPLE_SRC = 16, /**< Plus i: source i of a concat or a sum. */
  QEL_DNN_MULTIPLE_DST = 24, /**< Plus i: destination i of a split. */
  QEL_DNN_RESOURCE_COUNT = 32,
  /* Batch normalization has its own names for four of them. */
  QEL_DNN_SCALE_SHIFT = QEL_DNN_FILTER,
  QEL_DNN_MEAN = QEL_DNN_BIAS,
  QEL_DNN_DIFF_SCALE_SHIFT = QEL_DNN_DIFF_FILTER,
  QEL_DNN_VARIANCE = QEL_DNN_DIFF_BIAS
};

/** Convolution and pooling place their windows by offsets: -p is a padding of p, and +p crops. */
enum {
  QEL_DNN_BORDER_DERIVED = 0,   /**< Only the begin offsets are given. */
  QEL_DNN_BORDER_EXPLICIT = 256 /**< The begin offsets are followed by the end offsets. */
};

QEL_BEGIN_C

/** Runs a primitive of either precision on the core's threads, and overwrites its outputs. Only the
 * resources that it uses are read, and none of these may be null. Two executions of one primitive
 * must not overlap. */
dnn_status_code qel_dnn_avx512_kor_Execute_F32(dnn_primitive* primitive, void* const* resources);
dnn_status_code qel_dnn_avx512_kor_Execute_F64(dnn_primitive* primitive, void* const* resources);

/** There is no asynchronous execution: a valid primitive gets QEL_DNN_UNSUPPORTED. */
dnn_status_code qel_dnn_avx512_kor_ExecuteAsync_F32(dnn_primitive* primitive,
                                                    void* const* resources);
dnn_status_code qel_dnn_avx512_kor_ExecuteAsync_F64(dnn_primitive* primitive,
                                                    void* const* resources);
dnn_status_code qel_dnn_avx512_kor_WaitFor_F32(dnn_primitive* primitive);
dnn_status_code qel_dnn_avx512_kor_WaitFor_F64(dnn_primitive* primitive);

/** Releases a primitive and all that it owns. Null is a bad argument. */
dnn_status_code qel_dnn_avx512_kor_Delete_F32(dnn_primitive* primitive);
dnn_status_code qel_dnn_avx512_kor_Delete_F64(dnn_primitive* primitive);

/** A new copy of the layout in which the primitive takes or gives a resource. */
dnn_status_code qel_dnn_avx512_kor_LayoutCreateFromPrimitive_F32(dnn_layout** out,
                                                                 const dnn_primitive* primitive,
                                                                 uint32_t resource);
dnn_status_code qel_dnn_avx512_kor_LayoutCreateFromPrimitive_F64(dnn_layout** out,
                                                                 const dnn_primitive* primitive,
                                                                 uint32_t resource);

/** There are no attributes: these check their pointers and store nothing. */
dnn_status_code qel_dnn_avx512_kor_PrimitiveAttributesCreate_F32(void** attributes);
dnn_status_code qel_dnn_avx512_kor_PrimitiveAttributesCreate_F64(void** attributes);
dnn_status_code qel_dnn_avx512_kor_PrimitiveGetAttributes_F32(const dnn_primitive* primitive,
                                                              void** attributes);
dnn_status_code qel_dnn_avx512_kor_PrimitiveGetAttributes_F64(const dnn_primitive* primitive,
                                                              void** attributes);

/** Releases a block as ReleaseBuffer does, so start the attributes as null. */
dnn_status_code qel_dnn_avx512_kor_PrimitiveAttributesDestroy_F32(void* attributes);
dnn_status_code qel_dnn_avx512_kor_PrimitiveAttributesDestroy_F64(void* attributes);

/** Copies a tensor from one layout into another. Between layouts of one kind the destination may be
 * the larger. A stored border is set to zero, and equal plain layouts copy their gaps too. */
dnn_status_code qel_dnn_avx512_kor_ConversionCreate_F32(dnn_primitive** out, const dnn_layout* from,
                                                        const dnn_layout* to);
dnn_status_code qel_dnn_avx512_kor_ConversionCreate_F64(dnn_primitive** out, const dnn_layout* from,
                                                        const dnn_layout* to);

/** Execute, with QEL_DNN_SRC and QEL_DNN_DST alone. */
dnn_status_code qel_dnn_avx512_kor_ConversionExecute_F32(dnn_primitive* primitive, const void* from,
                                                         void* to);
dnn_status_code qel_dnn_avx512_kor_ConversionExecute_F64(dnn_primitive* primitive, const void* from,
                                                         void* to);

QEL_END_C
