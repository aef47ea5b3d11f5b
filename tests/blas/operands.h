// What the tests of levels 1 and 2 share: a short way to call the exports, and BLAS vectors.
#pragma once

#include "qel/blas.h"
#include "support/view.h"
#include "tests/support/check.h"

#define KERNEL(name) qel_blas_avx512_kor_##name
/// The export for the element type T: one of four names, or the same stem for all.
#define ONE_OF(s, d, c, z) by_type<T>(KERNEL(s), KERNEL(d), KERNEL(c), KERNEL(z))
#define TYPED(x, stem) ONE_OF(x##s##stem, x##d##stem, x##c##stem, x##z##stem)
#define REAL(x, stem) by_type<T>(KERNEL(x##s##stem), KERNEL(x##d##stem), nullptr, nullptr)
#define COMPLEX(x, stem) by_type<T>(nullptr, nullptr, KERNEL(x##c##stem), KERNEL(x##z##stem))

namespace qel::test {

/// An argument that goes by reference: a pointer, an array, or a value.
template <class Pointer>
struct by_reference {
  using value = std::remove_cv_t<std::remove_pointer_t<Pointer>>;

  template <class Pointee>
  by_reference(Pointee* p) : pointer(p) {}
  by_reference(value v) : held(v) {}
  template <class Array>
  by_reference(Array&& array) requires requires {
    array.data();
  } : pointer(array.data()) {
  }

  Pointer get() { return pointer ? pointer : &held; }

  value held{};
  Pointer pointer = nullptr;
};

/// `run(kernel, 'N', 3, alpha, x, ...)`.
template <class Result, class... Pointer>
Result run(Result (*kernel)(Pointer...), std::type_identity_t<by_reference<Pointer>>... arguments) {
  return kernel(arguments.get()...);
}

using wide_vector = std::vector<wide>;

/// Small integers: their sums of products are exact in any order, so results can be compared
/// exactly.
inline wide_vector integers(random_source& random, index n, bool complex) {
  wide_vector values(n);
  for (wide& v : values) v = wide(random.between(-3, 3), complex ? random.between(-3, 3) : 0);
  return values;
}

/// Parts that have all the digits of a T in use, for tests of the last bits.
template <class T>
wide_vector fractions(random_source& random, index n) {
  return widen_all(random.uniforms<T>(n));
}

/// The storage of a vector at a BLAS increment. The gaps show any read or write.
template <class T>
guarded_array<T> stored(const wide_vector& values, index increment = 1,
                        guard where = guard::after) {
  const index n = values.size();
  guarded_array<T> storage(span_of(n, increment), sentinel<T>, where);
  for (index i = 0; i < n; ++i) blas_vector(storage.data(), n, increment)[i] = narrow<T>(values[i]);
  return storage;
}

inline constexpr std::pair<index, index> increment_pairs[] = {{1, 1}, {-1, 1}, {2, -3}};

}  // namespace qel::test
