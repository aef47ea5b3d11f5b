// The head of every primitive. An implementation is a record derived from it, whose constructor
// declares its resources with `use`, whose `status run(resources<T>)` does the work, and whose
// members own what else it needs. `create` makes the hooks from these.
#pragma once

#include <memory>

#include "dnn/layout.h"
#include "qel/dnn/primitive.h"
#include "support/buffer.h"

namespace qel::dnn {

/// A layer with several passes has consecutive kinds, and the first is named.
enum class primitive_kind : std::uint32_t {
  convolution = 5,
  relu = 10,
  lrn = 11,
  batch_normalization = 12,
  pooling = 17,
  inner_product = 18,
  sum = 23,
  concat,
  split,
  scale,
  conversion
};

template <class Pass>
constexpr primitive_kind kind_of_pass(primitive_kind first, Pass pass) {
  return primitive_kind(std::uint32_t(first) + std::uint32_t(pass));
}

enum class direction { forward, backward };

/// The caller's data pointers. Those that the primitive does not require read as null.
template <class T>
struct resources {
  void* const* pointers;
  std::uint32_t required;

  template <class Element>
  Element* as(index type) const {
    return required >> type & 1 ? static_cast<Element*>(pointers[type]) : nullptr;
  }
  T* operator[](index type) const { return as<T>(type); }
};

}  // namespace qel::dnn

struct dnn_primitive {
  qel::dnn::primitive_kind kind;
  std::uint32_t required = 0;  ///< A bit for each resource that must not be null.
  qel::dnn::status (*execute)(dnn_primitive&, void* const* pointers) = nullptr;
  void (*destroy)(dnn_primitive&) = nullptr;
  std::array<const dnn_layout*, QEL_DNN_RESOURCE_COUNT> layouts{};  ///< They lie in the record.

  explicit dnn_primitive(qel::dnn::primitive_kind of_kind) : kind(of_kind) {}
  dnn_primitive(const dnn_primitive&) = delete;

  /// Declares a resource. Its layout can be asked for even if Execute can do without it.
  void use(qel::index type, const dnn_layout& layout, bool is_required = true) {
    layouts[type] = &layout;
    required |= std::uint32_t{is_required} << type;
  }

  /// Declares SRC and DST for a forward pass, or their gradients for a backward one.
  void use_pair(qel::dnn::direction way, const dnn_layout& src, const dnn_layout& dst) {
    const bool forward = way == qel::dnn::direction::forward;
    use(forward ? QEL_DNN_SRC : QEL_DNN_DIFF_SRC, src);
    use(forward ? QEL_DNN_DST : QEL_DNN_DIFF_DST, dst);
  }
};

namespace qel::dnn {

/// Builds a Record in the core's memory and hands it to the caller, or refuses one that would hand
/// out a layout whose bytes an index cannot count.
template <class Record, class... Arguments>
status create(dnn_primitive** out, Arguments&&... arguments) {
  heap_buffer<Record> memory(1);
  if (!memory) return QEL_DNN_NO_MEMORY;
  Record* record = std::construct_at(memory.release(), std::forward<Arguments>(arguments)...);
  record->execute = [](dnn_primitive& self, void* const* pointers) -> status {
    return static_cast<Record&>(self).run({pointers, self.required});
  };
  record->destroy = [](dnn_primitive& self) {
    const auto block = heap_buffer<Record>::adopt(static_cast<Record*>(&self));
    std::destroy_at(block.data());
  };
  // Callers size their buffers from the layouts handed out, so the bytes of each must be an index:
  // a memory size that wrapped would give a buffer smaller than what Execute touches.
  for (const dnn_layout* layout : record->layouts)
    if (layout && !layout->fits_an_index()) {
      record->destroy(*record);
      return QEL_DNN_BAD_ARGUMENT;
    }
  *out = record;
  return QEL_DNN_SUCCESS;
}

/// Creates a primitive for a problem that has been checked, or declines and leaves nothing behind.
template <class Problem>
using candidate = status (*)(dnn_primitive** out, const Problem&);

/// Tries the candidates in order. If none accepts, the answer is that of the last.
template <class Problem, std::size_t Count>
status first_to_accept(const candidate<Problem> (&candidates)[Count], dnn_primitive** out,
                       const Problem& problem) {
  status answer = QEL_DNN_UNSUPPORTED;
  for (const candidate<Problem> attempt : candidates)
    if ((answer = attempt(out, problem)) == QEL_DNN_SUCCESS) break;
  return answer;
}

/// Whether a layout's elements are those of the precision. A primitive hands out copies of the
/// layouts that it is given, and the caller sizes the buffers from those.
template <class T>
bool is_of_precision(const dnn_layout& layout) {
  return layout.element_size == sizeof(T);
}

/// The first checks of a create that takes a layout: a flag, and then the element size.
template <class T>
status check_layout(dnn_primitive** out, const dnn_layout* layout) {
  if (!out || !layout) return QEL_DNN_BAD_ARGUMENT;
  if (layout->flag != 0) return QEL_DNN_UNSUPPORTED;
  return is_of_precision<T>(*layout) ? QEL_DNN_SUCCESS : QEL_DNN_BAD_ARGUMENT;
}

/// The same with a layout for the gradients, whose flag is looked at first.
template <class T>
status check_layouts(dnn_primitive** out, const dnn_layout* diff, const dnn_layout* data) {
  if (!diff) return QEL_DNN_BAD_ARGUMENT;
  if (diff->flag != 0) return QEL_DNN_UNSUPPORTED;
  if (const status failure = check_layout<T>(out, data)) return failure;
  return is_of_precision<T>(*diff) ? QEL_DNN_SUCCESS : QEL_DNN_BAD_ARGUMENT;
}

}  // namespace qel::dnn
