// The block sizes of a call, and the memory of its packed panels.
#pragma once

#include "blas/gemm/descriptors.h"

namespace qel::blas {

struct block_sizes {
  index mc, nc, kc;
};

template <class T>
inline constexpr block_sizes block_limits = by_type<T>(block_sizes{9884, 224, 336},
                                                       block_sizes{4992, 112, 336},
                                                       block_sizes{4992, 112, 336},
                                                       block_sizes{2496, 56, 336});

/// The sizes for an m x n x k product within `limits`. The depth decides the bits of the result.
/// Above `single_depth` it is halved, and from twice that it is `limits.kc`.
block_sizes choose_block_sizes(index m, index n, index k, const gemm_kernel_map& map,
                               block_sizes limits, index single_depth);

/// Fills everything but `header`, for the given sizes.
template <class T>
void describe_buffers(block_sizes sizes, const gemm_kernel_map& map, gemm_buffers& buffers);

/// The same with the sizes for the product of a and b.
template <class T>
void initialize_buffers(const gemm_matrix_desc& a, const gemm_matrix_desc& b,
                        const gemm_kernel_map& map, gemm_buffers& buffers);

template <class T>
std::int32_t get_bufs(gemm_buffers* buffers);
void free_bufs(gemm_buffers* buffers);

/// The words of a caller buffer's header that its `get_bufs` and `place_bufs` write.
enum header_word {
  header_panel_offset,
  header_mc,
  header_nc,
  header_kc,
  header_holds_b = 10,
  header_unset = 11,
  header_format = 20
};

/// A copy of a record that holds its memory for the length of a scope. What a foreign `get_bufs`
/// provides is left to its owner.
class scoped_buffers : public gemm_buffers {
 public:
  explicit scoped_buffers(const gemm_buffers& record);
  ~scoped_buffers();
  scoped_buffers(const scoped_buffers&) = delete;
  scoped_buffers& operator=(const scoped_buffers&) = delete;
};

}  // namespace qel::blas
