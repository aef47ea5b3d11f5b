#include "dnn/jit/conv_conf.h"

#include "dnn/threads.h"
#include "simd/processor.h"

namespace qel::dnn::jit {
namespace {

constexpr index max_blocks_per_call = 16;
/// From this filter width on, the blocks of a row are short to keep their code so.
constexpr index wide_filter = 14, wide_filter_block = 10;

/// Whether every window meets the image, and nothing is cropped.
bool is_regular(const window_axis& along) {
  const range paddings{0, along.kernel};
  return paddings.contains(along.pad_begin) && paddings.contains(along.pad_end) &&
         along.stride <= INT32_MAX;
}

/// How far the windows of the first `outputs` reach past the end of the input.
index overhang(const window_axis& along, index outputs) {
  return along.input(outputs - 1, along.kernel) - along.in;
}

window_axis mirror(const window_axis& a) {
  return {a.out, a.in, a.kernel, 1, a.kernel - 1 - a.pad_begin, a.kernel - 1 - a.pad_end};
}

bool is_pointwise(const dnn_jit_conv_conf& c) {
  return c.groups == 1 && !c.narrow_input() && c.x.kernel == 1 && c.y.kernel == 1 &&
         c.x.stride == 1 && c.y.stride == 1;
}

index largest_divisor_in_registers(index width) {
  index divisor = max_sums;
  while (width % divisor != 0) --divisor;
  return divisor;
}

/// A tile of 14 to 28 pixels that divides the image, or else leaves the longest tail.
index tile_for(index pixels) {
  index best = min(pixels, max_sums), longest_tail = pixels % max_sums;
  for (index tile = max_sums; tile >= max_sums / 2; --tile) {
    if (pixels % tile == 0) return tile;
    if (pixels % tile > longest_tail) best = tile, longest_tail = pixels % tile;
  }
  return best;
}

/// Up to 16 blocks, such that the last chunk is not very short.
index chunk_of(index blocks) {
  constexpr index shortest = 4;
  const index full = min(blocks, max_blocks_per_call);
  if (blocks % full == 0) return full;
  for (index chunk = full; chunk >= full - shortest; --chunk)
    if (blocks % chunk >= shortest) return chunk;
  return full;
}

index halved_or_thirded(index blocks) {
  while (blocks > max_blocks_per_call && (blocks % 2 == 0 || blocks % 3 == 0))
    blocks /= blocks % 2 == 0 ? 2 : 3;
  return blocks;
}

/// A row that is padded at both ends has three copies of its block's code. If it can, the block
/// shrinks until they fit in the instruction cache.
index fitted_to_code_cache(const dnn_jit_conv_conf& c, index block) {
  constexpr double cache_bytes = 24576;
  const index whole_blocks = c.x.out / block;
  if (c.x.pad_begin == 0 || overhang(c.x, whole_blocks * block) <= 0 ||
      whole_blocks < (c.mirrored ? 3 : 2))
    return block;
  const double instruction_bytes = c.mirrored ? 9.2 : 9.0;
  const index per_pixel = 3 * (c.x.kernel * c.ic_block + 6);
  for (index shorter = block; shorter > max_sums / 2; --shorter)
    if (instruction_bytes * double(shorter) * double(per_pixel) < cache_bytes) return shorter;
  return block;
}

index row_block(const dnn_jit_conv_conf& c) {
  const index width = c.x.out;
  const bool wide = c.x.kernel >= wide_filter;
  if (c.mirrored) {
    const index block = fitted_to_code_cache(c, min(width, max_sums));
    return wide && width % block != 0 ? wide_filter_block : block;
  }
  if (wide) return wide_filter_block;
  const index divisor = largest_divisor_in_registers(width);
  const bool too_short = divisor == 1 || (width > 150 && divisor < max_sums / 2);
  return fitted_to_code_cache(c, too_short ? max_sums : divisor);
}

bool configure_activation(dnn_jit_conv_conf& c) {
  if ((c.is_1x1 = is_pointwise(c))) {
    c.pixel_block = largest_divisor_in_registers(c.x.out);
    if (!c.mirrored && (c.y.out <= 12 || c.pixel_block == 1))
      c.pixel_block = tile_for(c.x.out * c.y.out);
    c.reduce_blocks = chunk_of(c.ic_blocks);
    return true;
  }
  const index rows_in_registers = std::clamp<index>(max_sums / c.x.out, 1, c.oc_blocks);
  if (c.later_processor && !c.narrow_input() && c.oc_blocks % rows_in_registers == 0)
    c.oc_blocks_per_item = rows_in_registers;
  const index block = row_block(c), tail = c.x.out % block;
  c.ow_block = min(block, c.x.out);
  const index forward_pad_end = c.x.kernel - 1 - c.x.pad_end;
  return c.x.pad_begin <= block && overhang(c.x, c.x.out - tail) <= block &&
         (!c.mirrored || forward_pad_end - tail <= block);
}

/// The pixels of an unrolled step of the 1x1 filter gradient, or 0 if it has no such kernel.
index spatial_chunk_for(index width, index height) {
  if (width == height && (width == 56 || width == 28 || width == 14)) return 14;
  if (width == height && width == 7) return 7;
  return width * height <= 16 ? width * height : 0;
}

bool configure_filter_gradient(dnn_jit_conv_conf& c) {
  if (c.x.kernel > max_sums / 2) return false;
  if (const index chunk = spatial_chunk_for(c.x.in, c.y.in); is_pointwise(c) && chunk != 0) {
    c.is_1x1 = true;
    c.spatial_chunk = chunk;
    c.ic_blocks_per_item = halved_or_thirded(c.ic_blocks);
    c.oc_blocks_per_item = halved_or_thirded(c.oc_blocks);
    return true;
  }
  c.transpose_src = c.later_processor && threading<float>().can_share_work() &&
                    min(c.x.in, c.y.in) >= 14 && c.x.stride == 1 && !c.narrow_input();
  return max(c.y.pad_begin, overhang(c.y, c.y.out)) <= c.y.kernel / 2 && c.y.kernel <= c.y.in;
}

/// Outermost first: group, output block, input block, row, column, and a tile of channels in which
/// those that the pass writes are innermost. Narrow inputs have no blocks of their own.
dnn_layout blocked_filter_layout(const conv_problem& p) {
  const index block = p.inputs % lanes == 0 ? lanes : 1, taps = p.x.kernel * p.y.kernel;
  const index tile = lanes * min(p.inputs, lanes);
  const bool inputs_innermost = p.way == pass::backward_data;
  const axis inputs =
      p.inputs == 3 ? axis{lanes, 1, 1} : axis{tile * taps, block, inputs_innermost ? 1 : lanes};
  return blocked_layout(float_bytes, p.filter_sizes(),
                        {{tile, 1, 1},
                         {tile * p.x.kernel, 1, 1},
                         inputs,
                         {lanes * taps * p.inputs, lanes, inputs_innermost ? block : 1},
                         {taps * p.inputs * p.outputs, 1, 1}});
}

}  // namespace

std::optional<dnn_jit_conv_conf> dnn_conv_jit_configure(const conv_problem& p) {
  return simd::has_avx512() ? conv_conf_of(p) : std::nullopt;
}

std::optional<dnn_jit_conv_conf> conv_conf_of(const conv_problem& p) {
  if (!is_modest(p.dst_sizes()) || p.outputs % lanes != 0) return {};
  const bool narrow = p.inputs == 1 || p.inputs == 3;
  dnn_jit_conv_conf c{.x = p.x,
                      .y = p.y,
                      .groups = p.groups,
                      .batch = p.batch,
                      .ic_block = narrow ? p.inputs : lanes,
                      .ic_blocks = narrow ? 1 : p.inputs / lanes,
                      .oc_blocks = p.outputs / lanes,
                      .mirrored = p.way == pass::backward_data,
                      .with_bias = p.way == pass::forward_bias,
                      .later_processor = qel_serv_cpuisvog() != 0};
  if (p.way == pass::backward_bias) return c;

  if (!is_modest(p.src_sizes()) || !is_modest(p.filter_sizes()) || !is_regular(p.x) ||
      !is_regular(p.y) || (narrow ? p.groups > 1 : p.inputs % lanes != 0))
    return {};
  if (c.mirrored) {
    if (narrow || p.x.stride > 1 || p.y.stride > 1) return {};
    c.x = mirror(p.x), c.y = mirror(p.y);
    std::swap(c.ic_blocks, c.oc_blocks);
  }
  const bool accepted =
      p.way == pass::backward_filter ? configure_filter_gradient(c) : configure_activation(c);
  return accepted ? std::optional(c) : std::nullopt;
}

jit_convolution::jit_convolution(const conv_problem& p, const dnn_jit_conv_conf& configured)
    : dnn_conv_primitive(float_bytes, p), conf(configured) {
  const padded_tail no_border{.pad_w = 0, .pad_h = 0, .groups = p.groups};
  dst_layout = padded_layout(float_bytes, p.dst_sizes(), no_border);
  if (p.way == pass::backward_bias) return;
  if (!conf.narrow_input()) src_layout = padded_layout(float_bytes, p.src_sizes(), no_border);
  filter_layout = blocked_filter_layout(p);
}

}  // namespace qel::dnn::jit
