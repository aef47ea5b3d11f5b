// The unscaled mixed-radix transforms. All may work in place, and take an aligned work area.
#pragma once

#include "prim/mixed/stages.h"

namespace qel::prim {

template <class R, class Src, class Dst>
void mixed_radix(direction way, const stage_plan<R>& plan, Src src, Dst dst, complex<R>* work);

/// With digits e[s] < radix, position sum e[s] stride of the spectrum holds frequency
/// sum e[s] sub_length.
template <class R>
void scrambled_mixed_radix(direction way, const stage_plan<R>& plan, const complex<R>* src,
                           complex<R>* dst);

/// An odd length, with the spectrum in Perm order.
template <class R>
void real_mixed_radix(direction way, const stage_plan<R>& plan, const R* src, R* dst, R* work);

}  // namespace qel::prim
