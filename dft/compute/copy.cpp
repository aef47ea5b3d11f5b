/*
 * Scales a vector in place by a real factor, and instantiates that for the four element types.
 */
#include "dft/compute/copy.h"

#include "arith/complex.h"
#include "support/sweep.h"

namespace qel::dft {

template <class T>
void scale(index n, real_t<T> factor, T* x, index stride) {
  if (stride != 1) {
    for (index i = 0; i < n; ++i) x[i * stride] = factor * x[i * stride];
    return;
  }
  // Needs unit stride: whole SIMD vectors are loaded and stored, which would scale the gaps too.
  sweep<T, 4>(0, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(x + i, simd::vec<T>(factor) * simd::load(x + i, lanes), lanes);
  });
}

template void scale(index, float, float*, index);
template void scale(index, double, double*, index);
template void scale(index, float, cfloat*, index);
template void scale(index, double, cdouble*, index);

}  // namespace qel::dft
