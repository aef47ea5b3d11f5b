// The core's own transform interface, over the library's descriptors.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "qel/core/dft.h"
#include "qel/core/dfti.h"
#include "qel/dft.h"

namespace {

/// A null pointer among the arguments is inconsistent, once `handle` has been cleared.
dft_status create(dfti_handle* handle, int32_t precision, const int64_t* domain, int64_t rank,
                  const int64_t* lengths) {
  // The handle must be cleared before the other checks, so that a caller whose request is refused
  // holds null and not a stale pointer.
  if (!handle) return dft_inconsistent_configuration;
  *handle = nullptr;
  if (!domain) return dft_inconsistent_configuration;
  if (rank < 1 || (*domain != dft_complex_domain && *domain != dft_real_domain))
    return dft_invalid_configuration;
  // Besides choosing the status, this bound keeps the copy below within `fastest_first`.
  if (rank > dft_max_rank) return dft_unimplemented;
  if (!lengths) return dft_inconsistent_configuration;
  std::array<int64_t, dft_max_rank> fastest_first;
  // Callers give the slowest dimension first, while the library's creators take the fastest first:
  // 4, 8, 16 becomes 16, 8, 4.
  std::reverse_copy(lengths, lengths + rank, fastest_first.begin());

  // By precision and domain.
  constexpr dft_creator_1d* creators_1d[2][2] = {
      {qel_dft_avx512_kor_dfti_create_sc1d, qel_dft_avx512_kor_dfti_create_sr1d},
      {qel_dft_avx512_kor_dfti_create_dc1d, qel_dft_avx512_kor_dfti_create_dr1d}};
  constexpr dft_creator_md* creators_md[2][2] = {
      {qel_dft_avx512_kor_dfti_create_scmd, qel_dft_avx512_kor_dfti_create_srmd},
      {qel_dft_avx512_kor_dfti_create_dcmd, qel_dft_avx512_kor_dfti_create_drmd}};
  // Both flags serve as indices, 0 or 1: double precision with a real domain picks `[1][1]`, the
  // creator ending in `dr1d` or `drmd`.
  const bool wide = precision == dft_double, real = *domain == dft_real_domain;
  const dft_status status = rank == 1 ? creators_1d[wide][real](handle, *lengths)
                                      : creators_md[wide][real](handle, rank, fastest_first.data());
  // Only a successful creator leaves a descriptor whose `env` can be reached.
  if (status == dft_ok) qel_dft_fill_env((*handle)->env);
  return status;
}

// Sets one integer option. A refused value changes nothing, and a null descriptor is caught here
// for the callers that don't check it themselves.
dft_status set_option(dfti_handle d, int64_t parameter, int64_t value) {
  if (!d) return dft_inconsistent_configuration;
  const auto set = [=](int32_t& option, int64_t least, int64_t most) -> dft_status {
    // The range is checked in 64 bits, before the value is narrowed. Otherwise 4294967297 would
    // turn into 1 and pass as a thread count.
    if (value < least || value > most) return dft_invalid_configuration;
    // A plan is built for the options of its time, so a changed one releases it. Setting the same
    // value again keeps the plan.
    if (option != value) d->release_plan(d);
    option = int32_t(value);
    return dft_ok;
  };
  switch (parameter) {
    // Each pair of constants is an inclusive range, so these cases depend on the numeric order of
    // the constants in the header.
    case dfti_conjugate_even_storage:
      return set(d->conjugate_even_storage, dft_complex_complex, dft_complex_real);
    case dfti_placement: return set(d->placement, dft_in_place, dft_not_in_place);
    case dfti_packed_format: return set(d->packed_format, dft_ccs_format, dft_cce_format);
    case dfti_user_threads: return set(d->user_threads, 1, INT32_MAX);
    default: return dft_unimplemented;
  }
}

/// `more` holds the output, if there is one.
dft_status compute(dfti_handle d, dft_compute* dft_descriptor::*entry, void* data, va_list more) {
  // A descriptor has to be committed before it can compute.
  if (!d || d->commit_status != dft_committed || !data) return dft_inconsistent_configuration;
  // The variable argument is read only when the placement asks for a separate output. In place,
  // the input array is also the output, and a further argument is ignored. Out of place the caller
  // must pass one, since its absence can't be detected.
  void* out = d->placement == dft_not_in_place ? va_arg(more, void*) : data;
  if (!out) return dft_inconsistent_configuration;
  return (d->*entry)(d, data, out, nullptr, nullptr);
}

// The texts are literals, so the caller has nothing to free.
const char* message_of(int64_t status) {
  switch (status) {
    case dft_ok: return "no error";
    case dft_out_of_memory: return "not enough memory";
    case dft_invalid_configuration: return "invalid configuration";
    case dft_inconsistent_configuration: return "inconsistent configuration";
    case dft_unimplemented: return "not implemented";
    case dft_length_too_large: return "the length is too large";
    default: return "internal error";
  }
}

}  // namespace

// Defines, for one precision, two ways to call the same code. The first takes the domain by value
// and copies it into a local, because `create` wants a pointer. The other takes pointers, and
// ignores the unnamed ones: its rank is 1 whatever they hold. The compute functions pass the one
// array twice, so that a descriptor set to a separate output still finds a pointer to read.
#define QEL_CLIENT(p, R, precision)                                                         \
  dft_status qel_dft_dfticreatedescriptor_##p##_1d(dfti_handle* handle, int32_t domain,     \
                                                   int64_t length) {                        \
    const int64_t kind = domain;                                                            \
    return create(handle, precision, &kind, 1, &length);                                    \
  }                                                                                         \
  dft_status qel_dft_dfticreatedescriptor_##p##_md(dfti_handle* handle, int32_t domain,     \
                                                   int64_t rank, const int64_t* lengths) {  \
    const int64_t kind = domain;                                                            \
    return create(handle, precision, &kind, rank, lengths);                                 \
  }                                                                                         \
  dft_status qel_dft_dfti_create_descriptor_##p##_1d(dfti_handle* handle, const R*,         \
                                                     const int64_t* domain, const int64_t*, \
                                                     const int64_t* length) {               \
    return create(handle, precision, domain, 1, length);                                    \
  }                                                                                         \
  dft_status qel_dft_dfti_compute_forward_##p(dfti_handle* handle, R* data) {               \
    if (!handle) return dft_inconsistent_configuration;                                     \
    return qel_dft_dfticomputeforward(*handle, data, data);                                 \
  }                                                                                         \
  dft_status qel_dft_dfti_compute_backward_##p(dfti_handle* handle, R* data) {              \
    if (!handle) return dft_inconsistent_configuration;                                     \
    return qel_dft_dfticomputebackward(*handle, data, data);                                \
  }
// The letter goes into the function names, the type into the data pointers and the constant to
// `create`.
QEL_CLIENT(s, float, dft_single)
QEL_CLIENT(d, double, dft_double)

dft_status qel_dft_dftisetvalue(dfti_handle handle, int32_t parameter, ...) {
  if (!handle) return dft_inconsistent_configuration;
  va_list value;
  va_start(value, parameter);
  // The parameter decides the type that is read: a double for the two scales, an int for the rest.
  // Callers must match it exactly, so a scale of 2 has to be written 2.0; a float is promoted and
  // works.
  const dft_status status =
      parameter == dfti_forward_scale || parameter == dfti_backward_scale
          ? handle->methods->set_scale(handle, va_arg(value, double), parameter)
          : set_option(handle, parameter, va_arg(value, int));
  // Both branches meet here, because every `va_start` needs its `va_end` before the function
  // returns.
  va_end(value);
  return status;
}

dft_status qel_dft_dfticommitdescriptor(dfti_handle handle) {
  if (!handle) return dft_inconsistent_configuration;
  // The status is kept aside, since the verbose call runs after a failed commit as well and must
  // not change the answer.
  const dft_status status = handle->methods->commit(handle);
  qel_dft_avx512_kor_dfti_verbose(handle);
  return status;
}

// Only the member pointer differs between the two directions. `compute` takes the argument list
// already started, so it is ended here, whatever the outcome.
#define QEL_COMPUTE(way)                                                                   \
  dft_status qel_dft_dfticompute##way(dfti_handle handle, void* data, ...) {               \
    va_list more;                                                                          \
    va_start(more, data);                                                                  \
    const dft_status status = compute(handle, &dft_descriptor::compute_##way, data, more); \
    va_end(more);                                                                          \
    return status;                                                                         \
  }
QEL_COMPUTE(forward)
QEL_COMPUTE(backward)

dft_status qel_dft_dftifreedescriptor(dfti_handle* handle) {
  if (!handle) return dft_inconsistent_configuration;
  // The caller's handle is cleared before the descriptor is destroyed. Freeing the same handle
  // twice therefore answers `dft_inconsistent_configuration` instead of destroying it again.
  dft_descriptor* d = std::exchange(*handle, nullptr);
  if (!d) return dft_inconsistent_configuration;
  d->destroy(d);
  return dft_ok;
}

// Classes are the status codes themselves, so this gives 1 for an exact match and 0 otherwise.
int32_t qel_dft_dftierrorclass(dft_status status, int32_t error_class) {
  return status == error_class;
}

dft_status qel_dft_dfti_set_value_intval(dfti_handle* handle, const int64_t* parameter,
                                         const int64_t* value) {
  if (!handle || !parameter || !value) return dft_inconsistent_configuration;
  // Goes past the choice made in `qel_dft_dftisetvalue`, so the two scales, which are not
  // integers, end as `dft_unimplemented` here.
  return set_option(*handle, *parameter, *value);
}

dft_status qel_dft_dfti_commit_descriptor_external(dfti_handle* handle) {
  if (!handle) return dft_inconsistent_configuration;
  // A null descriptor behind a valid handle is caught by the callee.
  return qel_dft_dfticommitdescriptor(*handle);
}

dft_status qel_dft_dfti_free_descriptor_external(dfti_handle* handle) {
  return qel_dft_dftifreedescriptor(handle);
}

void qel_dft_dfti_error_message_external(char* text, int32_t size, const int64_t* status) {
  // No room, or a negative size, which would read as a huge one.
  if (size < 1) return;
  // A long text is cut to fit and still ends in a null character: a size of 8 leaves "Fourier".
  std::snprintf(text, std::size_t(size), "Fourier transform: %s", message_of(*status));
}
