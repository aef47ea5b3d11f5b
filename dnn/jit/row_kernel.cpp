// One output row of the forward pass or of the data gradient. A block of pixels is summed in
// registers, from zero, by kernel row, column and channel; then the stored value or the bias is
// added. Products that would read the padding are never emitted.
#include "dnn/jit/conv_kernels.h"
#include "dnn/jit/generator.h"

namespace qel::dnn::jit {
namespace {

class row_generator : public jit_generator {
 public:
  row_generator(std::uint8_t* draft, const dnn_jit_conv_conf& conf)
      : jit_generator(draft),
        c(conf),
        column_bytes(conf.src_strides().column * float_bytes),
        channel_bytes(conf.src_strides().channel * float_bytes) {}

  void emit() {
    const index src_shift = c.ow_block * c.x.stride * column_bytes, dst_shift = c.ow_block * line;
    mov(src, argument(&row_args::src));
    mov(dst, argument(&row_args::dst));
    if (c.mirrored || c.ow_block == c.x.out) {
      mov(src_next, argument(&row_args::src_next));
      mov(dst_next, argument(&row_args::dst_next));
    } else {
      lea(src_next, at(src, src_shift));
      lea(dst_next, at(dst, dst_shift));
    }
    for_each_block(c.x, c.ow_block, blocks_left, [&](range block) {
      sum_block(block);
      store_block(block.size());
      advance({src, src_next}, src_shift);
      advance({dst, dst_next}, dst_shift);
    });
  }

 private:
  /// Calls `visit(sum, its offset in the destination, its output block)`.
  template <class Visit>
  void for_each_sum(index width, Visit visit) {
    for (index b = 0; b < c.oc_blocks_per_item; ++b)
      for (index j = 0; j < width; ++j)
        visit(Zmm(b * width + j), b * c.dst_plane() * float_bytes + j * line, b);
  }

  void sum_block(range block) {
    for_each_sum(block.size(), [&](Zmm sum, index offset, index) {
      clear(sum);
      prefetcht1(at(dst_next, offset));
    });
    mov(src_row, src);
    mov(src_row_next, src_next);
    mov(weights, argument(&row_args::weights));
    mov(weights_next, argument(&row_args::weights_next));
    mov(rows_left, argument(&row_args::kernel_rows));
    align(16);
    count_down(rows_left, [&] {
      c.later_processor && !c.narrow_input() ? quad_kernel_row(block) : kernel_row(block);
      advance({weights, weights_next}, c.filter_row() * float_bytes);
      advance({src_row, src_row_next}, c.mirrored ? -row_bytes() : row_bytes());
    });
  }

  void store_block(index width) {
    cmp(argument(&row_args::block_index), 0);
    if_zero(
        [&] {
          if (!c.with_bias) return;
          mov(bias, argument(&row_args::bias));
          for_each_sum(width, [&](Zmm sum, index, index b) { vaddps(sum, at(bias, b * line)); });
          prefetcht1(at(bias, c.oc_blocks_per_item * line));
        },
        [&] { for_each_sum(width, [&](Zmm sum, index to, index) { vaddps(sum, at(dst, to)); }); });
    for_each_sum(width, [&](Zmm sum, index offset, index) {
      vmovups(at(dst, offset), sum);
      prefetcht0(at(dst_next, offset));
    });
  }

  // A step is one input channel of one filter column, in the order in which the weights lie.

  index steps() const { return c.x.kernel * c.ic_block; }
  index row_bytes() const { return c.src_strides().row * float_bytes; }

  index tap_of(index step) const {
    return c.mirrored ? c.x.kernel - 1 - step / c.ic_block : step / c.ic_block;
  }

  /// The pixels, counted within the block, for which a step reads the image.
  range pixels_of(range block, index step) const {
    const range inside = c.x.outputs_inside({tap_of(step), tap_of(step) + 1});
    return {max(inside.begin, block.begin) - block.begin, min(inside.end, block.end) - block.begin};
  }

  index src_offset(index pixel, index step) const {
    return c.x.input(pixel, tap_of(step)) * column_bytes + step % c.ic_block * channel_bytes;
  }

  /// The prefetches are spread evenly over the products. The first of a step fetches a line of the
  /// next call's weights, and the others the source that comes next.
  void kernel_row(range block) {
    const index width = block.size();
    const index columns =
        max<index>(c.x.kernel - c.x.stride, 0) + width * min(c.x.kernel, c.x.stride);
    const index src_lines = c.narrow_input() ? c.ic_block * ceil_div(columns, lanes) : columns;
    const index spacing = max<index>(width * steps() / (steps() + src_lines), 1);
    const index phase = width * steps() % spacing / 2;
    index weights_fetched = 0, src_fetched = 0;
    for_each_operand(weights, 0, steps(), 1, [&](index step, index) {
      const range pixels = pixels_of(block, step);
      for (index j = pixels.begin; j < pixels.end; ++j) {
        multiply_add(Zmm(j), step, 1, src_row, src_offset(j, step));
        if ((step * width + j) % spacing != phase) continue;
        if (weights_fetched <= step) {
          const Address next = at(weights_next, weights_fetched++ * line);
          c.mirrored ? prefetcht1(next) : prefetcht2(next);
        } else if (src_fetched < src_lines) {
          prefetcht0(at(src_row_next, src_line(src_fetched++)));
        }
      }
    });
  }

  /// The offset of the n-th line that a block reads in a row.
  index src_line(index n) const {
    const index start = c.x.input(0) * column_bytes, kw = c.x.kernel;
    if (c.narrow_input()) return start + n % c.ic_block * channel_bytes + n / c.ic_block * line;
    return start + (n % kw + n / kw * max(kw, c.x.stride)) * line;
  }

  /// Four channels at a time. Odd pixels prefetch the next call's weights; in the forward pass even
  /// ones prefetch the next block's source, and then the next row's.
  void quad_kernel_row(range block) {
    for (index step = 0; step < steps(); step += quad)
      for (index b = 0; b < c.oc_blocks_per_item; ++b) {
        const index first = b * c.filter_per_oc_block() * float_bytes + step * line;
        const range pixels = pixels_of(block, step);
        for_each_operand(weights, first, quad, quad, [&](index, index) {
          for (index j = pixels.begin, fetched = 0; j < pixels.end; ++j) {
            const index offset = src_offset(j, step);
            multiply_add(Zmm(b * block.size() + j), step, quad, src_row, offset);
            if (j % 2 == 1 && fetched < quad) {
              const Address next = at(weights_next, first + fetched++ * line);
              c.mirrored ? prefetcht1(next) : prefetcht0(next);
            } else if (j % 2 == 0 && b == 0 && !c.mirrored) {
              if (step == 0) prefetcht1(at(src_row_next, offset));
              if (step == lanes) prefetcht0(at(src_row, row_bytes() + offset));
            }
          }
        });
      }
  }

  const dnn_jit_conv_conf& c;
  const index column_bytes, channel_bytes;
  const Reg64 src = r8, dst = r10, src_next = r11, dst_next = r13, blocks_left = rbx;
  const Reg64 src_row = r14, src_row_next = rsi, weights = r15, weights_next = rdx, rows_left = rax;
  const Reg64 bias = r9;
};

}  // namespace

dnn_jit_kernel<row_args> generate_row_kernel(const dnn_jit_conv_conf& conf) {
  return {generate<row_generator>(activation_kernel_name(conf), conf)};
}

}  // namespace qel::dnn::jit
