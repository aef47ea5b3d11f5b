/* What the neural-network examples share: checked calls, and buffers in a layer's own layouts. */
#pragma once

#include <qel/dnn.h>

#include "example.h"

#define DNN(name, ...) require(qel_dnn_avx512_kor_##name##_F32(__VA_ARGS__), #name)

static inline void require(dnn_status_code status, const char* name) {
  if (status == QEL_DNN_SUCCESS) return;
  printf("%s gave %d\n", name, (int)status);
  exit(EXIT_FAILURE);
}

static inline dnn_layout* dense(const uint64_t sizes[4]) {
  const uint64_t strides[4] = {1, sizes[0], sizes[0] * sizes[1], sizes[0] * sizes[1] * sizes[2]};
  dnn_layout* layout;
  DNN(LayoutCreate, &layout, 4, sizes, strides);
  return layout;
}

static inline void convert(const dnn_layout* from, const void* source, const dnn_layout* to,
                           void* target) {
  dnn_primitive* conversion;
  DNN(ConversionCreate, &conversion, from, to);
  DNN(ConversionExecute, conversion, source, target);
  DNN(Delete, conversion);
}

/* A buffer for a resource, in the layout that the primitive has chosen. Dense data of the given
 * sizes, if there is any, is converted into it. */
static inline void* buffer_for(const dnn_primitive* primitive, uint32_t resource, const float* data,
                               const uint64_t sizes[4]) {
  dnn_layout* chosen;
  void* buffer;
  DNN(LayoutCreateFromPrimitive, &chosen, primitive, resource);
  DNN(AllocateBuffer, &buffer, chosen);
  if (data) {
    dnn_layout* own = dense(sizes);
    convert(own, data, chosen, buffer);
    DNN(LayoutDelete, own);
  }
  DNN(LayoutDelete, chosen);
  return buffer;
}
