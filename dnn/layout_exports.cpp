// Layouts in the caller's hands: creation, buffers and the serialized form.
#include <cstring>

#include "dnn/layout.h"
#include "qel/core/bounded_copy.h"
#include "qel/core/services.h"

namespace qel::dnn {
namespace {

/// A serialized layout is this length word, followed by the record.
constexpr std::int32_t record_bytes = sizeof(dnn_layout);
// The record begins four bytes into the caller's buffer, where a dnn_layout may be misaligned, so
// it is copied in and out and never accessed in place.
constexpr std::size_t header_bytes = sizeof record_bytes;

// A negative stored count converts to a huge unsigned value and fails the upper bound.
bool is_dimension_count(std::uint64_t ndims) { return ndims >= 1 && ndims <= max_dimensions; }

status create_layout(index element_size, dnn_layout** out, std::uint64_t ndims,
                     const std::uint64_t* sizes, const std::uint64_t* strides) {
  if (!out || !sizes || !strides) return QEL_DNN_BAD_ARGUMENT;
  // This comes before either array is read, since ndims elements are taken from both.
  if (!is_dimension_count(ndims)) return QEL_DNN_BAD_DIMENSION_COUNT;
  dnn_layout layout = plain_layout(element_size, extents(ndims, sizes));
  std::copy_n(strides, ndims, layout.strides.begin());
  // Tested once the caller's strides are in, because they and the sizes together decide how far
  // the layout reaches.
  return layout.fits_an_index() ? hand_out(out, layout) : QEL_DNN_BAD_ARGUMENT;
}

// Layouts and buffers both end here, so both must come from the allocator behind qel_serv_free.
status release(void* block) {
  qel_serv_free(block);
  return QEL_DNN_SUCCESS;
}

status delete_layout(dnn_layout* layout) {
  // A null layout skips the flag test and still goes to release, so deleting nothing reports
  // success; a flagged one is refused before anything is freed.
  return layout && layout->flag != 0 ? QEL_DNN_BAD_ARGUMENT : release(layout);
}

std::uint64_t memory_size(const dnn_layout* layout) {
  // A null layout counts as zero bytes, which allocate_buffer relies on. A span of 6 floats gives
  // 6 x 4 = 24 bytes.
  return layout ? layout->span() * layout->element_size : 0;
}

status allocate_buffer(void** out, const dnn_layout* layout) {
  const std::uint64_t bytes = memory_size(layout);
  // Zero bytes stands for a null layout as well as an empty one, so the flag is read only when
  // there is a layout; keep this order.
  if (!out || bytes == 0 || layout->flag != 0) return QEL_DNN_BAD_ARGUMENT;
  void* buffer = qel_serv_malloc(bytes, simd::vector_bytes);
  if (!buffer) return QEL_DNN_NO_MEMORY;
  *out = buffer;
  return QEL_DNN_SUCCESS;
}

status serialize(const dnn_layout* layout, void* buffer) {
  if (!layout || !buffer) return QEL_DNN_BAD_ARGUMENT;
  // The buffer comes without a size: the caller must provide header_bytes + record_bytes, as
  // LayoutSerializationBufferSize reports.
  std::memcpy(buffer, &record_bytes, header_bytes);
  qel_serv_memcpy_s(static_cast<char*>(buffer) + header_bytes, record_bytes, layout, record_bytes);
  return QEL_DNN_SUCCESS;
}

bool is_sound(const dnn_layout& stored) {
  if (stored.kind < layout_kind::plain || stored.kind > layout_kind::blocked) return false;
  if (stored.flag != 0) return false;  // a flagged layout could be neither used nor deleted
  // The loop below and the copies in used_part run up to this count, so it is bounded first.
  if (!is_dimension_count(stored.ndims())) return false;
  for (index d = 0; d < stored.ndims(); ++d)
    if (stored.axis_of(d).block < 1) return false;
  return stored.element_size == sizeof(float) || stored.element_size == sizeof(double);
}

/// Another writer may have left anything in the bytes that the layout does not use.
dnn_layout used_part(const dnn_layout& stored) {
  const index ndims = stored.ndims();
  dnn_layout layout;
  layout.kind = stored.kind;
  layout.flag = stored.flag;
  layout.element_size = stored.element_size;
  layout.sizes.count = ndims;
  std::copy_n(stored.sizes.values.begin(), ndims, layout.sizes.values.begin());
  // The kind selects which fields count: a blocked layout has its own base, blocks and strides,
  // while the others use the common strides and, unless plain, padded. A field added to the record
  // must be copied here too, or deserialization drops it.
  if (stored.kind == layout_kind::blocked) {
    layout.blocked.levels = stored.blocked.levels;
    layout.blocked.base = stored.blocked.base;
    std::copy_n(stored.blocked.blocks.begin(), ndims, layout.blocked.blocks.begin());
    std::copy_n(stored.blocked.strides.begin(), ndims, layout.blocked.strides.begin());
  } else {
    std::copy_n(stored.strides.begin(), ndims, layout.strides.begin());
    if (!stored.is_plain()) layout.padded = stored.padded;
  }
  return layout;
}

status deserialize(dnn_layout** out, const void* buffer) {
  // The length word must equal the record size compiled in here, which rejects a record of another
  // size before any of it is copied.
  if (!out || !buffer || std::memcmp(buffer, &record_bytes, header_bytes) != 0)
    return QEL_DNN_BAD_ARGUMENT;
  dnn_layout stored;
  qel_serv_memcpy_s(&stored, record_bytes, static_cast<const char*>(buffer) + header_bytes,
                    record_bytes);
  // used_part copies ndims elements and branches on the kind, so both must pass first;
  // fits_an_index then sees the used fields alone.
  if (!is_sound(stored)) return QEL_DNN_BAD_ARGUMENT;
  const dnn_layout layout = used_part(stored);
  return layout.fits_an_index() ? hand_out(out, layout) : QEL_DNN_BAD_ARGUMENT;
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

// Only LayoutCreate depends on T, through sizeof(T). LayoutCompare yields 1 for equal layouts and
// 0 otherwise, also when either or both are null.
#define QEL_LAYOUTS(P, T)                                                                          \
  status qel_dnn_avx512_kor_LayoutCreate_##P(dnn_layout** out, uint64_t ndims,                     \
                                             const uint64_t* sizes, const uint64_t* strides) {     \
    return create_layout(sizeof(T), out, ndims, sizes, strides);                                   \
  }                                                                                                \
  status qel_dnn_avx512_kor_LayoutDelete_##P(dnn_layout* layout) { return delete_layout(layout); } \
  uint64_t qel_dnn_avx512_kor_LayoutGetMemorySize_##P(const dnn_layout* layout) {                  \
    return memory_size(layout);                                                                    \
  }                                                                                                \
  int32_t qel_dnn_avx512_kor_LayoutCompare_##P(const dnn_layout* a, const dnn_layout* b) {         \
    return a && b && *a == *b;                                                                     \
  }                                                                                                \
  uint64_t qel_dnn_avx512_kor_LayoutSerializationBufferSize_##P() {                                \
    return header_bytes + record_bytes;                                                            \
  }                                                                                                \
  status qel_dnn_avx512_kor_LayoutSerialize_##P(const dnn_layout* layout, void* buffer) {          \
    return serialize(layout, buffer);                                                              \
  }                                                                                                \
  status qel_dnn_avx512_kor_LayoutDeserialize_##P(dnn_layout** out, const void* buffer) {          \
    return deserialize(out, buffer);                                                               \
  }                                                                                                \
  status qel_dnn_avx512_kor_AllocateBuffer_##P(void** out, const dnn_layout* layout) {             \
    return allocate_buffer(out, layout);                                                           \
  }                                                                                                \
  status qel_dnn_avx512_kor_ReleaseBuffer_##P(void* buffer) { return release(buffer); }

QEL_LAYOUTS(F32, float)
QEL_LAYOUTS(F64, double)
