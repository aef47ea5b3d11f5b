#include "dft/descriptor/dim_vector.h"

#include <algorithm>

#include "support/buffer.h"

namespace qel::dft {
dft_status dim_vector_resize(dft_dim_vector& v, std::int32_t count) {
  if (count > v.count) {
    heap_buffer<dft_dim> larger(count, 16);
    if (!larger) return dft_out_of_memory;
    qel_serv_free(std::exchange(v.items, larger.release()));
  }
  v.count = count;
  return dft_ok;
}

dft_status dim_vector_copy(dft_dim_vector& to, const dft_dim_vector& from, stride_mode mode) {
  if (const dft_status failure = dim_vector_resize(to, from.count)) return failure;
  const bool keeps_input = mode == stride_mode::unchanged || mode == stride_mode::both_input;
  const bool keeps_output = mode == stride_mode::unchanged || mode == stride_mode::both_output;
  std::ranges::transform(items(from), to.items, [=](dft_dim item) {
    return dft_dim{item.length, keeps_input ? item.in_stride : item.out_stride,
                   keeps_output ? item.out_stride : item.in_stride};
  });
  return dft_ok;
}

dft_status dim_vector_concat(dft_dim_vector& to, const dft_dim_vector& first,
                             const dft_dim_vector& second) {
  if (const dft_status failure = dim_vector_resize(to, first.count + second.count)) return failure;
  std::ranges::copy(items(first), to.items);
  std::ranges::copy(items(second), to.items + first.count);
  return dft_ok;
}

void dim_vector_free(dft_dim_vector& v) { qel_serv_free(std::exchange(v, {}).items); }

void dim_vector_sort(dft_dim_vector& v) {
  for (int i = 0; i < v.count; ++i)
    for (int j = i + 1; j < v.count; ++j)
      if (v.items[j].in_stride < v.items[i].in_stride) std::swap(v.items[i], v.items[j]);
}

}  // namespace qel::dft
