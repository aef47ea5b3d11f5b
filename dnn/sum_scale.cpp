// Weighted sums and multiples of tensors that share one layout.
#include "dnn/arrangement.h"
#include "dnn/conversion/loop_nest.h"
#include "dnn/primitive.h"
#include "qel/dnn/layers.h"

namespace qel::dnn {
namespace {

// Both trees below have exactly this many leaves, and the arrays of sources, terms and
// coefficients have this length, so a change here needs new trees too.
constexpr std::uint64_t max_terms = 7;

/// The strided sum adds its rounded terms in a fixed tree, which differs between the precisions.
float sum_tree(const std::array<float, max_terms>& t) {
  // Terms past the count are zero. Four sources thus add up as (t2 + (t1 + t3)) + t0.
  return ((t[2] + (t[4] + t[6])) + (t[1] + (t[3] + t[5]))) + t[0];
}
double sum_tree(const std::array<double, max_terms>& t) {
  // Here four sources add up as ((t3 + t2) + t1) + t0, so the last bits can depend on the tree,
  // and regrouping either one changes results.
  return ((t[3] + (t[2] + t[6])) + (t[4] + (t[1] + t[5]))) + t[0];
}

template <class T>
class dnn_sum_primitive : public dnn_primitive {
 public:
  dnn_sum_primitive(const dnn_layout& layout, index count, const T* coefficients)
      : dnn_primitive(primitive_kind::sum), layout_(layout), count_(count) {
    // The coefficients are copied into the record, so the caller's array is not read after the
    // create. The count must be at most `max_terms` already, which `create_sum` checks.
    std::copy_n(coefficients, count, coefficients_.begin());
    use(QEL_DNN_DST, layout_);
    // The sources take consecutive resource numbers, and `run` reads them back by the same rule.
    for (index i = 0; i < count; ++i) use(QEL_DNN_MULTIPLE_SRC + i, layout_);
  }

  status run(resources<T> data) const {
    source_list sources{};
    for (index i = 0; i < count_; ++i) sources[i] = data[QEL_DNN_MULTIPLE_SRC + i];
    // The two ways round differently: the dense one fuses each product after the first into the
    // sum, the strided one rounds every product and then adds. The same numbers can therefore
    // differ in the last bits between a dense and a strided layout.
    if (layout_.is_dense())
      in_parallel<T>([&](worker self) { sum_dense(self, sources, data[QEL_DNN_DST]); });
    else
      sum_strided(sources, data[QEL_DNN_DST]);
    return QEL_DNN_SUCCESS;
  }

 private:
  using source_list = std::array<const T*, max_terms>;
  using V = simd::vec<T>;

  /// One rounded product, and then a fused chain over the other sources.
  void sum_dense(worker self, const source_list& sources, T* dst) const {
    // 16 KiB of each tensor: 4096 floats or 2048 doubles. A thread's share begins at a multiple of
    // this.
    constexpr index chunk = 16384 / sizeof(T);
    const range mine = self.share(layout_.sizes.volume(), chunk);
    sweep_aligned(dst + mine.begin, mine.size(), [&](index i, auto lanes) QEL_LAMBDA {
      const index at = mine.begin + i;
      V sum = V(coefficients_[0]) * simd::load(sources[0] + at, lanes);
      for (index s = 1; s < count_; ++s)
        sum = fma(V(coefficients_[s]), simd::load(sources[s] + at, lanes), sum);
      simd::store(dst + at, sum, lanes);
    });
  }

  void sum_strided(const source_list& sources, T* dst) const {
    const arrangement tensor = arrangement_of(layout_);
    parallel_for<T>(tensor.sizes.volume(), [&](index i) {
      const index at = tensor.offset(i);
      std::array<T, max_terms> terms{};
      for (index s = 0; s < count_; ++s) terms[s] = coefficients_[s] * sources[s][at];
      // A single source skips the tree, whose added zeros would turn a product of -0.0 into +0.0.
      dst[at] = count_ == 1 ? terms[0] : sum_tree(terms);
    });
  }

  dnn_layout layout_;
  index count_;
  std::array<T, max_terms> coefficients_{};
};

template <class T>
class dnn_scale_primitive : public dnn_primitive {
 public:
  dnn_scale_primitive(const dnn_layout& layout, T factor)
      : dnn_primitive(primitive_kind::scale), layout_(layout), factor_(factor) {
    use_pair(direction::forward, layout_, layout_);
  }

  status run(resources<T> data) const {
    const T* src = data[QEL_DNN_SRC];
    T* dst = data[QEL_DNN_DST];
    // In place, a factor of 1 would only write each element back over itself. With separate
    // buffers the walk must still run, since it is what copies the data.
    if (layout_.is_padded() && factor_ == 1 && src == dst) return QEL_DNN_SUCCESS;
    in_parallel<T>([&](worker self) {
      loop_nest nest;
      // Source and destination have the same stride in each dimension because they share the
      // layout. Each thread builds a nest of its own, and all dimensions are added before
      // `prepare` is given the worker.
      for (index d = 0; d < layout_.ndims(); ++d)
        nest.add({layout_.sizes[d], layout_.strides[d], layout_.strides[d]});
      nest.prepare(self);
      nest.map_rows(src, dst, [factor = factor_](simd::vec<T> x) QEL_LAMBDA {
        return simd::vec<T>(factor) * x;
      });
    });
    return QEL_DNN_SUCCESS;
  }

 private:
  dnn_layout layout_;
  T factor_;
};

template <class T>
status check_plain_or_blocked(dnn_primitive** out, const dnn_layout* layout) {
  if (const status failure = check_layout<T>(out, layout)) return failure;
  return layout->is_plain() || layout->is_channel_blocked() ? QEL_DNN_SUCCESS
                                                            : QEL_DNN_BAD_ARGUMENT;
}

template <class T>
status create_sum(dnn_primitive** out, std::uint64_t count, const dnn_layout* layout,
                  const T* coefficients) {
  if (!coefficients) return QEL_DNN_BAD_ARGUMENT;
  if (const status failure = check_plain_or_blocked<T>(out, layout)) return failure;
  // The count is tested while still unsigned and before the conversion to `index`, so a huge value
  // is refused rather than wrapped. The constructor reads that many coefficients, so this must
  // come before `create`.
  if (count == 0 || count > max_terms || layout->has_border()) return QEL_DNN_BAD_ARGUMENT;
  return create<dnn_sum_primitive<T>>(out, *layout, index(count), coefficients);
}

template <class T>
status create_scale(dnn_primitive** out, const dnn_layout* layout, T factor) {
  // Unlike the sum, a scale does not refuse a layout with a border.
  if (const status failure = check_plain_or_blocked<T>(out, layout)) return failure;
  return create<dnn_scale_primitive<T>>(out, *layout, factor);
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

#define QEL_SUM_SCALE(P, T)                                                                       \
  status qel_dnn_avx512_kor_SumCreate_##P(dnn_primitive** out, void*, uint64_t count,             \
                                          const dnn_layout* layout, const T* coefficients) {      \
    return create_sum(out, count, layout, coefficients);                                          \
  }                                                                                               \
  status qel_dnn_avx512_kor_ScaleCreate_##P(dnn_primitive** out, void*, const dnn_layout* layout, \
                                            T factor) {                                           \
    return create_scale(out, layout, factor);                                                     \
  }

QEL_SUM_SCALE(F32, float)
QEL_SUM_SCALE(F64, double)
