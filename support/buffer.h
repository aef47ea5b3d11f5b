// Owning arrays in the core's memory. A refused allocation leaves the buffer empty, and false.
#pragma once

#include <cstddef>
#include <utility>

#include "qel/core/services.h"
#include "simd/element.h"

namespace qel {

template <class T, void* Allocate(std::size_t, std::int32_t), void Release(void*)>
class buffer {
 public:
  buffer() = default;

  /// `count` uninitialised elements. An empty array still gets a block, so that false always means
  /// failure; a negative or impossibly large count fails.
  explicit buffer(index count, std::int32_t alignment = 64) {
    std::size_t bytes = 0;
    if (!__builtin_mul_overflow(count, sizeof(T), &bytes))
      data_ = static_cast<T*>(Allocate(bytes == 0 ? 1 : bytes, alignment));
  }

  /// `count` uninitialised elements and not a byte more: what an empty request gets is the
  /// allocator's answer, so that a null block may then stand for success.
  static buffer exactly(index count, std::int32_t alignment = 64) {
    std::size_t bytes = 0;
    buffer owner;
    if (!__builtin_mul_overflow(count, sizeof(T), &bytes))
      owner.data_ = static_cast<T*>(Allocate(bytes, alignment));
    return owner;
  }

  /// Takes over a block from the same allocator.
  static buffer adopt(T* data) {
    buffer owner;
    owner.data_ = data;
    return owner;
  }

  buffer(buffer&& other) noexcept : data_(other.release()) {}
  buffer& operator=(buffer&& other) noexcept {
    buffer old = adopt(std::exchange(data_, other.release()));
    return *this;
  }
  ~buffer() {
    if (data_) Release(data_);
  }

  explicit operator bool() const { return data_ != nullptr; }
  T* data() const { return data_; }
  T* operator->() const { return data_; }
  T& operator[](index i) const { return data_[i]; }

  /// Hands the block to the caller, usually to keep it in a handle.
  [[nodiscard]] T* release() { return std::exchange(data_, nullptr); }

 private:
  T* data_ = nullptr;
};

/// Work memory, from qel_serv_allocate.
template <class T>
using work_buffer = buffer<T, qel_serv_allocate, qel_serv_deallocate>;

/// Memory for objects, from qel_serv_malloc.
template <class T>
using heap_buffer = buffer<T, qel_serv_malloc, qel_serv_free>;

}  // namespace qel
