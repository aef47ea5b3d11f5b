// Init, commit and free of a trigonometric transform.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "pde/trig/diagnostics.h"
#include "qel/core/dft.h"
#include "qel/pde.h"

namespace qel::pde {
namespace {

template <class R>
void init(index n, index kind, index* ints, R* reals, index* stat) {
  ints[size] = n;
  ints[error_switch] = ints[warning_switch] = 1;
  ints[type] = kind;
  ints[set_up] = ints[message_style] = ints[threads] = 1;
  ints[raw] = 0;
  reals[0] = default_tolerance<R>(n);
  ints[stage] = *stat = done;
}

/// A sine or cosine of an angle of the working precision, through the double routines.
template <class R>
R sine(R angle) {
  return R(std::sin(double(angle)));
}
template <class R>
R cosine(R angle) {
  return R(std::cos(double(angle)));
}

/// The tables of the type, from element 2 on; see parameters.h. The angles of types 2 to 5 are
/// running sums of the step.
template <class R>
void write_tables(index n, index kind, R* reals) {
  const R h = R(std::numbers::pi_v<R>) / R(n);
  const index m = n / 2;
  if (kind == 0) {
    for (index k = 1; k <= m; ++k) reals[k + 1] = sine(R(k) * h);
    return;
  }
  if (kind == 1) {
    for (index k = 1; k <= m; ++k)
      reals[2 * k] = cosine(R(k) * h), reals[2 * k + 1] = sine(R(k) * h);
    return;
  }
  R x = 0;
  for (index k = 1; k <= m; ++k) {
    x = x + h;
    reals[2 * k] = cosine(x);
    reals[2 * k + 1] = sine(x);
  }
  const bool quarters = kind >= 4;
  if (quarters) {
    R y = h * R(-0.25);
    for (index k = 1; k <= n; ++k) {
      y = std::fma(R(0.5), h, y);
      reals[n + 1 + k] = sine(y);
    }
  }
  R z = h * R(-0.5);
  for (index k = 1; k <= m; ++k) {
    z = z + h;
    reals[(quarters ? 2 * n : n) + 1 + k] = sine(z);
  }
}

/// A real descriptor of length n in the Perm layout, committed; the first failure's status.
template <class R>
index create_descriptor(void** handle, index n, index users) {
  dfti_handle* d = descriptor_of(handle);
  const R precision = is_single<R> ? R(dft_single) : R(dft_double);
  const index domain = dft_real_domain, rank = 1;
  const index format[] = {dfti_packed_format, dft_perm_format},
              threaded[] = {dfti_user_threads, users};
  index failure;
  if constexpr (is_single<R>)
    failure = qel_dft_dfti_create_descriptor_s_1d(d, &precision, &domain, &rank, &n);
  else
    failure = qel_dft_dfti_create_descriptor_d_1d(d, &precision, &domain, &rank, &n);
  if (failure) return failure;
  failure = qel_dft_dfti_set_value_intval(d, format, format + 1);
  if (!failure && users > 1) failure = qel_dft_dfti_set_value_intval(d, threaded, threaded + 1);
  if (!failure) failure = qel_dft_dfti_commit_descriptor_external(d);
  // A descriptor that did not commit would let a transform fold f before it fails: none is kept.
  if (failure) qel_dft_dfti_free_descriptor_external(d);
  return failure;
}

/// The magnitude of an end value that should be zero, as the warnings show it.
template <class R>
bool is_nonzero_end(R value, const index* ints, const R* reals, trig_code code) {
  if (!(std::fabs(value) > reals[0])) return false;
  char text[20] = {};
  qel_serv_sprintf_s(text, sizeof text, "%e", double(std::fabs(value)));
  trig_report<R>(code, ints, reals, text);
  return true;
}

template <class R>
index commit(const R* f, void** handle, index* ints, R* reals) {
  if (ints[stage] != 0) {
    trig_report<R>(stage_not_clear, ints, reals);
    return wrong_stage;
  }
  const index n = ints[size];
  if (n < 2) {
    trig_report<R>(size_too_small, ints, reals);
    return invalid;
  }
  const index kind = ints[type];
  if (std::uint64_t(kind) >= transform_types) {
    trig_report<R>(unknown_type, ints, reals);
    return invalid;
  }
  bool corrections = false, warnings = false;
  if ((kind == 0 || kind == 2 || kind == 3) && reals[0] < 0) {
    trig_report<R>(negative_tolerance, ints, reals);
    reals[0] = default_tolerance<R>(n);
    corrections = true;
  }
  if (ints[raw] == 0) {
    if (kind == 0) {
      warnings |= is_nonzero_end(f[0], ints, reals, first_not_zero);
      warnings |= is_nonzero_end(f[n], ints, reals, last_not_zero);
    }
    if (kind == 2) warnings |= is_nonzero_end(f[n], ints, reals, staggered_last_not_zero);
    if (kind == 3) warnings |= is_nonzero_end(f[0], ints, reals, staggered_first_not_zero);
  }
  if (ints[set_up]) write_tables(n, kind, reals);
  if (ints[threads] < 0) {
    trig_report<R>(negative_threads, ints, reals);
    ints[threads] = 1;
    corrections = true;
  }
  if (ints[set_up]) {
    if (const index failure = create_descriptor<R>(handle, n, ints[threads])) {
      report_fourier_failure<R>(failure, ints);
      return transform_failed;
    }
  }
  return (corrections ? corrected : done) + (warnings ? warned : done);
}

/// Free reports through the double printers; the message needs no reals. A null handle after a
/// status of -1000 is what a refused commit leaves, having released its descriptor and reported
/// why: nothing is left to free, and nothing new to report.
index release(void** handle, index* ints, index* stat) {
  const bool released = *handle == nullptr && ints[stage] == transform_failed;
  ints[stage] = *stat = running;
  if (released) return done;
  if (const index failure = qel_dft_dfti_free_descriptor_external(descriptor_of(handle))) {
    report_fourier_failure<double>(failure, ints);
    return transform_failed;
  }
  return done;
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

#define QEL_TRIG_SETUP(stem, p, R)                                                               \
  void qel_pdett_avx512_kor##stem##p##_init_trig_transform(                                      \
      const int64_t* n, const int64_t* kind, int64_t* ints, R* reals, int64_t* stat) {           \
    pde::init<R>(*n, *kind, ints, reals, stat);                                                  \
  }                                                                                              \
  void qel_pdett_avx512_kor##stem##p##_commit_trig_transform(R* f, void** handle, int64_t* ints, \
                                                             R* reals, int64_t* stat) {          \
    ints[pde::stage] = *stat = pde::commit<R>(f, handle, ints, reals);                           \
  }
QEL_TRIG_SETUP(_, d, double)
QEL_TRIG_SETUP(_, s, float)
QEL_TRIG_SETUP(__, d, double)
QEL_TRIG_SETUP(__, s, float)

void qel_pdett_avx512_kor_free_trig_transform(void** handle, int64_t* ints, int64_t* stat) {
  ints[pde::stage] = *stat = pde::release(handle, ints, stat);
}

void qel_pdett_avx512_kor__free_trig_transform(void** handle, int64_t* ints, int64_t* stat) {
  qel_pdett_avx512_kor_free_trig_transform(handle, ints, stat);
}
