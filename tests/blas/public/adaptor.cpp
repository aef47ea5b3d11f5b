// The standard BLAS names with 32-bit integers, for the public test programs. Every one goes to
// this library: there is no other BLAS behind it.
#include <array>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "core/control.h"
#include "qel/blas.h"

namespace {

/// Every argument is a pointer, and no routine has more than these. Those that a caller does not
/// pass are never looked at.
using arguments = std::array<void*, 13>;

template <class Pointer>
struct converted {
  void* argument;
  operator Pointer() const { return static_cast<Pointer>(argument); }
};

template <>
struct converted<const int64_t*> {
  int64_t value;
  explicit converted(void* argument) : value(*static_cast<int32_t*>(argument)) {}
  operator const int64_t*() const { return &value; }
};

template <class Result, class... Parameter>
Result call(Result (*kernel)(Parameter...), const arguments& given) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return kernel(converted<Parameter>{given[I]}...);
  }
  (std::index_sequence_for<Parameter...>{});
}

/// A complex dot product returns what the kernel writes through its first argument.
template <class T, class... Parameter>
T call_for_result(void (*kernel)(T*, Parameter...), const arguments& given) {
  T result;
  call(kernel, {&result, given[0], given[1], given[2], given[3], given[4]});
  return result;
}

/// With QEL_REFUSE_MEMORY set the core grants nothing, so that the fallbacks run instead.
[[gnu::constructor]] void refuse_memory_if_asked() {
  if (std::getenv("QEL_REFUSE_MEMORY")) qel::core::refuse_allocations(1, INT64_MAX);
}

}  // namespace

#define QEL_ADAPT(how, name, kernel)                                                            \
  extern "C" [[gnu::visibility("default")]] auto name##_(                                       \
      void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h, void* i, void* j, \
      void* k, void* l, void* m) {                                                              \
    return how(qel_blas_avx512_kor_##kernel, {a, b, c, d, e, f, g, h, i, j, k, l, m});          \
  }

// The kernel has the standard name, with or without an x before it.
#define PLAIN(name) QEL_ADAPT(call, name, name)
#define X(name) QEL_ADAPT(call, name, x##name)
#define DOT(name) QEL_ADAPT(call_for_result, name, x##name)

#define REAL(how, stem) how(s##stem) how(d##stem)
#define COMPLEX(how, stem) how(c##stem) how(z##stem)
#define ALL(how, stem) REAL(how, stem) COMPLEX(how, stem)

// clang-format off
ALL(X, axpy) ALL(X, copy) ALL(X, swap) ALL(X, scal) X(csscal) X(zdscal)
REAL(X, dot) X(dsdot) X(sdsdot) COMPLEX(DOT, dotu) COMPLEX(DOT, dotc)
REAL(X, asum) X(scasum) X(dzasum) REAL(X, nrm2) X(scnrm2) X(dznrm2) REAL(PLAIN, cabs1)
X(isamax) X(idamax) X(icamax) X(izamax)
REAL(X, rot) X(csrot) X(zdrot) REAL(X, rotm) ALL(PLAIN, rotg) REAL(PLAIN, rotmg)

ALL(X, gemv) ALL(PLAIN, gbmv) REAL(X, ger) COMPLEX(X, geru) COMPLEX(X, gerc)
REAL(X, symv) REAL(PLAIN, spmv) REAL(PLAIN, sbmv)
REAL(X, syr) REAL(X, syr2) REAL(PLAIN, spr) REAL(PLAIN, spr2)
COMPLEX(PLAIN, hemv) COMPLEX(PLAIN, hpmv) COMPLEX(PLAIN, hbmv)
COMPLEX(PLAIN, her) COMPLEX(PLAIN, her2) COMPLEX(PLAIN, hpr) COMPLEX(PLAIN, hpr2)
ALL(X, trmv) ALL(PLAIN, tpmv) ALL(PLAIN, tbmv)
PLAIN(strsv) X(dtrsv) COMPLEX(PLAIN, trsv) ALL(PLAIN, tpsv) ALL(PLAIN, tbsv)

ALL(X, gemm) ALL(X, symm) COMPLEX(X, hemm) ALL(X, trmm) ALL(X, trsm)
ALL(X, syrk) COMPLEX(X, herk) ALL(X, syr2k) COMPLEX(X, her2k)
    // clang-format on
