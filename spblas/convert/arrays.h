// Vector passes over arrays of values or indices. A count below 1 does nothing.
#pragma once

#include <cstring>

#include "arith/fold.h"
#include "simd/gather.h"
#include "support/sweep.h"
#include "support/view.h"

namespace qel::spblas {

/// From this length on, the C library's block moves are faster than a loop.
template <class T>
inline constexpr index block_move_length = 2048 / sizeof(T);

template <class T>
QEL_INLINE void fill(index n, T value, T* x) {
  const auto values = simd::broadcast(value);
  sweep<T>(0, n, [=](index i, auto lanes) QEL_LAMBDA { simd::store(x + i, values, lanes); });
}

template <class T>
QEL_INLINE void clear(index n, T* x) {
  if (n < block_move_length<T>) return fill(n, T{}, x);
  std::memset(x, 0, n * sizeof(T));
}

template <class T>
QEL_INLINE void copy_short(index n, const T* from, T* to) {
  sweep<T>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(to + i, simd::load(from + i, lanes), lanes);
  });
}

template <class T>
QEL_INLINE void copy(index n, const T* from, T* to) {
  if (n < block_move_length<T>) return copy_short(n, from, to);
  std::memmove(to, from, n * sizeof(T));
}

/// to[i] := from[i] + shift: indices in another base.
template <class I>
void copy_shifted(index n, const I* from, index shift, I* to) {
  const auto shifts = simd::broadcast(I(shift));
  sweep<I>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(to + i, simd::load(from + i, lanes) + shifts, lanes);
  });
}

/// x[i] := first + i.
template <class I>
QEL_INLINE void count_up(index n, index first, I* x) {
  sweep<I>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(x + i, simd::iota<I>() + simd::broadcast(I(first + i)), lanes);
  });
}

/// The largest of 0 and the elements.
template <class I>
index largest(index n, const I* x) {
  simd::vec<I> top{};
  sweep<I>(0, n, [&](index i, auto lanes) QEL_LAMBDA { top = max(top, simd::load(x + i, lanes)); });
  return fold_halves(top, [](auto a, auto b) QEL_LAMBDA { return max(a, b); });
}

/// Where `value` first occurs; n or more if nowhere.
template <class I>
QEL_INLINE index find(index n, const I* x, I value) {
  for (index i = 0; i < n; i += simd::vec<I>::lanes) {
    const auto lanes = simd::up_to<I>(n - i);
    const auto equal = (simd::load(x + i, lanes) == simd::broadcast(value)) & lanes;
    if (any(equal)) return i + std::countr_zero(equal.bits);
  }
  return n;
}

/// Calls `visit(i)` for each x[i] that differs from zero, in rising order.
template <class T, class Visit>
QEL_INLINE void for_each_nonzero(index n, strided<T> x, Visit visit) {
  if (!x.contiguous()) {
    for (index i = 0; i < n; ++i)
      if (x[i] != T{}) visit(i);
    return;
  }
  sweep<T>(0, n, [&](index i, auto lanes) QEL_LAMBDA {
    const unsigned slots = (simd::load(x.data + i, lanes) != simd::vec<T>{}).bits;
    const auto nonzero = simd::mask<T>::of(is_complex<T> ? slots | slots >> 1 : slots);
    simd::for_each_lane<T>(nonzero, [&](int lane) QEL_LAMBDA { visit(i + lane); });
  });
}

}  // namespace qel::spblas
