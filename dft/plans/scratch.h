// Work memory for one call.
#pragma once

#include "support/buffer.h"

namespace qel::dft::plans {

/// `count` uninitialised elements: within the object, and so on the stack, if they fit. False if
/// they do not, and memory is refused.
template <class T, index LocalBytes = 16'384>
class scratch {
 public:
  explicit scratch(index count) {
    if (count > LocalBytes / index{sizeof(T)}) data_ = (large_ = work_buffer<T>(count)).data();
  }
  scratch(const scratch&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  T* data() const { return data_; }

 private:
  alignas(64) T local_[LocalBytes / sizeof(T)];
  work_buffer<T> large_;
  T* data_ = local_;
};

}  // namespace qel::dft::plans
