// Benchmark data: seeded, and on 64-byte boundaries for the library and its peers alike.
#pragma once

#include <new>
#include <vector>

#include "tests/support/data.h"

namespace qel::bench {

template <class T>
struct aligned_allocator {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};

  aligned_allocator() = default;
  template <class U>
  aligned_allocator(aligned_allocator<U>) {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }
  bool operator==(const aligned_allocator&) const = default;
};

template <class T>
using array = std::vector<T, aligned_allocator<T>>;

using test::epsilon, test::make, test::random_source;

/// Parts in [-1, 1].
template <class T>
array<T> uniforms(index size, std::uint64_t seed = 1) {
  random_source random(seed);
  array<T> values(size);
  for (T& x : values) x = random.uniform<T>();
  return values;
}

/// "s", "d", "c" or "z", followed by `stem`.
template <class T>
std::string typed(const std::string& stem) {
  return by_type<T>('s', 'd', 'c', 'z') + stem;
}

}  // namespace qel::bench
