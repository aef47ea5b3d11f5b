// The lengths that one codelet transforms: all up to 16, and a few more powers of two.
#pragma once

#include "prim/kernels/tables.h"
#include "prim/record.h"

namespace qel::prim {

inline constexpr index max_short_codelet = 16;

template <class R>
inline constexpr index max_complex_codelet = is_single<R> ? 128 : 64;
template <class R>
inline constexpr index max_real_codelet = is_single<R> ? 32 : 16;

template <class R, class... Arrays>
void call_codelet(kernels::codelet_forms<R, Arrays...> codelet, direction way,
                  const scaling<R>& scale, auto... arrays) {
  scale.applies[way] ? codelet.scaled(arrays..., scale.factor) : codelet.unscaled(arrays...);
}

template <class R>
void run_codelet(direction way, index n, const complex<R>* src, complex<R>* dst,
                 const scaling<R>& scale) {
  call_codelet(kernels::find_complex_codelet<R>(n, way), way, scale, src, dst);
}

template <class R>
void run_codelet(direction way, index n, split<const R> src, split<R> dst,
                 const scaling<R>& scale) {
  call_codelet(kernels::find_split_codelet<R>(n, way), way, scale, src.re, src.im, dst.re, dst.im);
}

/// Real data, with the spectrum in Perm order.
template <class R>
void run_codelet(direction way, index n, const R* src, R* dst, const scaling<R>& scale) {
  call_codelet(kernels::find_real_codelet<R>(n, way), way, scale, src, dst);
}

}  // namespace qel::prim
