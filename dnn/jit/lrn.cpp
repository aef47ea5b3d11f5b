// LRN of channel-blocked floats. An item is one block of channels of one image, or one row of that
// if the image is tall or has a border. Its two parts of the workspace follow each other.
#include "dnn/jit/lrn_kernel.h"
#include "dnn/threads.h"
#include "simd/processor.h"

namespace qel::dnn {
namespace jit {
namespace {

/// A kernel for each position that a block has.
struct lrn_kernels {
  // The middle one stays empty unless there are more than two blocks, the last one unless there is
  // more than one.
  dnn_jit_kernel<dnn_jit_lrn_args> middle_kernel, first_kernel, last_kernel;
};

// How the plane of one block is cut: 56x56 gives 56 items of 56 pixels, 14x14 without a border one
// item of 196.
struct lrn_items {
  index per_plane, pixels;

  explicit lrn_items(const dnn_layout& layout) {
    const extents sizes = arrangement_of(layout).sizes;
    // A border separates the rows in memory, so one item cannot run across them.
    const bool row_mode = sizes[height] > 28 || layout.has_border();
    per_plane = row_mode ? sizes[height] : 1;
    pixels = sizes[width] * (row_mode ? 1 : sizes[height]);
  }

  // In floats, the two workspace parts of all items in a plane. For 14x14 without a border that is
  // 2 * 196 * 16 = 6272.
  index workspace_block_stride() const { return 2 * per_plane * pixels * lanes; }
};

class generated_lrn : public dnn_lrn_primitive {
 public:
  generated_lrn(const lrn_problem& p, lrn_kernels kernels)
      : dnn_lrn_primitive(float_bytes, p), items_(p.data), kernels_(std::move(kernels)) {}

  /// The backward pass takes the blocks of a row in turn, since each also reads its neighbours.
  status run(resources<float> data) const {
    const index rows = items_.per_plane;
    parallel_for<float>(sizes[images] * blocks() * rows, [&](index item) {
      const index image = item / (rows * blocks());
      // With 4 blocks and 2 rows, item 5 is block 2, row 1 on the way forward, but block 1, row 1
      // on the way back.
      if (problem.way == direction::forward)
        run_item(data, image, item / rows % blocks(), item % rows);
      else
        run_item(data, image, item % blocks(), item / blocks() % rows);
    });
    return QEL_DNN_SUCCESS;
  }

 private:
  index blocks() const { return sizes[channels] / lanes; }

  void run_item(resources<float> data, index image, index block, index row) const {
    const dnn_layout& layout = problem.data;
    const index plane = image * blocks() + block, length = items_.pixels * lanes;
    // One stride steps over blocks and images alike, so each image must start right after the last
    // block of the one before.
    const index start = plane * layout.strides[3] +
                        (layout.padded.pad_h + row) * layout.strides[2] +
                        layout.padded.pad_w * lanes;
    const bool forward = problem.way == direction::forward;
    // Both parts of an item lie together, so the same row of the next block is
    // `workspace_block_stride` floats further on.
    float* const work = data[QEL_DNN_WORKSPACE] + (plane * items_.per_plane + row) * 2 * length;
    const dnn_jit_lrn_args item{.src = data[QEL_DNN_SRC] + start,
                                .diff_dst = forward ? nullptr : data[QEL_DNN_DIFF_DST] + start,
                                .output = data[forward ? QEL_DNN_DST : QEL_DNN_DIFF_SRC] + start,
                                .scale_beta = work,
                                .dst_by_scale = work + length};
    kernel_for(block)(item);
  }

  const dnn_jit_kernel<dnn_jit_lrn_args>& kernel_for(index block) const {
    // Tested first, so that a lone block gets this kernel, which is then generated without a next
    // neighbour.
    if (block == 0) return kernels_.first_kernel;
    return block == blocks() - 1 ? kernels_.last_kernel : kernels_.middle_kernel;
  }

  lrn_items items_;
  lrn_kernels kernels_;
};

}  // namespace
}  // namespace jit

status dnn_lrn_jit_setup_f32(dnn_primitive** out, const lrn_problem& p) {
  using namespace jit;
  const dnn_layout& layout = p.data;
  // Data and gradient must share a layout, because `run_item` applies one offset to both.
  if (!simd::has_avx512() || !p.has_usual_window() || !layout.is_channel_blocked() ||
      layout.sizes[0] != lanes || !layout.is_dense() || !is_modest(layout.sizes) ||
      layout != p.diff)
    return QEL_DNN_UNSUPPORTED;

  // The primitive derives its items from the same layout, so their length matches the `pixels`
  // given to the kernels.
  const lrn_items items(layout);
  const dnn_jit_lrn_conf conf{.way = p.way,
                              .alpha_over_n = float(p.alpha) / float(p.local_size),
                              .beta = float(p.beta),
                              .k = float(p.k),
                              .pixels = items.pixels,
                              .data_block_stride = layout.strides[3],
                              .workspace_block_stride = items.workspace_block_stride()};
  const index blocks = layout.sizes[3];
  lrn_kernels all;
  if ((blocks > 2 && !(all.middle_kernel = generate_lrn_kernel(conf, {true, true}))) ||
      !(all.first_kernel = generate_lrn_kernel(conf, {.previous = false, .next = blocks > 1})) ||
      (blocks > 1 &&
       !(all.last_kernel = generate_lrn_kernel(conf, {.previous = true, .next = false}))))
    return QEL_DNN_NO_MEMORY;
  return create<generated_lrn>(out, p, std::move(all));
}

}  // namespace qel::dnn
