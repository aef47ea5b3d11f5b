// Arrays with an inaccessible page against one end, so that one lane too many is a crash. Under
// AddressSanitizer they come from the heap instead, where it watches both ends.
#pragma once

#include <algorithm>
#include <memory>
#include <ranges>

#include "simd/element.h"

namespace qel::test {

enum class guard { after, before };

std::shared_ptr<void> guarded_block(std::size_t bytes, guard where);

template <class T>
class guarded_array {
 public:
  using value_type = T;

  explicit guarded_array(index size = 0, T fill = {}, guard where = guard::after)
      : block_(guarded_block(size * sizeof(T), where)), size_(size), where_(where) {
    std::fill(begin(), end(), fill);
  }

  /// A copy of any container.
  template <std::ranges::sized_range Range>
  guarded_array(const Range& values, guard where = guard::after)
      : guarded_array(index(std::ranges::size(values)), T{}, where) {
    std::ranges::copy(values, begin());
  }

  guarded_array(const guarded_array& other) : guarded_array(other, other.where_) {}
  guarded_array(guarded_array&&) noexcept = default;
  guarded_array& operator=(guarded_array other) noexcept {
    block_ = std::move(other.block_), size_ = other.size_, where_ = other.where_;
    return *this;
  }

  index size() const { return size_; }
  T* data() { return static_cast<T*>(block_.get()); }
  const T* data() const { return static_cast<const T*>(block_.get()); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](index i) { return data()[i]; }
  const T& operator[](index i) const { return data()[i]; }

 private:
  std::shared_ptr<void> block_;
  index size_;
  guard where_;
};

}  // namespace qel::test
