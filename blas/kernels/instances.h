// Kernels are declared in small headers and compiled once. These emit a function template's
// instances, at the end of its .cpp file.
#pragma once

#include "simd/element.h"

#define QEL_REAL_INSTANCES(f)           \
  template decltype(f<float>) f<float>; \
  template decltype(f<double>) f<double>
#define QEL_COMPLEX_INSTANCES(f)          \
  template decltype(f<cfloat>) f<cfloat>; \
  template decltype(f<cdouble>) f<cdouble>
#define QEL_ALL_INSTANCES(f) \
  QEL_REAL_INSTANCES(f);     \
  QEL_COMPLEX_INSTANCES(f)
