// The two loops that the direct routines are made of: a column update and a dot product.
#pragma once

#include "arith/lead.h"
#include "blas/kernels/problem.h"
#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::blas {

enum class sign { plus, minus };

template <sign Sign, class V>
QEL_INLINE V accumulate(V u, V v, V sum) {
  return Sign == sign::plus ? add_product(u, v, sum) : sub_product(u, v, sum);
}

/// Which factor leads in "alpha times x": x in double precision, and alpha in single.
template <class T>
inline constexpr lead scalar_lead = is_single<T> ? lead::first : lead::second;

/// y += x factor, or y -= x factor, over `rows`.
template <sign Sign = sign::plus, lead Lead = lead::first, class T>
QEL_INLINE void add_multiple(range rows, const T* x, T factor, T* y) {
  const auto factors = simd::broadcast(factor);
  sweep<T, 2>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
    const auto from = simd::load(x + i, lanes), to = simd::load(y + i, lanes);
    simd::store(y + i,
                Lead == lead::first ? accumulate<Sign>(from, factors, to)
                                    : accumulate<Sign>(factors, from, to),
                lanes);
  });
}

/// `start` plus or minus the sum of x(l, 0) y(l, 0) over `terms`, with x leading. Whole pairs of
/// vectors go to two sums. The rest goes to the first, or for complex doubles one by one to
/// `start`.
template <sign Sign = sign::plus, class T>
QEL_INLINE T dot_columns(range terms, gemm_operand<T> x, gemm_operand<T> y, T start = {}) {
  using V = simd::vec<T>;
  const auto step = [&](index l, auto lanes, V sum) QEL_LAMBDA {
    return select(lanes, accumulate<Sign>(x.load(l, 0, lanes), y.load(l, 0, lanes), sum), sum);
  };
  V first{}, second{};
  index l = terms.begin;
  for (; l + 2 * V::lanes <= terms.end; l += 2 * V::lanes) {
    first = step(l, simd::whole{}, first);
    second = step(l + V::lanes, simd::whole{}, second);
  }
  if constexpr (std::is_same_v<T, cdouble>) {
    for (; l < terms.end; ++l) start = accumulate<Sign>(x(l, 0), y(l, 0), start);
  } else {
    for (; l < terms.end; l += V::lanes) first = step(l, simd::up_to<T>(terms.end - l), first);
  }
  return fold_row(first + second) + start;
}

/// A contiguous column as an operand of `dot_columns`.
template <class T>
QEL_INLINE gemm_operand<T> as_column(const T* data, bool conjugated = false) {
  return {data, 0, conjugated ? operation::conjugate : operation::plain};
}

}  // namespace qel::blas
