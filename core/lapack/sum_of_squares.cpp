// The scaled sum of squares: scale^2 ssq := scale^2 ssq + sum |x_i|^2, without overflow.
#include <cmath>
#include <limits>

#include "qel/core/lapack.h"

namespace {

// Keeps scale at the largest magnitude so far, so that only ratios of at most 1 are squared. From
// scale 3 and ssq 1, x = 4 gives r = 0.75, ssq = 1.5625 and scale 4, and 16 * 1.5625 = 25.
template <class R>
void add_square(R x, R& scale, R& ssq) {
  const R size = std::abs(x);
  if (std::isnan(size)) {
    // Both become NaN, and the next branch then keeps later numbers from changing them.
    scale = ssq = size;
  } else if (size == 0 || std::isnan(ssq)) {
  } else if (size > scale) {
    const R r = scale / size;
    ssq = 1 + ssq * (r * r);
    scale = size;
  } else if (!std::isinf(scale)) {  // An infinite scale stays, whatever follows.
    const R r = size / scale;
    ssq += r * r;
  }
}

template <class R, class T>
void sum_of_squares(const int64_t* n, const T* x, const int64_t* incx, R* scale, R* ssq) {
  // With *n of 0 or less, scale and ssq stay as they came.
  for (int64_t i = 0; i < *n; ++i) {
    const T& element = x[i * *incx];
    // A complex element counts as two reals, as |z|^2 = re^2 + im^2, so no modulus is formed that
    // could overflow.
    if constexpr (std::is_same_v<T, R>) {
      add_square(element, *scale, *ssq);
    } else {
      add_square(element.re, *scale, *ssq);
      add_square(element.im, *scale, *ssq);
    }
  }
}

}  // namespace

void qel_lapack_slassq(const int64_t* n, const float* x, const int64_t* incx, float* scale,
                       float* ssq) {
  sum_of_squares(n, x, incx, scale, ssq);
}
void qel_lapack_dlassq(const int64_t* n, const double* x, const int64_t* incx, double* scale,
                       double* ssq) {
  sum_of_squares(n, x, incx, scale, ssq);
}
void qel_lapack_classq(const int64_t* n, const qel_complex_float* x, const int64_t* incx,
                       float* scale, float* ssq) {
  sum_of_squares(n, x, incx, scale, ssq);
}
void qel_lapack_zlassq(const int64_t* n, const qel_complex_double* x, const int64_t* incx,
                       double* scale, double* ssq) {
  sum_of_squares(n, x, incx, scale, ssq);
}
