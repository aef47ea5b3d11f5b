// The forward and backward entries: the kernel of the type, then the scaling that makes the two
// directions inverse to each other (1/n forward, 1/2 backward).
#include "pde/trig/kernels.h"
#include "qel/pde.h"

namespace qel::pde {
namespace {

template <class R>
index run_kernel(way w, R* f, void** handle, const index* ints, const R* tables) {
  const bool forward = w == way::forward;
  switch (ints[type]) {
    case 0: return trig_type0(f, handle, ints, tables);
    case 1: return trig_type1(f, handle, ints, tables);
    case 2:
      return forward ? forward_half_cosine(f, handle, ints, tables, cosine_half_steps)
                     : backward_half_cosine(f, handle, ints, tables, cosine_half_steps);
    case 3: {
      R* x = ints[raw] ? f : f + 1;
      return forward ? forward_half_sine(x, handle, ints, tables, sine_half_steps)
                     : backward_half_sine(x, handle, ints, tables, sine_half_steps);
    }
    case 4:
      return forward ? forward_quarter_cosine(f, handle, ints, tables)
                     : backward_quarter_cosine(f, handle, ints, tables);
    default:
      return forward ? forward_quarter_sine(f, handle, ints, tables)
                     : backward_quarter_sine(f, handle, ints, tables);
  }
}

/// The elements [first, last] that the scaling covers.
struct span {
  index first, last;
};

span scaled_span(way w, index kind, index n) {
  if (kind >= 4) return {0, n - 1};
  if (kind == 0 && w == way::backward) return {1, n - 1};
  return {0, n};
}

template <class R>
index transform(way w, R* f, void** handle, const index* ints, const R* reals) {
  if (ints[stage] != 0) {
    trig_report<R>(compute_in_wrong_stage, ints, reals);
    return wrong_stage;
  }
  const index kind = ints[type], n = ints[size];
  if (std::uint64_t(kind) >= transform_types) {
    trig_report<R>(unknown_type, ints, reals);
    return invalid;
  }
  // The kernels need the committed n >= 2, and fold f before their Fourier transform: a size
  // changed below 2, or no descriptor at all, stops them before f is touched.
  if (n < 2) {
    trig_report<R>(size_changed, ints, reals);
    return wrong_stage;
  }
  if (!*handle) {
    report_fourier_failure<R>(dft_inconsistent_configuration, ints);
    return transform_failed;
  }
  if (const index failed = run_kernel(w, f, handle, ints, reals + 2)) return failed;
  if (ints[raw] == 0) {
    const R factor = w == way::forward ? R(1) / R(n) : R(0.5);
    const span s = scaled_span(w, kind, n);
    for (index j = s.first; j <= s.last; ++j) f[j] = f[j] * factor;
  }
  return done;
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

#define QEL_TRIG_TRANSFORM(stem, p, R, direction)                                              \
  void qel_pdett_avx512_kor##stem##p##_##direction##_trig_transform(                           \
      R* f, void** handle, int64_t* ints, R* reals, int64_t* stat) {                           \
    ints[pde::stage] = *stat = pde::transform<R>(pde::way::direction, f, handle, ints, reals); \
  }
#define QEL_TRIG_TRANSFORMS(stem, p, R)   \
  QEL_TRIG_TRANSFORM(stem, p, R, forward) \
  QEL_TRIG_TRANSFORM(stem, p, R, backward)
QEL_TRIG_TRANSFORMS(_, d, double)
QEL_TRIG_TRANSFORMS(_, s, float)
QEL_TRIG_TRANSFORMS(__, d, double)
QEL_TRIG_TRANSFORMS(__, s, float)
