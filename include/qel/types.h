/* What every public header shares: the complex types and the C linkage brackets. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus

namespace qel {
/// An interleaved complex number. C++ sees one template where C sees two structs.
template <class Part>
struct complex {
  Part re, im;
};
}  // namespace qel

typedef qel::complex<float> qel_complex_float;
typedef qel::complex<double> qel_complex_double;

/* Declarations between the brackets have C linkage and can cross a library boundary. */
#ifdef __ELF__
#define QEL_BEGIN_C _Pragma("GCC visibility push(default)") extern "C" {
#define QEL_END_C \
  }               \
  _Pragma("GCC visibility pop")
#else
#define QEL_BEGIN_C extern "C" {
#define QEL_END_C }
#endif

#else

typedef struct {
  float re, im;
} qel_complex_float;

typedef struct {
  double re, im;
} qel_complex_double;

#define QEL_BEGIN_C
#define QEL_END_C

#endif
