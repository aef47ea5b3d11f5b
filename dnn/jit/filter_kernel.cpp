// One image's part of one block of the filter gradient. For each output row and each filter row
// that meets the image, a few input channels of all the filter's columns are held in registers
// while the row of diff_dst passes by. Every weight is one chain over rows and columns.
#include "dnn/jit/conv_kernels.h"
#include "dnn/jit/generator.h"

namespace qel::dnn::jit {
namespace {

/// The input channels that are summed side by side.
index channels_per_step(const dnn_jit_conv_conf& c) {
  const index kw = c.x.kernel;
  if (!c.narrow_input()) return kw <= 3 ? 8 : kw <= 7 ? 4 : 2;
  const bool padded = c.x.pad_begin > 0 || c.y.pad_begin > 0;
  return kw * c.ic_block > max_sums || (kw >= 7 && padded) ? 1 : c.ic_block;
}

class filter_generator : public jit_generator {
 public:
  filter_generator(std::uint8_t* draft, const dnn_jit_conv_conf& conf)
      : jit_generator(draft),
        c(conf),
        ic_step(channels_per_step(conf)),
        strides(conf.src_strides()) {}

  /// The rows at the top and at the bottom each have their own range of filter rows, and those in
  /// between share a loop. They all call one subroutine.
  void emit() {
    Label output_row, done;
    mov(src, argument(&filter_args::src));
    mov(dst, argument(&filter_args::dst));
    mov(weights, argument(&filter_args::weights));
    for_each_block(c.y, 1, rows_left, [&](range row) {
      const range inside = c.y.cells(row.begin);
      const index skipped = inside.begin - c.y.input(row.begin);
      lea(src_row, at(src, c.y.input(0, skipped) * strides.row * float_bytes));
      lea(taps, at(weights, skipped * c.filter_row() * float_bytes));
      mov(kernel_rows, inside.size());
      call(output_row);
      advance({src}, c.y.stride * strides.row * float_bytes);
      advance({dst}, c.x.out * line);
    });
    jmp(done);
    L(output_row);
    count_down(kernel_rows, [&] { kernel_row(); });
    ret();
    L(done);
  }

 private:
  void kernel_row() {
    const index steps = c.ic_block / ic_step;
    if (c.x.kernel <= 3 && c.x.out <= 16)
      for (index step = 0; step < steps; ++step) channel_step();
    else
      repeat(steps_left, steps, [&] { channel_step(); });
    advance({src_row}, (strides.row - c.ic_block * strides.channel) * float_bytes);
    advance({taps}, (c.x.kernel - 1) * c.ic_block * line);
  }

  Zmm sum(index tap, index channel) const { return Zmm(tap * ic_step + channel); }

  template <class Visit>
  void for_each_sum(Visit visit) {
    for (index tap = 0; tap < c.x.kernel; ++tap)
      for (index i = 0; i < ic_step; ++i)
        visit(sum(tap, i), at(taps, (tap * c.ic_block + i) * line));
  }

  void channel_step() {
    for_each_sum([&](Zmm sum, const Address& home) { vmovups(sum, home); });
    mov(src_block, src_row);
    mov(dst_block, dst);
    for_each_block(c.x, max_sums, blocks_left, [&](range block) {
      add_columns(block);
      advance({src_block}, block.size() * c.x.stride * strides.column * float_bytes);
      advance({dst_block}, block.size() * line);
    });
    for_each_sum([&](Zmm sum, const Address& home) { vmovups(home, sum); });
    advance({src_row}, ic_step * strides.channel * float_bytes);
    advance({taps}, ic_step * line);
  }

  /// Where the columns of a channel are consecutive floats, the later processor takes four at once.
  void add_columns(range block) {
    const index depth = c.later_processor && c.x.stride == 1 && strides.column == 1 ? quad : 1;
    for_each_operand(dst_block, 0, block.size(), depth, [&](index column, index columns) {
      for (index tap = 0; tap < c.x.kernel; ++tap) {
        const range inside = c.x.outputs_inside({tap, tap + 1});
        const index first = max(column, inside.begin - block.begin);
        const index count = min(column + columns, inside.end - block.begin) - first;
        for (index i = 0; i < ic_step && count > 0; ++i)
          multiply_add(
              sum(tap, i), first, count, src_block,
              (c.x.input(first, tap) * strides.column + i * strides.channel) * float_bytes);
      }
    });
  }

  const dnn_jit_conv_conf& c;
  const index ic_step;
  const source_strides strides;
  const Reg64 src = r11, dst = r12, weights = r13, rows_left = r15;
  const Reg64 src_row = r14, taps = rdx, kernel_rows = r8, steps_left = rdi;
  const Reg64 src_block = rax, dst_block = rsi, blocks_left = r10;
};

}  // namespace

dnn_jit_kernel<filter_args> generate_filter_kernel(const dnn_jit_conv_conf& conf) {
  return {generate<filter_generator>(filter_kernel_name, conf)};
}

}  // namespace qel::dnn::jit
