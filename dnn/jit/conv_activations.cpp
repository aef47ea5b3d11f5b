// The forward pass and the data gradient. Each element has one thread, which takes the blocks of
// input channels in order, so the result does not depend on the threads.
#include "dnn/jit/conv_kernels.h"
#include "dnn/threads.h"

namespace qel::dnn::jit {
namespace {

/// On the later processor, small images pass by the weights and not the weights by the images.
bool keeps_weights(const dnn_jit_conv_conf& c) {
  return c.later_processor && max(c.x.out, c.y.out) <= 14;
}

/// One execution of the row kernel. An item is an output row of `oc_blocks_per_item` blocks.
struct by_rows {
  const dnn_jit_conv_conf& conf;
  const dnn_jit_kernel<row_args>& kernel;
  operands<float> all;

  struct plane {
    index image, group, oc_block;
  };

  index items_per_image() const { return conf.oc_blocks / conf.oc_blocks_per_item; }

  plane plane_of(index number) const {
    const auto next = [&](index count) { return std::exchange(number, number / count) % count; };
    if (keeps_weights(conf))
      return {next(conf.batch), next(conf.groups), number * conf.oc_blocks_per_item};
    const index oc_block = next(items_per_image()) * conf.oc_blocks_per_item;
    return {next(conf.batch), number, oc_block};
  }

  /// A mirrored filter meets the rows of its window from the last to the first.
  row_args piece(plane at, index ic_block, index row) const {
    const window_axis& y = conf.y;
    const range inside = y.cells(row);
    const index src_row = conf.mirrored ? inside.end - 1 : inside.begin;
    const index filter_row =
        conf.mirrored ? y.input(row, y.kernel) - inside.end : inside.begin - y.input(row);
    return {
        .src = all.src + conf.src_offset(at.image, at.group, ic_block) +
               src_row * conf.src_strides().row,
        .dst =
            all.dst + conf.dst_offset(at.image, at.group, at.oc_block) + row * conf.x.out * lanes,
        .weights = all.filter + conf.filter_offset(at.group, at.oc_block, ic_block) +
                   filter_row * conf.filter_row(),
        .bias = all.bias ? all.bias + (at.group * conf.oc_blocks + at.oc_block) * lanes : nullptr,
        .kernel_rows = inside.size(),
        .block_index = ic_block};
  }

  /// Each call waits until the following piece is known, which it prefetches.
  void run_share(worker self) const {
    row_args pending{};
    const auto submit = [&](const row_args& next) {
      pending.src_next = next.src, pending.dst_next = next.dst, pending.weights_next = next.weights;
      if (pending.src) kernel(pending);
      pending = next;
    };
    const index rows = conf.y.out;
    const range mine = self.share(conf.groups * conf.batch * items_per_image() * rows);
    for_each_run(mine, rows, [&](index number, range run) {
      const plane at = plane_of(number);
      for (index ic_block = 0; ic_block < conf.ic_blocks; ++ic_block)
        for (index row = run.begin; row < run.end; ++row) submit(piece(at, ic_block, row));
    });
    submit(piece({}, 0, 0));
  }
};

/// One execution of a 1x1 filter. An item is a tile of pixels.
struct by_products {
  const dnn_jit_conv_conf& conf;
  const dnn_jit_kernel<product_args>& kernel;
  operands<float> all;

  /// The source of one call stays within this, unless that would leave a short remainder.
  static constexpr index source_budget_bytes = 409'600;

  /// With few and small images, cohorts of threads share out the output blocks.
  void run_share(worker self) const {
    const index wanted =
        conf.y.out < 8 ? min(ceil_div(self.count, conf.batch), conf.oc_blocks) : index{1};
    const index size = ceil_div(self.count, wanted);
    const worker cohort{self.id / size, ceil_div(self.count, size)};
    const worker member{self.id % size, min(size, self.count - cohort.id * size)};
    const range oc_blocks = cohort.share(conf.oc_blocks);
    const index chunks = ceil_div(conf.ic_blocks, conf.reduce_blocks);
    const index chunks_per_sweep = keeps_weights(conf) ? 1 : chunks;
    for (index first = 0; first < chunks; first += chunks_per_sweep)
      for_each_piece(member, [&](index image, range pixels) {
        for (index chunk = first; chunk < first + chunks_per_sweep; ++chunk)
          multiply(image, pixels, oc_blocks, chunk * conf.reduce_blocks);
      });
  }

  template <class Visit>
  void for_each_piece(worker member, Visit visit) const {
    const index tile = conf.pixel_block, pixels = conf.x.out * conf.y.out;
    const index tiles = ceil_div(pixels, tile);
    const index budget = source_budget_bytes / (tile * conf.reduce_blocks * line);
    for_each_run(member.share(conf.batch * tiles), tiles, [&](index image, range left) {
      while (!left.empty()) {
        const index end = left.size() < budget * 3 / 2 ? left.end : left.begin + budget;
        visit(image, range{std::exchange(left.begin, end) * tile, min(end * tile, pixels)});
      }
    });
  }

  void multiply(index image, range pixels, range oc_blocks, index ic_block) const {
    const index blocks_left = conf.ic_blocks - ic_block;
    kernel({.scalars = all.src + conf.src_offset(image, 0, ic_block) + pixels.begin * lanes,
            .vectors = all.filter + conf.filter_offset(0, oc_blocks.begin, ic_block),
            .result = all.dst + conf.dst_offset(image, 0, oc_blocks.begin) + pixels.begin * lanes,
            .bias = all.bias ? all.bias + oc_blocks.begin * lanes : nullptr,
            .load_count = oc_blocks.size(),
            .bcast_count = pixels.size(),
            .reduce_count = min(conf.reduce_blocks, blocks_left),
            .accumulate = ic_block,
            .is_final = blocks_left <= conf.reduce_blocks});
  }
};

template <class Execution>
class activation_pass : public jit_convolution {
  using kernel_type = std::remove_cvref_t<decltype(Execution::kernel)>;

 public:
  activation_pass(const conv_problem& p, const dnn_jit_conv_conf& c, kernel_type kernel)
      : jit_convolution(p, c), kernel_(std::move(kernel)) {}

  status run(resources<float> data) const {
    Execution execution{conf, kernel_, operands_of(data)};
    if (conf.mirrored) std::swap(execution.all.src, execution.all.dst);
    in_parallel<float>([&](worker self) { execution.run_share(self); });
    return QEL_DNN_SUCCESS;
  }

 private:
  kernel_type kernel_;
};

}  // namespace

status create_activation_pass(dnn_primitive** out, const conv_problem& p,
                              const dnn_jit_conv_conf& c) {
  if (!c.is_1x1) return create_with<activation_pass<by_rows>>(generate_row_kernel(c), out, p, c);
  return create_with<activation_pass<by_products>>(generate_activation_product(c), out, p, c);
}

}  // namespace qel::dnn::jit
