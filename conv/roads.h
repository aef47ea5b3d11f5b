// A checked execution, and the three roads that it can take. T is the type of the data, and A that
// of the arithmetic: T itself, or its form in double precision.
#pragma once

#include "conv/box.h"

namespace qel::conv {

enum class job { convolution, correlation };

/// The full result is the linear convolution with y of x, which a correlation reverses first.
/// z is a window that lies inside it.
template <class T>
struct problem {
  job kind;
  box<const T> x, y;
  box<T> z;
  extents first, decimation;  ///< z[k] is element first + k decimation of the full result.

  box<const T> convolved_x() const { return kind == job::correlation ? x.reversed() : x; }

  extents full_shape() const {
    extents shape{};
    for (int d = 0; d < x.rank; ++d) shape[d] = x.shape[d] + y.shape[d] - 1;
    return shape;
  }

  template <class A>
  box<const A> window_of(const box<A>& full) const {
    return full.window(first, z.shape, decimation);
  }
};

/// Sums of products, for the window alone.
template <class T, class A>
conv_status_code by_direct_sums(const problem<T>& task);

/// One dimension: the full result from the transform engine, which picks its own method.
template <class T, class A>
conv_status_code by_engine(const problem<T>& task);

/// The full result from the core's Fourier transforms.
template <class T, class A>
conv_status_code by_fourier(const problem<T>& task);

/// X(T, A) for each pair that a task can ask for.
#define QEL_CONV_TYPES(X) \
  X(float, float)         \
  X(float, double) X(double, double) X(cfloat, cfloat) X(cfloat, cdouble) X(cdouble, cdouble)

}  // namespace qel::conv
