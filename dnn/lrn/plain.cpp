// LRN on any activation and with any parameters, a vector of neighbouring pixels at a time. The
// backward pass computes again whatever it needs of the forward one.
#include "dnn/lrn/lrn.h"
#include "dnn/rows.h"
#include "dnn/threads.h"

namespace qel::dnn {
namespace {

/// A few neighbouring pixels of a tensor, in all channels.
template <class T>
struct pixel_run {
  T* first;
  index step;
  const axis& channel;
  simd::mask<T> lanes;

  simd::vec<T> operator[](index c) const {
    return load_every(first + channel.position(c), step, lanes);
  }
  void store(index c, simd::vec<T> v) const {
    store_every(first + channel.position(c), step, v, lanes);
  }
};

template <class T>
class plain_lrn : public dnn_lrn_primitive {
 public:
  explicit plain_lrn(const lrn_problem& p)
      : dnn_lrn_primitive(sizeof(T), p),
        data_(arrangement_of(p.data)),
        diff_(arrangement_of(p.diff)),
        below_(index(min<std::uint64_t>((p.local_size - 1) / 2, sizes[channels]))),
        above_(index(min<std::uint64_t>(p.local_size / 2, sizes[channels]))),
        weight_(T(p.alpha) / T(p.local_size)),
        gradient_weight_(2 * T(p.alpha) * T(p.beta) / T(p.local_size)) {}

  status run(resources<T> data) const {
    const index rows = sizes[height], planes = sizes[channels] * sizes[images];
    // Rows without pixels leave nothing to do, however many they are.
    if (sizes[width] == 0) return QEL_DNN_SUCCESS;
    parallel_for<T>(planes * rows, [&](index item) {
      const index y = item % rows, c = item / rows % sizes[channels],
                  n = item / rows / sizes[channels];
      for (index x = 0; x < sizes[width]; x += V::lanes) {
        const auto pixels = [&](index type, const arrangement& tensor) {
          const auto& axes = tensor.axes;
          const index offset = tensor.origin + x * axes[width].outer + y * axes[height].outer +
                               n * axes[images].outer;
          return pixel_run<T>{data[type] + offset, axes[width].outer, axes[channels],
                              simd::up_to<T>(sizes[width] - x)};
        };
        if (problem.way == direction::forward)
          forward(c, pixels(QEL_DNN_SRC, data_), pixels(QEL_DNN_DST, data_));
        else
          backward(c, pixels(QEL_DNN_SRC, data_), pixels(QEL_DNN_DIFF_DST, diff_),
                   pixels(QEL_DNN_DIFF_SRC, diff_));
      }
    });
    return QEL_DNN_SUCCESS;
  }

 private:
  using V = simd::vec<T>;

  range clipped(index first, index last) const {
    return {max<index>(first, 0), min(last + 1, sizes[channels])};
  }

  V sum_of_squares(index c, const pixel_run<T>& src) const {
    const range window = clipped(c - below_, c + above_);
    V sum{};
    for (index j = window.begin; j < window.end; ++j) {
      const V value = src[j];
      sum = fma(value, value, sum);
    }
    return sum;
  }

  V power(V base, simd::mask<T> lanes) const {
    T values[V::lanes];
    simd::store(values, base);
    for (index i = 0; i < lane_count<T>(lanes); ++i)
      values[i] = std::pow(values[i], T(problem.beta));
    return simd::load(values);
  }

  void forward(index c, const pixel_run<T>& src, const pixel_run<T>& dst) const {
    const V base = V(T(problem.k)) + V(weight_) * sum_of_squares(c, src);
    dst.store(c, src[c] / power(base, src.lanes));
  }

  void backward(index c, const pixel_run<T>& src, const pixel_run<T>& diff_dst,
                const pixel_run<T>& diff_src) const {
    const range holders = clipped(c - above_, c + below_);
    V sum{}, direct{};
    for (index j = holders.begin; j < holders.end; ++j) {
      const V base = fma(V(weight_), sum_of_squares(j, src), V(T(problem.k)));
      const V divisor = power(base, src.lanes), gradient = diff_dst[j];
      sum = fma(src[j] / divisor, V(1) / base * gradient, sum);
      if (j == c) direct = gradient / divisor;
    }
    diff_src.store(c, fnma(V(gradient_weight_) * sum, src[c], direct));
  }

  arrangement data_, diff_;
  index below_, above_;  ///< How far a window reaches from its channel.
  T weight_, gradient_weight_;
};

}  // namespace

template <class T>
status dnn_lrn_plain_setup(dnn_primitive** out, const lrn_problem& problem) {
  return create<plain_lrn<T>>(out, problem);
}

template status dnn_lrn_plain_setup<float>(dnn_primitive**, const lrn_problem&);
template status dnn_lrn_plain_setup<double>(dnn_primitive**, const lrn_problem&);

}  // namespace qel::dnn
