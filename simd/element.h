// The element types of the library, and the few compiler hints that its kernels use.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "qel/types.h"

// QEL_INLINE and QEL_LAMBDA keep vectors in registers across a helper function or a lambda, and
// QEL_UNROLL unrolls a loop of constant length. The portable backend has no registers to keep, and
// builds far faster without them.
#ifdef QEL_PORTABLE
#define QEL_BACKEND portable
#define QEL_INLINE inline
#define QEL_LAMBDA
#define QEL_UNROLL
// For operations that touch no memory but their own operands, and so have nothing to show to the
// sanitizers.
#define QEL_LANEWISE __attribute__((no_sanitize("address", "undefined"))) inline
#else
#define QEL_BACKEND avx512
#define QEL_INLINE __attribute__((always_inline)) inline
#define QEL_LAMBDA __attribute__((always_inline))
#define QEL_UNROLL _Pragma("GCC unroll 128")
#define QEL_LANEWISE QEL_INLINE
#endif

namespace qel {

/// Sizes, offsets and strides, whatever the width of the interface.
using index = std::int64_t;

using cfloat = complex<float>;
using cdouble = complex<double>;

template <class T>
struct element_traits {
  using real = T;
};
template <class Part>
struct element_traits<complex<Part>> {
  using real = Part;
};

/// T itself, or the type of its two parts.
template <class T>
using real_t = typename element_traits<std::remove_cv_t<T>>::real;

template <class T>
inline constexpr bool is_complex = !std::is_same_v<std::remove_cv_t<T>, real_t<T>>;

template <class T>
inline constexpr bool is_single = std::is_same_v<real_t<T>, float>;

/// Of four things that belong to s, d, c and z, the one for T: a row of a policy table, say, or a
/// routine of the C interface.
template <class T, class S, class D, class C, class Z>
constexpr auto by_type([[maybe_unused]] S s, [[maybe_unused]] D d, [[maybe_unused]] C c,
                       [[maybe_unused]] Z z) {
  if constexpr (!is_complex<T> && is_single<T>)
    return s;
  else if constexpr (!is_complex<T>)
    return d;
  else if constexpr (is_single<T>)
    return c;
  else
    return z;
}

}  // namespace qel
