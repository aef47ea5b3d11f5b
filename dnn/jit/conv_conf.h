// Which convolutions get generated kernels, and how they are blocked.
//
// The data gradient is a forward convolution of diff_dst with the mirrored filter, and is described
// as one: here "src" and "ic" always mean the activation that is read, "dst" and "oc" the other.
#pragma once

#include <optional>

#include "dnn/conv/convolution.h"
#include "dnn/jit/kernel.h"

namespace qel::dnn::jit {

/// Of the 32 vector registers, four bring in the operands and the others hold sums.
inline constexpr index max_sums = 28;

/// The distances in the source that a kernel reads, in floats.
struct source_strides {
  index channel, column, row;
};

struct dnn_jit_conv_conf {
  window_axis x, y;
  index groups, batch;
  index ic_block, ic_blocks, oc_blocks;  ///< An input block has 16 channels, or all of 1 or 3.
  bool mirrored, with_bias, later_processor;

  index ow_block = 1;  ///< The pixels of a row that are summed side by side.
  index ic_blocks_per_item = 1, oc_blocks_per_item = 1;
  /// The filter gradient reads a copy of the source in which each row is 16 runs, one a channel.
  bool transpose_src = false;

  /// A 1x1 filter makes the convolution a matrix product over the flattened image.
  bool is_1x1 = false;
  index pixel_block = 1, reduce_blocks = 1;  ///< The pixels of a tile; the input blocks of a call.
  index spatial_chunk = 1;                   ///< Filter gradient: the pixels of an unrolled step.

  /// Such a source is planar.
  bool narrow_input() const { return ic_block < lanes; }

  // Sizes and offsets in floats.

  index src_plane() const { return x.in * y.in * ic_block; }
  index dst_plane() const { return x.out * y.out * lanes; }
  index filter_row() const { return x.kernel * ic_block * lanes; }
  index filter_block() const { return y.kernel * filter_row(); }
  index filter_per_ic_block() const { return (mirrored ? oc_blocks : 1) * filter_block(); }
  index filter_per_oc_block() const { return (mirrored ? 1 : ic_blocks) * filter_block(); }

  index src_offset(index image, index group, index block) const {
    return ((image * groups + group) * ic_blocks + block) * src_plane();
  }
  index dst_offset(index image, index group, index block) const {
    return ((image * groups + group) * oc_blocks + block) * dst_plane();
  }
  index filter_offset(index group, index oc_block, index in_block) const {
    return group * oc_blocks * ic_blocks * filter_block() + oc_block * filter_per_oc_block() +
           in_block * filter_per_ic_block();
  }

  source_strides src_strides() const {
    if (narrow_input()) return {x.in * y.in, 1, x.in};
    return transpose_src ? source_strides{x.in, 1, x.in * lanes}
                         : source_strides{1, lanes, x.in * lanes};
  }
};

/// Nothing if the kernels cannot serve the problem, or this processor cannot run them.
std::optional<dnn_jit_conv_conf> dnn_conv_jit_configure(const conv_problem& problem);

/// The same whatever the processor, for a program that generates the kernels only to read them.
std::optional<dnn_jit_conv_conf> conv_conf_of(const conv_problem& problem);

/// The base of the records, with the layouts that the kernels address.
struct jit_convolution : dnn_conv_primitive {
  dnn_jit_conv_conf conf;

  jit_convolution(const conv_problem& p, const dnn_jit_conv_conf& configured);
};

}  // namespace qel::dnn::jit
