// The work memory of level 2. Every routine that asks for some can also do without.
#pragma once

#include "support/buffer.h"

namespace qel::blas::level2 {

/// Empty if it is refused; the core then warns in the name of `routine`.
template <class T>
work_buffer<T> work_array(index count, std::int32_t alignment, const char* routine) {
  work_buffer<T> array(count, alignment);
  if (qel_serv_check_ptr_and_warn(array.data(), routine)) return {};
  return array;
}

}  // namespace qel::blas::level2
