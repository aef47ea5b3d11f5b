// The method table.
#include <algorithm>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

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

/// Whether argument I of a call is a pointer that is null and needed. A byte buffer comes with its
/// size, and a buffer of no bytes is never read or written.
template <std::size_t I, class... A>
bool lacks(const std::tuple<A...>& args) {
  using T = std::tuple_element_t<I, std::tuple<A...>>;
  if constexpr (!std::is_pointer_v<T>) {
    return false;
  } else {
    if (std::get<I>(args)) return false;
    if constexpr (I + 1 < sizeof...(A)) {
      if constexpr (std::is_same_v<std::tuple_element_t<I + 1, std::tuple<A...>>, uint64_t>)
        return std::get<I + 1>(args) > 0;
    }
    return true;
  }
}

/// `Method`, except that a call lacking the descriptor or an array or address that it needs
/// answers 3 and changes nothing. The core and its callers reach every method through the table,
/// and so through this one check.
template <auto Method>
struct checked;
template <class... A, dft_status (*Method)(A...)>
struct checked<Method> {
  static dft_status call(A... args) {
    const std::tuple all(args...);
    const bool lacking = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (lacks<I>(all) || ...);
    }
    (std::index_sequence_for<A...>{});
    return lacking ? dft_inconsistent_configuration : Method(args...);
  }
};
template <auto Method>
constexpr auto check = &checked<Method>::call;

}  // namespace

constinit const dft_descriptor_methods method_table = {
    .commit = check<&descriptor_commit>,
    .recommit = check<&descriptor_recommit>,
    .get_input_strides = check<&get_strides<&D::input_offset, &dft_dim::in_stride>>,
    .get_output_strides = check<&get_strides<&D::output_offset, &dft_dim::out_stride>>,
    .set_input_strides = check<&set_strides<&D::input_offset, &dft_dim::in_stride>>,
    .set_output_strides = check<&set_strides<&D::output_offset, &dft_dim::out_stride>>,
    .get_lengths = check<&get_lengths>,
    .get_name = check<&get_name>,
    .set_name = check<&set_name>,
    .get_scale = check<&get_scale>,
    .set_scale = check<&set_scale>,
    .copy = check<&descriptor_copy>,
    .get_input_distance = check<&get_batch<&dft_dim::in_stride>>,
    .get_output_distance = check<&get_batch<&dft_dim::out_stride>>,
    .get_transform_count = check<&get_batch<&dft_dim::length>>,
    .set_input_distance = check<&set_batch<&dft_dim::in_stride>>,
    .set_output_distance = check<&set_batch<&dft_dim::out_stride>>,
    .set_transform_count = check<&set_batch<&dft_dim::length>>,
    .get_thread_count = check<&get_thread_count>,
    .set_thread_limit = check<&set_thread_limit>,
};

}  // namespace qel::dft
