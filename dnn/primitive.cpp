// What can be done with a primitive of any kind.
#include "dnn/primitive.h"

#include "support/range.h"

namespace qel::dnn {
namespace {

// Null is refused before the kind is read, so the callers below can pass a caller's pointer
// straight in. Any other pointer is read through, and must point to readable memory.
bool is_valid(const dnn_primitive* primitive) {
  // The range is half open: kinds 15 and 16 are refused although they lie below the upper bound,
  // while 17 passes if it is within that bound.
  constexpr range unassigned_kinds{15, 17};
  return primitive && primitive->kind <= primitive_kind::conversion &&
         !unassigned_kinds.contains(index(primitive->kind));
}

// The primitive is checked first, because both the mask of required resources and the function to
// run are read from it.
status execute(dnn_primitive* primitive, void* const* pointers) {
  if (!is_valid(primitive) || !pointers) return QEL_DNN_BAD_ARGUMENT;
  // Bit i of the mask stands for pointers[i], and each step clears the lowest bit set. A mask of
  // 19 goes 19, 18, 16, 0 and so checks entries 0, 1 and 4. An entry outside the mask may be null
  // and is passed on unchecked.
  for (std::uint32_t left = primitive->required; left != 0; left &= left - 1)
    if (!pointers[std::countr_zero(left)]) return QEL_DNN_BAD_ARGUMENT;
  return primitive->execute(*primitive, pointers);
}

status execute_conversion(dnn_primitive* primitive, const void* from, void* to) {
  // Entries after the first two are null, so a primitive that requires a further resource is
  // refused by the check in execute. The const_cast only fits the source into the table's type.
  void* const pointers[QEL_DNN_RESOURCE_COUNT] = {const_cast<void*>(from), to};
  return execute(primitive, pointers);
}

status destroy(dnn_primitive* primitive) {
  if (!is_valid(primitive)) return QEL_DNN_BAD_ARGUMENT;
  // The call goes through a member of the primitive itself, hence the check before it.
  primitive->destroy(*primitive);
  return QEL_DNN_SUCCESS;
}

status layout_from(dnn_layout** out, const dnn_primitive* primitive, std::uint32_t type) {
  // The order matters: the type is bounded before it indexes the layouts. A resource for which the
  // primitive holds no layout is a bad argument too.
  if (!out || !is_valid(primitive) || type >= QEL_DNN_RESOURCE_COUNT || !primitive->layouts[type])
    return QEL_DNN_BAD_ARGUMENT;
  return hand_out(out, *primitive->layouts[type]);
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

// P goes only into the names, so both sets of entry points share the functions above and neither
// compares the primitive's precision with its suffix. The asynchronous calls report a bad argument
// ahead of the lack of support.
#define QEL_PRIMITIVES(P)                                                                        \
  status qel_dnn_avx512_kor_Execute_##P(dnn_primitive* primitive, void* const* resources) {      \
    return execute(primitive, resources);                                                        \
  }                                                                                              \
  status qel_dnn_avx512_kor_ConversionExecute_##P(dnn_primitive* primitive, const void* from,    \
                                                  void* to) {                                    \
    return execute_conversion(primitive, from, to);                                              \
  }                                                                                              \
  status qel_dnn_avx512_kor_ExecuteAsync_##P(dnn_primitive* primitive, void* const* resources) { \
    return is_valid(primitive) && resources ? QEL_DNN_UNSUPPORTED : QEL_DNN_BAD_ARGUMENT;        \
  }                                                                                              \
  status qel_dnn_avx512_kor_WaitFor_##P(dnn_primitive* primitive) {                              \
    return is_valid(primitive) ? QEL_DNN_UNSUPPORTED : QEL_DNN_BAD_ARGUMENT;                     \
  }                                                                                              \
  status qel_dnn_avx512_kor_Delete_##P(dnn_primitive* primitive) { return destroy(primitive); }  \
  status qel_dnn_avx512_kor_LayoutCreateFromPrimitive_##P(                                       \
      dnn_layout** out, const dnn_primitive* primitive, uint32_t resource) {                     \
    return layout_from(out, primitive, resource);                                                \
  }                                                                                              \
  status qel_dnn_avx512_kor_PrimitiveAttributesCreate_##P(void** attributes) {                   \
    return attributes ? QEL_DNN_SUCCESS : QEL_DNN_BAD_ARGUMENT;                                  \
  }                                                                                              \
  status qel_dnn_avx512_kor_PrimitiveGetAttributes_##P(const dnn_primitive* primitive,           \
                                                       void** attributes) {                      \
    return primitive && attributes ? QEL_DNN_SUCCESS : QEL_DNN_BAD_ARGUMENT;                     \
  }                                                                                              \
  status qel_dnn_avx512_kor_PrimitiveAttributesDestroy_##P(void* attributes) {                   \
    return qel_dnn_avx512_kor_ReleaseBuffer_##P(attributes);                                     \
  }

QEL_PRIMITIVES(F32)
QEL_PRIMITIVES(F64)
