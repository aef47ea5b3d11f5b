// The kernel of batch normalization. One call is one thread's whole part of a pass: some images of
// a chunk of channel blocks. The threads that share a chunk meet at barriers inside the kernel.
#pragma once

#include "dnn/bnorm/bnorm.h"
#include "dnn/jit/kernel.h"

namespace qel::dnn::jit {

/// It starts as zeros. Those who wait watch another cache line than those who arrive write.
struct dnn_jit_bnorm_barrier {
  alignas(line) std::uint64_t arrivals;
  alignas(line) std::uint64_t sense;
};

struct dnn_jit_bnorm_args {
  index member, members;  ///< The thread within its group.
  index chunk_bytes;      ///< Of the chunk in a per-channel array.
  index images;
  index skip_bytes;  ///< From the end of the chunk in one image to its start in the next.
  float count, epsilon, one = 1;

  // Per-channel arrays, from the chunk's first channel. The shifts follow the scales by C.
  const float* scale;
  float *diff_scale, *mean;
  float* spread;  ///< The variance; in a workspace, the inverse deviation.

  // Activations, from the chunk's start in the first image. The output is dst or diff_src.
  const float *src, *diff_dst;
  float* output;

  /// The thread's slots, each as long as the chunk. Those of the next member follow them directly.
  float *partial, *second_partial;
  dnn_jit_bnorm_barrier* barrier;
};

dnn_jit_kernel<dnn_jit_bnorm_args> generate_bnorm_kernel(const bnorm_problem& problem);

}  // namespace qel::dnn::jit
