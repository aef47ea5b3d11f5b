// The constants of the IEEE formats, as the LAPACK drivers ask for them.
#include <limits>

#include "qel/core/lapack.h"

namespace {

template <class R>
R constant(char what) {
  using limits = std::numeric_limits<R>;
  switch (what & ~0x20) {
    case 'E': return limits::epsilon() / 2;
    case 'S': return limits::min();  // 1 / max is smaller, so min has a finite reciprocal.
    case 'B': return R(limits::radix);
    case 'P': return limits::epsilon();
    case 'N': return R(limits::digits);
    case 'R': return R(1);
    case 'M': return R(limits::min_exponent);
    case 'U': return limits::min();
    case 'L': return R(limits::max_exponent);
    case 'O': return limits::max();
    default: return R(0);
  }
}

}  // namespace

float qel_lapack_slamch(const char* what) { return constant<float>(*what); }
double qel_lapack_dlamch(const char* what) { return constant<double>(*what); }

void qel_lapack_slabad(float*, float*) {}
void qel_lapack_dlabad(double*, double*) {}
