// The method table.
#include <algorithm>

#include "dft/descriptor/descriptor.h"

namespace qel::dft {
namespace {

using D = dft_descriptor;

template <int64_t D::*Offset, int64_t dft_dim::*Stride>
dft_status get_strides(const D* d, int64_t* strides) {
  *strides = d->*Offset;
  for (const dft_dim& dim : items(d->dims)) *++strides = dim.*Stride;
  return dft_ok;
}

template <int64_t D::*Offset, int64_t dft_dim::*Stride>
dft_status set_strides(D* d, const int64_t* strides) {
  d->release_plan(d);
  d->*Offset = *strides;
  for (dft_dim& dim : items(d->dims)) dim.*Stride = *++strides;
  return dft_ok;
}

dft_status get_lengths(const D* d, int64_t* lengths) {
  std::ranges::transform(items(d->dims), lengths, &dft_dim::length);
  return dft_ok;
}

dft_status get_name(const D* d, char* name, uint64_t size) {
  std::copy_n(d->name, std::min<uint64_t>(size, dft_name_size), name);
  return dft_ok;
}

dft_status set_name(D* d, const char* name, uint64_t size, char fill) {
  for (uint64_t i = 0; i < dft_name_size; ++i) d->name[i] = i < size ? name[i] : fill;
  return dft_ok;
}

double D::*scale_field(int32_t selector) {
  if (selector == dft_forward_scale) return &D::forward_scale;
  return selector == dft_backward_scale ? &D::backward_scale : nullptr;
}

dft_status get_scale(const D* d, double* scale, int32_t selector) {
  const auto field = scale_field(selector);
  if (!field) return dft_inconsistent_configuration;
  *scale = d->*field;
  return dft_ok;
}

dft_status set_scale(D* d, double scale, int32_t selector) {
  const auto field = scale_field(selector);
  if (!field) return dft_inconsistent_configuration;
  if (d->*field != scale) d->release_plan(d);
  d->*field = scale;
  return dft_ok;
}

template <int64_t dft_dim::*Field>
dft_status get_batch(const D* d, int64_t* value) {
  *value = d->transforms.items[0].*Field;
  return dft_ok;
}

/// The batch of the next commit. A plan reads the batch that its own commit cached, and keeps to
/// it until the next commit.
template <int64_t dft_dim::*Field>
dft_status set_batch(D* d, int64_t value) {
  d->transforms.items[0].*Field = value;
  return dft_ok;
}

dft_status get_thread_count(const D* d, int64_t* threads) {
  if (!is_filled(d->env)) return dft_inconsistent_configuration;
  if (d->commit_status == dft_committed)
    *threads = std::min(d->thread_count, d->env->default_threads());
  else
    *threads = d->env->single_thread_query() ? 1 : d->thread_limit;
  return dft_ok;
}

dft_status set_thread_limit(D* d, int64_t threads) {
  if (threads < 0 || !is_filled(d->env)) return dft_inconsistent_configuration;
  d->thread_limit = d->env->single_thread_query() ? 1 : std::min<int64_t>(threads, INT32_MAX);
  return dft_ok;
}

}  // namespace

constinit const dft_descriptor_methods method_table = {
    .commit = descriptor_commit,
    .recommit = descriptor_recommit,
    .get_input_strides = get_strides<&D::input_offset, &dft_dim::in_stride>,
    .get_output_strides = get_strides<&D::output_offset, &dft_dim::out_stride>,
    .set_input_strides = set_strides<&D::input_offset, &dft_dim::in_stride>,
    .set_output_strides = set_strides<&D::output_offset, &dft_dim::out_stride>,
    .get_lengths = get_lengths,
    .get_name = get_name,
    .set_name = set_name,
    .get_scale = get_scale,
    .set_scale = set_scale,
    .copy = descriptor_copy,
    .get_input_distance = get_batch<&dft_dim::in_stride>,
    .get_output_distance = get_batch<&dft_dim::out_stride>,
    .get_transform_count = get_batch<&dft_dim::length>,
    .set_input_distance = set_batch<&dft_dim::in_stride>,
    .set_output_distance = set_batch<&dft_dim::out_stride>,
    .set_transform_count = set_batch<&dft_dim::length>,
    .get_thread_count = get_thread_count,
    .set_thread_limit = set_thread_limit,
};

}  // namespace qel::dft
