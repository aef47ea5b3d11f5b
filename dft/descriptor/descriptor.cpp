// Creation, copy and release.
#include "dft/descriptor/descriptor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "dft/descriptor/candidate.h"
#include "dft/descriptor/node_specs.h"
#include "qel/core/services.h"

namespace qel::dft {
namespace {

constinit dft_env shared_env{};

int64_t env_cache_size() { return qel_serv_get_cache_size(0); }

constexpr std::array dim_vectors = {&dft_descriptor::dims, &dft_descriptor::transforms,
                                    &dft_descriptor::committed_dims,
                                    &dft_descriptor::committed_transforms};

owned_descriptor blank_descriptor(int32_t precision, int32_t domain, int32_t rank) {
  owned_descriptor d(static_cast<dft_descriptor*>(qel_serv_calloc(1, sizeof(dft_descriptor), 16)));
  if (!d) return d;
  d->magic = dft_magic;
  d->precision = precision;
  d->forward_domain = domain;
  d->rank = rank;
  d->release_plan = descriptor_release_plan;
  d->destroy = descriptor_destroy;
  d->methods = &method_table;
  d->env = &shared_env;
  return d;
}

void set_defaults(dft_descriptor& d) {
  std::memcpy(d.name, "MAIN_DESC", dft_name_size);
  set_default_configuration(d);
  d.forward_scale = d.backward_scale = 1;
  d.user_threads = 1;
}

dft_status set_dense_layout(dft_descriptor& d, const int64_t* lengths) {
  if (dim_vector_resize(d.dims, d.rank) || dim_vector_resize(d.transforms, 1))
    return dft_out_of_memory;
  uint64_t stride = 1;
  for (int k = 0; k < d.rank; stride *= lengths[k++])
    d.dims.items[k] = {lengths[k], index(stride), index(stride)};
  d.transforms.items[0] = {1, 0, 0};
  if (const dft_status failure = dim_vector_copy(d.committed_dims, d.dims)) return failure;
  return dim_vector_copy(d.committed_transforms, d.transforms);
}

/// Fills an empty `cache_size` of the shared env, once for all creations: so that the slot is
/// written before any descriptor can reach a reader of it, and never after. Readers then need no
/// atomic access, and the shared env has no access of any other kind.
void install_cache_size() {
  static const bool installed = [] {
    if (!shared_env.cache_size) shared_env.cache_size = env_cache_size;
    return true;
  }();
  static_cast<void>(installed);
}

dft_status create_node(dft_descriptor** out, int32_t precision, int32_t domain, int32_t rank,
                       const int64_t* lengths) {
  if (!out) return dft_inconsistent_configuration;
  if (rank < 1) return dft_invalid_configuration;
  if (!lengths) return dft_inconsistent_configuration;
  if (*std::min_element(lengths, lengths + rank) < 1) return dft_invalid_configuration;
  owned_descriptor d = blank_descriptor(precision, domain, rank);
  if (!d || set_dense_layout(*d, lengths)) return dft_out_of_memory;
  set_defaults(*d);
  install_cache_size();
  *out = d.release();
  return dft_ok;
}

template <class T>
dft_status create(dft_descriptor** out, dimensionality kind, int32_t rank, const int64_t* lengths) {
  const int32_t domain = is_complex<T> ? dft_complex_domain : dft_real_domain;
  const dft_status status = create_node(out, precision_of<T>, domain, rank, lengths);
  if (status == dft_ok) (*out)->candidate_list = candidate_list<T>(kind);
  return status;
}

}  // namespace

void copy_options(dft_descriptor& to, const dft_descriptor& from) {
  using D = dft_descriptor;
  for (auto option : {&D::ordering, &D::complex_storage, &D::real_storage, &D::packed_format,
                      &D::conjugate_even_storage, &D::placement, &D::transpose, &D::workspace,
                      &D::option_bits, &D::precision, &D::forward_domain})
    to.*option = from.*option;
  for (auto count : {&D::input_offset, &D::output_offset, &D::transform_count, &D::input_distance,
                     &D::output_distance})
    to.*count = from.*count;
}

dft_status descriptor_copy(const dft_descriptor* d, dft_descriptor** out) {
  owned_descriptor copy = blank_descriptor(d->precision, d->forward_domain, d->rank);
  if (!copy) return dft_out_of_memory;
  for (auto vector : dim_vectors)
    if (const dft_status failure = dim_vector_copy((*copy).*vector, d->*vector)) return failure;
  copy_options(*copy, *d);
  copy->env = d->env;
  copy->candidate_list = d->candidate_list;
  copy->committed_rank = d->committed_rank;
  copy->io_arg_count = d->io_arg_count;
  copy->thread_limit = d->thread_limit;
  copy->user_threads = d->user_threads;
  copy->forward_scale = d->forward_scale;
  copy->backward_scale = d->backward_scale;
  *out = copy.release();
  return dft_ok;
}

void descriptor_release_plan(dft_descriptor* d) {
  descriptor_destroy(std::exchange(d->child, nullptr));
  if (const auto* owner = d->plan_candidate; owner && owner->release) owner->release(owner, d);
  d->plan_candidate = nullptr;
  if (d->four_step && d->four_step_release) d->four_step_release(d);
  d->four_step = nullptr;
  d->four_step_release = nullptr;
  free_specs<float>(*d);
  free_specs<double>(*d);
  qel_serv_free(std::exchange(d->aux_buffer_a, nullptr));
  qel_serv_free(std::exchange(d->aux_buffer_b, nullptr));
  d->node_work_size = d->workspace_size = d->plan_word = 0;
  d->flags &= dft_inner_descriptor;
  uninstall(*d);
}

void descriptor_destroy(dft_descriptor* d) {
  if (!d) return;
  d->release_plan(d);
  for (auto vector : dim_vectors) dim_vector_free(d->*vector);
  qel_serv_free(d);
}

}  // namespace qel::dft

using namespace qel::dft;

#define QEL_CREATORS(T, name_1d, name_md)                                          \
  dft_status name_1d(dft_descriptor** out, int64_t length) {                       \
    return create<T>(out, dimensionality::one, 1, &length);                        \
  }                                                                                \
  dft_status name_md(dft_descriptor** out, int32_t rank, const int64_t* lengths) { \
    return create<T>(out, dimensionality::several, rank, lengths);                 \
  }
QEL_CREATORS(float, qel_dft_avx512_kor_dfti_create_sr1d, qel_dft_avx512_kor_dfti_create_srmd)
QEL_CREATORS(double, qel_dft_avx512_kor_dfti_create_dr1d, qel_dft_avx512_kor_dfti_create_drmd)
QEL_CREATORS(qel::cfloat, qel_dft_avx512_kor_dfti_create_sc1d, qel_dft_avx512_kor_dfti_create_scmd)
QEL_CREATORS(qel::cdouble, qel_dft_avx512_kor_dfti_create_dc1d, qel_dft_avx512_kor_dfti_create_dcmd)

dft_status qel_dft_avx512_kor_dfti_create_node(dft_descriptor** out, int32_t precision,
                                               int32_t domain, int32_t rank,
                                               const int64_t* lengths) {
  return create_node(out, precision, domain, rank, lengths);
}

dft_status qel_dft_avx512_kor_free_allocated_buffers(dft_descriptor* descriptor) {
  if (!descriptor) return dft_inconsistent_configuration;
  if (descriptor->plan) descriptor->release_plan(descriptor);
  return dft_ok;
}
