// Convolution as matrix products. An item is one group of one image: its column matrix
// (pixels x taps) times the group's filter (taps x outputs) is its destination (pixels x outputs).
#include "dnn/conv/columns.h"
#include "dnn/threads.h"

namespace qel::dnn {
namespace {

/// The product, or -1 if it overflows.
index checked_product(std::initializer_list<index> factors) {
  index product = 1;
  for (const index factor : factors)
    if (factor < 0 || __builtin_mul_overflow(product, factor, &product)) return -1;
  return product;
}

/// Whether the source is its own column matrix.
bool is_pointwise(const conv_problem& p) {
  const auto is_identity = [](const window_axis& along) {
    return along.kernel == 1 && along.stride == 1 && along.pad_begin == 0 && along.in == along.out;
  };
  return is_identity(p.x) && is_identity(p.y);
}

/// Each thread has a slice of both; one that is not needed stays empty.
template <class T>
struct scratch_space {
  index threads;
  heap_buffer<T> columns, partial_filters;
};

template <class T>
class gemm_convolution : public dnn_conv_primitive {
 public:
  gemm_convolution(const conv_problem& p, scratch_space<T> scratch)
      : dnn_conv_primitive(sizeof(T), p),
        pixels_(p.x.out * p.y.out),
        taps_(p.x.kernel * p.y.kernel * p.inputs),
        weights_(taps_ * p.outputs),
        scratch_(std::move(scratch)) {}

  status run(resources<T> data) const {
    if (threading<T>().thread_count() != scratch_.threads) return QEL_DNN_UNSUPPORTED;
    const operands<T> all = operands_of(data);
    if (problem.way != pass::backward_filter)
      in_parallel<T>([&](worker self) { run_items(self, all); });
    else if (problem.batch == 0)
      std::fill_n(all.filter, problem.groups * weights_, T{});
    else if (threading<T>().can_share_work())
      backward_filter(all);
    else
      backward_filter_share({}, all);
    return QEL_DNN_SUCCESS;
  }

 private:
  operands<T> item_of(const operands<T>& all, index item) const {
    const index group = item % problem.groups;
    return {all.src + item * problem.inputs * problem.x.in * problem.y.in,
            all.dst + item * problem.outputs * pixels_, all.filter + group * weights_,
            all.bias ? all.bias + group * problem.outputs : nullptr};
  }

  T* columns_of(worker self, T* src) const {
    return scratch_.columns ? scratch_.columns.data() + self.id * taps_ * pixels_ : src;
  }

  const T* lower(worker self, T* src) const {
    if (scratch_.columns) build_columns(problem, src, columns_of(self, src));
    return columns_of(self, src);
  }

  void run_items(worker self, const operands<T>& all) const {
    const range mine = self.share(problem.batch * problem.groups);
    for (index item = mine.begin; item < mine.end; ++item) {
      if (problem.way == pass::backward_data)
        backward_data(self, item_of(all, item));
      else
        forward(self, item_of(all, item));
    }
  }

  void forward(worker self, const operands<T>& item) const {
    dense_product<T>("NN", pixels_, problem.outputs, taps_, lower(self, item.src), item.filter, 0,
                     item.dst);
    if (!item.bias) return;
    for (index o = 0; o < problem.outputs; ++o) {
      T* plane = item.dst + o * pixels_;
      const simd::vec<T> bias(item.bias[o]);
      sweep_aligned(plane, pixels_, [=](index i, auto lanes) QEL_LAMBDA {
        simd::store(plane + i, simd::load(plane + i, lanes) + bias, lanes);
      });
    }
  }

  void backward_data(worker self, const operands<T>& item) const {
    T* columns = columns_of(self, item.src);
    dense_product<T>("NT", pixels_, taps_, problem.outputs, item.dst, item.filter, 0, columns);
    if (scratch_.columns) fold_columns(problem, columns, item.src);
  }

  /// Teams share out the groups, and the members of a team the images. A team of several has a
  /// single group, for which each member sums its own partial filter; then, in a second step, each
  /// member a slice of the team's partials. The split is for the threads of the create, whatever
  /// number of them run.
  void backward_filter(const operands<T>& all) const {
    const index threads = scratch_.threads;
    for_each_planned_thread<T>(threads, [&](index t) { backward_filter_share({t, threads}, all); });
    if (team_of({0, threads}).member.count > 1)
      for_each_planned_thread<T>(threads, [&](index t) { sum_partials({t, threads}, all); });
  }

  struct team_place {
    worker team, member;
    range groups;
  };

  team_place team_of(worker self) const {
    const index teams = min(problem.groups, self.count);
    const index members = min(self.count / teams, problem.batch);
    const worker team{self.id / members, teams}, member{self.id % members, members};
    return {team, member, team.id < teams ? team.share(problem.groups) : range{}};
  }

  void backward_filter_share(worker self, const operands<T>& all) const {
    const team_place place = team_of(self);
    const range batch = place.member.share(problem.batch);
    for (index group = place.groups.begin; group < place.groups.end; ++group)
      for (index n = batch.begin; n < batch.end; ++n) {
        const operands<T> item = item_of(all, n * problem.groups + group);
        dense_product<T>("TN", taps_, problem.outputs, pixels_, lower(self, item.src), item.dst,
                         n == batch.begin ? 0 : 1,
                         place.member.count == 1 ? item.filter : partial_of(self.id));
      }
  }

  T* partial_of(index thread) const { return scratch_.partial_filters.data() + thread * weights_; }

  /// Each member sums a slice of the filter over the whole team, in the order of the threads.
  void sum_partials(worker self, const operands<T>& all) const {
    const team_place place = team_of(self);
    if (place.groups.empty()) return;
    const worker member = place.member;
    const index leader = self.id - member.id;
    T* const filter = all.filter + place.groups.begin * weights_;
    const range slice = member.share(weights_);
    std::copy_n(partial_of(leader) + slice.begin, slice.size(), filter + slice.begin);
    for (index other = 1; other < member.count; ++other)
      add_row(slice.size(), partial_of(leader + other) + slice.begin, filter + slice.begin);
  }

  index pixels_, taps_, weights_;
  scratch_space<T> scratch_;
};

}  // namespace

template <class T>
status dnn_conv_gemm_create(dnn_primitive** out, const conv_problem& p) {
  if (p.way == pass::backward_bias) return QEL_DNN_UNSUPPORTED;
  scratch_space<T> scratch{threading<T>().thread_count(), {}, {}};
  const index all_taps = checked_product({scratch.threads, p.x.kernel, p.y.kernel, p.inputs});
  if (!is_pointwise(p)) {
    const index size = checked_product({all_taps, p.x.out, p.y.out});
    if (!(scratch.columns = heap_buffer<T>(size))) return QEL_DNN_NO_MEMORY;
    std::fill_n(scratch.columns.data(), size, T{});
  }
  if (p.way == pass::backward_filter && p.batch > 1 && scratch.threads > 1) {
    scratch.partial_filters = heap_buffer<T>(checked_product({all_taps, p.outputs}));
    if (!scratch.partial_filters) return QEL_DNN_NO_MEMORY;
  }
  return create<gemm_convolution<T>>(out, p, std::move(scratch));
}

template status dnn_conv_gemm_create<float>(dnn_primitive**, const conv_problem&);
template status dnn_conv_gemm_create<double>(dnn_primitive**, const conv_problem&);

}  // namespace qel::dnn
