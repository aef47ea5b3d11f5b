// The gradients of the filter and of the bias, which are sums over the whole batch. Groups of
// threads share out the items (blocks of the result), and the members of a group the images. Their
// partial sums are added in the order of the threads, so the last bits depend on the thread count.
#include "dnn/conv/partial_sums.h"
#include "dnn/jit/conv_kernels.h"
#include "dnn/threads.h"

namespace qel::dnn::jit {
namespace {

/// The floats that all partial sums may take, unless each thread has a single item.
constexpr index partial_budget = 5'760'000;

struct partition {
  index items, item_size;
  index parts;  ///< What the members of a group share out.
  index threads = threading<float>().thread_count();
  index thread_groups = 0, threads_per_group = 0;
  partial_sums partials{};

  /// Chooses the groups with the least work for a thread, counting the sum of the partials. False
  /// if their memory was refused.
  [[nodiscard]] bool plan(index budget) {
    const index most_shared_items = max<index>(budget / (threads * item_size), 1);
    const bool can_share = threading<float>().can_share_work();
    index least_cost = items * parts;
    // Shares of one quotient items / each make the same groups: visit one share of each.
    for (index each = max<index>(items / threads, 1); each <= items;
         each = items / (items / each) + 1) {
      const index groups = min(items / each, threads), longest = ceil_div(items, groups);
      const index members = can_share ? min(threads / groups, parts) : 1;
      const index cost = longest * (ceil_div(parts, members) + members - 1);
      const bool better = cost < least_cost && (members == 1 || longest <= most_shared_items);
      if (better || thread_groups == 0) thread_groups = groups, threads_per_group = members;
      if (better) least_cost = cost;
    }
    return !is_shared() || partials.allocate(threads, ceil_div(items, thread_groups) * item_size);
  }

  bool is_shared() const { return threads_per_group > 1; }
};

/// One thread's place in a partition.
struct assignment {
  index thread;
  range team, items, parts;

  worker member() const { return {thread - team.begin, team.size()}; }
};

class gradient_pass : public jit_convolution {
 public:
  gradient_pass(const conv_problem& p, const dnn_jit_conv_conf& c, partition work)
      : jit_convolution(p, c), work_(std::move(work)) {}

 protected:
  /// Calls `body(assignment)` for each planned thread that has items, on the threads that run.
  template <class Body>
  status in_groups(Body body) const {
    if (threading<float>().thread_count() != work_.threads) return QEL_DNN_UNSUPPORTED;
    for_each_planned_thread<float>(work_.threads, [&](index thread) {
      const index size = work_.threads_per_group;
      const worker group{thread / size, work_.thread_groups}, member{thread % size, size};
      if (group.id < group.count)
        body(assignment{thread,
                        {group.id * size, (group.id + 1) * size},
                        group.share(work_.items),
                        member.share(work_.parts)});
    });
    work_.partials.clear_flags();
    return QEL_DNN_SUCCESS;
  }

  /// For items that follow each other in the result: calls `add(image, item, its sums)`. The first
  /// thread of a group collects its partials.
  template <class Add>
  void sum_images(const assignment& mine, float* result, Add add) const {
    const index size = work_.item_size;
    float* const place = result + mine.items.begin * size;
    float* const own = work_.is_shared() ? work_.partials.slot(mine.thread) : place;
    for (index image = mine.parts.begin; image < mine.parts.end; ++image)
      for (index k = 0; k < mine.items.size(); ++k) {
        if (image == mine.parts.begin) std::fill_n(own + k * size, size, 0.0f);
        add(image, mine.items.begin + k, own + k * size);
      }
    if (!work_.is_shared()) return;
    work_.partials.publish(mine.thread);
    if (mine.thread != mine.team.begin) return;
    work_.partials.wait_for(mine.team);
    work_.partials.sum(mine.team, {0, mine.items.size() * size}, place);
  }

  partition work_;
};

struct bias_gradient : gradient_pass {
  using gradient_pass::gradient_pass;

  status run(resources<float> data) const {
    const operands<float> all = operands_of(data);
    return in_groups([&](const assignment& mine) {
      sum_images(mine, all.bias, [&](index image, index block, float* sums) {
        const float* plane = all.dst + conf.dst_offset(image, 0, block);
        simd::vec<float> sum = simd::load(sums);
        for (index i = 0, end = conf.dst_plane(); i < end; i += lanes) sum += simd::load(plane + i);
        simd::store(sums, sum);
      });
    });
  }
};

/// From `width` pixels of 16 channels to 16 runs of `width` values.
void transpose_row(index width, const float* from, float* to) {
  for (index x = 0; x < width; x += lanes) {
    simd::square<float> tile{};
    QEL_UNROLL for (index i = 0; i < lanes; ++i) {
      if (x + i < width) tile[i] = simd::load(from + (x + i) * lanes);
    }
    simd::transpose(tile);
    QEL_UNROLL for (index channel = 0; channel < lanes; ++channel)
        simd::store(to + channel * width + x, tile[channel], simd::up_to<float>(width - x));
  }
}

/// An item is one pair of an output and an input block, and a part is an image.
class filter_gradient : public gradient_pass {
 public:
  filter_gradient(const conv_problem& p, const dnn_jit_conv_conf& c, partition work,
                  heap_buffer<float> src_copy, dnn_jit_kernel<filter_args> kernel)
      : gradient_pass(p, c, std::move(work)),
        src_copy_(std::move(src_copy)),
        kernel_(std::move(kernel)) {}

  status run(resources<float> data) const {
    const operands<float> all = operands_of(data);
    const float* src = conf.transpose_src ? src_copy_.data() : all.src;
    const auto add_image = [&](index image, index item, float* sums) {
      const index oc_block = item / conf.ic_blocks, group = oc_block / conf.oc_blocks;
      kernel_({.src = src + conf.src_offset(image, group, item % conf.ic_blocks),
               .dst = all.dst + conf.dst_offset(image, 0, oc_block),
               .weights = sums});
    };
    if (threading<float>().thread_count() != work_.threads) return QEL_DNN_UNSUPPORTED;
    if (conf.transpose_src) in_parallel<float>([&](worker self) { transpose(self, all.src); });
    return in_groups([&](const assignment& mine) { sum_images(mine, all.filter, add_image); });
  }

 private:
  void transpose(worker self, const float* src) const {
    const index length = conf.x.in * lanes;
    const range rows = self.share(conf.batch * conf.groups * conf.ic_blocks * conf.y.in);
    for (index row = rows.begin; row < rows.end; ++row)
      transpose_row(conf.x.in, src + row * length, src_copy_.data() + row * length);
  }

  heap_buffer<float> src_copy_;
  dnn_jit_kernel<filter_args> kernel_;
};

/// Cuts a range into pieces of 16, of which the last may have up to 19.
template <class Visit>
void for_each_piece(range left, Visit visit) {
  constexpr index usual = 16, longest = 19;
  while (!left.empty()) {
    const index end = left.size() > longest ? left.begin + usual : left.end;
    visit(range{std::exchange(left.begin, end), end});
  }
}

/// The distance between the output blocks of the sums that a thread of a 1x1 gradient writes.
index weights_block_stride(const dnn_jit_conv_conf& c, const partition& work) {
  return (work.is_shared() ? c.ic_blocks_per_item : c.ic_blocks) * c.filter_block();
}

/// An item is a rectangle of output and input blocks, and a part is a chunk of pixels. A group of
/// several threads has a single item.
class pointwise_gradient : public gradient_pass {
 public:
  pointwise_gradient(const conv_problem& p, const dnn_jit_conv_conf& c, partition work,
                     dnn_jit_kernel<product_args> kernel)
      : gradient_pass(p, c, std::move(work)), kernel_(std::move(kernel)) {}

  /// A group of several sums its item into the members' partials, and then, in a second step,
  /// each member a slice of them.
  status run(resources<float> data) const {
    const operands<float> all = operands_of(data);
    const index across = conf.ic_blocks / conf.ic_blocks_per_item;
    const auto first_of = [&](index item) {
      return corner{item / across * conf.oc_blocks_per_item,
                    item % across * conf.ic_blocks_per_item};
    };
    const auto place_of = [&](index item) {
      const corner first = first_of(item);
      return all.filter + conf.filter_offset(0, first.oc_block, first.ic_block);
    };
    const status answer = in_groups([&](const assignment& mine) {
      for (index item = mine.items.begin; item < mine.items.end; ++item)
        sum_item(all, mine.parts, first_of(item),
                 work_.is_shared() ? work_.partials.slot(mine.thread) : place_of(item));
    });
    if (answer != QEL_DNN_SUCCESS || !work_.is_shared()) return answer;
    return in_groups([&](const assignment& mine) {
      for (index item = mine.items.begin; item < mine.items.end; ++item)
        collect(mine, place_of(item));
    });
  }

 private:
  struct corner {
    index oc_block, ic_block;
  };

  void sum_item(const operands<float>& all, range parts, corner first, float* sums) const {
    const index per_image = conf.x.in * conf.y.in / conf.spatial_chunk;
    const index stride = weights_block_stride(conf, work_);
    const auto multiply = [&](index image, range outputs, range inputs, range chunks) {
      const index pixel = chunks.begin * conf.spatial_chunk * lanes, before = image * per_image;
      kernel_(
          {.scalars = all.src + conf.src_offset(image, 0, first.ic_block + inputs.begin) + pixel,
           .vectors = all.dst + conf.dst_offset(image, 0, first.oc_block + outputs.begin) + pixel,
           .result = sums + outputs.begin * stride + inputs.begin * conf.filter_block(),
           .bias = nullptr,
           .load_count = outputs.size(),
           .bcast_count = inputs.size() * lanes,
           .reduce_count = chunks.size(),
           .accumulate = before + chunks.begin - parts.begin,
           .is_final = !work_.is_shared() && before + chunks.end == parts.end});
    };
    for_each_run(parts, per_image, [&](index image, range run) {
      for_each_piece({0, conf.oc_blocks_per_item}, [&](range outputs) {
        for_each_piece({0, conf.ic_blocks_per_item}, [&](range inputs) {
          for_each_piece(run, [&](range chunks) { multiply(image, outputs, inputs, chunks); });
        });
      });
    });
  }

  /// Every member sums a slice of the partials.
  void collect(const assignment& mine, float* place) const {
    const index row = weights_block_stride(conf, work_);
    for_each_run(mine.member().share(work_.item_size, lanes), row, [&](index block, range run) {
      work_.partials.sum(mine.team, {block * row + run.begin, block * row + run.end},
                         place + block * conf.filter_per_oc_block() + run.begin);
    });
  }

  dnn_jit_kernel<product_args> kernel_;
};

status create_pointwise_gradient(dnn_primitive** out, const conv_problem& p,
                                 const dnn_jit_conv_conf& c) {
  const index pairs = c.oc_blocks_per_item * c.ic_blocks_per_item;
  partition work{.items = c.oc_blocks * c.ic_blocks / pairs,
                 .item_size = pairs * c.filter_block(),
                 .parts = c.batch * c.x.in * c.y.in / c.spatial_chunk};
  if (!work.plan(0)) return QEL_DNN_NO_MEMORY;
  return create_with<pointwise_gradient>(generate_filter_product(c, weights_block_stride(c, work)),
                                         out, p, c, std::move(work));
}

}  // namespace

status create_filter_pass(dnn_primitive** out, const conv_problem& p, dnn_jit_conv_conf c) {
  if (c.is_1x1) return create_pointwise_gradient(out, p, c);
  heap_buffer<float> src_copy;
  if (c.transpose_src) src_copy = heap_buffer<float>(p.src_sizes().volume());
  c.transpose_src = bool(src_copy);
  partition work{.items = c.groups * c.oc_blocks * c.ic_blocks,
                 .item_size = c.filter_block(),
                 .parts = c.batch};
  if (!work.plan(partial_budget)) return QEL_DNN_NO_MEMORY;
  return create_with<filter_gradient>(generate_filter_kernel(c), out, p, c, std::move(work),
                                      std::move(src_copy));
}

status create_bias_pass(dnn_primitive** out, const conv_problem& p, const dnn_jit_conv_conf& c) {
  partition work{.items = c.groups * c.oc_blocks, .item_size = lanes, .parts = c.batch};
  if (!work.plan(partial_budget)) return QEL_DNN_NO_MEMORY;
  return create<bias_gradient>(out, p, c, std::move(work));
}

}  // namespace qel::dnn::jit
