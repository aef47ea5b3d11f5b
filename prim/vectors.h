// Element-wise operations on arrays. Each refuses a null array, and then a count below 1; in each,
// the destination may be a source.
#pragma once

#include <algorithm>

#include "arith/complex.h"
#include "prim/prim.h"
#include "support/sweep.h"

namespace qel::prim {

constexpr status check_arrays(index count, const auto*... arrays) {
  if ((... || !arrays)) return status::null_pointer;
  return count < 1 ? status::bad_length : status::ok;
}

/// dst[i] = operation(src[i]...), a vector at a time.
template <class T, class Operation>
QEL_INLINE status map_arrays(T* dst, index count, Operation operation, const auto*... src) {
  if (const status s = check_arrays(count, dst, src...); s != status::ok) return s;
  sweep_aligned<2>(dst, count, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(dst + i, operation(simd::load(src + i, lanes)...), lanes);
  });
  return status::ok;
}

template <class T>
status zero(T* x, index count) {
  return map_arrays(x, count, [] { return simd::vec<T>{}; });
}

/// The arrays may overlap in any way.
template <class T>
status copy(const T* src, T* dst, index count) {
  const status checked = check_arrays(count, src, dst);
  if (checked == status::ok && src != dst) std::memmove(dst, src, count * sizeof(T));
  return checked;
}

/// A factor of zero writes +0, whatever was there.
template <class T>
status scale(real_t<T> factor, T* x, index count) {
  if (factor == 1) return check_arrays(count, x);
  if (factor == 0) return zero(x, count);
  const auto times = [=](simd::vec<T> v) { return v * simd::vec<T>(factor); };
  return map_arrays(x, count, times, x);
}

template <class R>
status conj_copy(const complex<R>* src, complex<R>* dst, index count) {
  const auto conjugate = [](interleaved<R> v) { return conj(v); };
  return map_arrays(dst, count, conjugate, src);
}

/// dst = a b, with the products of b's imaginary part rounded first.
template <class R>
status mul3(const complex<R>* a, const complex<R>* b, complex<R>* dst, index count) {
  const auto product = [](interleaved<R> u, interleaved<R> v) { return mul(v, u); };
  return map_arrays(dst, count, product, a, b);
}

template <class R>
status mul_inplace(const complex<R>* factors, complex<R>* x, index count) {
  return mul3(x, factors, x, count);
}

/// Reals seen as pairs.
template <std::floating_point R>
auto* as_complex(R* x) {
  using pair = complex<std::remove_const_t<R>>;
  return reinterpret_cast<std::conditional_t<std::is_const_v<R>, const pair, pair>*>(x);
}

/// The product of two spectra of n real values, in Perm order.
template <class R>
status mul_perm(const R* factors, R* x, index n) {
  if (const status s = check_arrays(n, factors, x); s != status::ok) return s;
  const index reals = 2 - n % 2;
  for (index i = 0; i < reals; ++i) x[i] *= factors[i];
  if (n == reals) return status::ok;
  return mul_inplace(as_complex(factors + reals), as_complex(x + reals), (n - reals) / 2);
}

}  // namespace qel::prim
