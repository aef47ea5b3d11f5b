// Machine code that is generated for one primitive, and lives as long as it does.
#pragma once

#include <memory>

#include "dnn/primitive.h"

namespace qel::dnn::jit {

/// The floats of one vector, which are the channels of one block, and their bytes.
inline constexpr index lanes = 16, float_bytes = sizeof(float), line = lanes * float_bytes;

/// No kernel is longer.
inline constexpr std::size_t code_capacity = 0x20000;

struct code_deleter {
  void operator()(std::uint8_t* area) const;
};

/// `code_capacity` bytes of the core's code memory.
using code_area = std::unique_ptr<std::uint8_t[], code_deleter>;

/// A writable area, or null.
code_area new_code_area();

/// Copies position-independent code to an area of its own, makes that executable and registers it.
/// Null if a step fails.
code_area install(const std::uint8_t* code, std::size_t bytes, const char* name);

/// A function of one argument record. It is false if it could not be generated.
template <class Arguments>
struct dnn_jit_kernel {
  code_area code;

  explicit operator bool() const { return code != nullptr; }
  void operator()(const Arguments& arguments) const {
    reinterpret_cast<void (*)(const Arguments*)>(code.get())(&arguments);
  }
};

/// Not empty, and so far below the range of `index` that no offset can overflow.
inline bool is_modest(const extents& sizes) {
  double volume = 1;
  for (index d = 0; d < sizes.count; ++d) volume *= double(std::uint64_t(sizes[d]));
  return volume > 0 && volume < 0x1p46;
}

/// `create` for a record whose last argument is a kernel, if there is one.
template <class Record, class Kernel, class... Arguments>
status create_with(Kernel kernel, dnn_primitive** out, Arguments&&... arguments) {
  if (!kernel) return QEL_DNN_NO_MEMORY;
  return create<Record>(out, std::forward<Arguments>(arguments)..., std::move(kernel));
}

}  // namespace qel::dnn::jit
