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

  /// Of channel c from the first pixel; a plain layout's channels need no division.
  index offset(index c) const {
    return channel.block == 1 ? (channel.start + c) * channel.outer : channel.position(c);
  }
  template <class Mask>
  QEL_INLINE simd::vec<T> load(index c, index pixel, Mask lanes) const {
    return load_every(first + offset(c) + pixel * step, step, lanes);
  }
  template <class Mask>
  QEL_INLINE void store(index c, index pixel, simd::vec<T> v, Mask lanes) const {
    store_every(first + offset(c) + pixel * step, step, v, lanes);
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
    // Rows without pixels, or planes without rows, leave nothing to do, however many they are;
    // the planes of an empty tensor may not even be counted in an index.
    if (sizes[width] == 0 || sizes[height] == 0) return QEL_DNN_SUCCESS;
    const index rows = sizes[height], planes = sizes[channels] * sizes[images];
    parallel_for<T>(planes * rows, [&](index item) {
      const index y = item % rows, c = item / rows % sizes[channels],
                  n = item / rows / sizes[channels];
      const auto pixels = [&](index type, const arrangement& tensor) {
        const auto& axes = tensor.axes;
        const index offset = tensor.origin + y * axes[height].outer + n * axes[images].outer;
        return pixel_run<T>{data[type] + offset, axes[width].outer, axes[channels]};
      };
      for (index x = 0; x < sizes[width]; x += chunk) {
        const index count = min(chunk, sizes[width] - x);
        if (problem.way == direction::forward)
          forward(c, x, count, pixels(QEL_DNN_SRC, data_), pixels(QEL_DNN_DST, data_));
        else
          backward(c, x, count, pixels(QEL_DNN_SRC, data_), pixels(QEL_DNN_DIFF_DST, diff_),
                   pixels(QEL_DNN_DIFF_SRC, diff_));
      }
    });
    return QEL_DNN_SUCCESS;
  }

 private:
  using V = simd::vec<T>;
  /// The pixels that share a pass of the scalar powers, which no vector is live across.
  static constexpr index chunk = 4 * V::lanes;

  /// Calls `visit(first pixel, lanes)` for the vectors of `count` pixels from `x`.
  template <class Visit>
  QEL_INLINE static void for_each_vector(index x, index count, Visit visit) {
    for (index i = 0; i < count; i += V::lanes) visit(x + i, i, simd::up_to<T>(count - i));
  }

  range clipped(index first, index last) const {
    return {max<index>(first, 0), min(last + 1, sizes[channels])};
  }

  template <class Mask>
  QEL_INLINE V sum_of_squares(index c, const pixel_run<T>& src, index x, Mask lanes) const {
    const range window = clipped(c - below_, c + above_);
    V sum{};
    for (index j = window.begin; j < window.end; ++j) {
      const V value = src.load(j, x, lanes);
      sum = fma(value, value, sum);
    }
    return sum;
  }

  void powers(T* values, index count) const {
    const T beta = T(problem.beta);
    for (index i = 0; i < count; ++i) values[i] = std::pow(values[i], beta);
  }

  void forward(index c, index x, index count, const pixel_run<T>& src,
               const pixel_run<T>& dst) const {
    alignas(64) T divisors[chunk];
    for_each_vector(x, count, [&](index pixel, index i, auto lanes) QEL_LAMBDA {
      const V base = V(T(problem.k)) + V(weight_) * sum_of_squares(c, src, pixel, lanes);
      simd::store(divisors + i, base);
    });
    powers(divisors, count);
    for_each_vector(x, count, [&](index pixel, index i, auto lanes) QEL_LAMBDA {
      dst.store(c, pixel, src.load(c, pixel, lanes) / simd::load(divisors + i), lanes);
    });
  }

  void backward(index c, index x, index count, const pixel_run<T>& src,
                const pixel_run<T>& diff_dst, const pixel_run<T>& diff_src) const {
    alignas(64) T bases[chunk], divisors[chunk], sums[chunk] = {}, direct[chunk] = {};
    const range holders = clipped(c - above_, c + below_);
    for (index j = holders.begin; j < holders.end; ++j) {
      for_each_vector(x, count, [&](index pixel, index i, auto lanes) QEL_LAMBDA {
        const V base = fma(V(weight_), sum_of_squares(j, src, pixel, lanes), V(T(problem.k)));
        simd::store(bases + i, base);
        simd::store(divisors + i, base);
      });
      powers(divisors, count);
      for_each_vector(x, count, [&](index pixel, index i, auto lanes) QEL_LAMBDA {
        const V divisor = simd::load(divisors + i), gradient = diff_dst.load(j, pixel, lanes);
        const V sum = simd::load(sums + i);
        simd::store(sums + i, fma(src.load(j, pixel, lanes) / divisor,
                                  V(1) / simd::load(bases + i) * gradient, sum));
        if (j == c) simd::store(direct + i, gradient / divisor);
      });
    }
    for_each_vector(x, count, [&](index pixel, index i, auto lanes) QEL_LAMBDA {
      diff_src.store(c, pixel,
                     fnma(V(gradient_weight_) * simd::load(sums + i), src.load(c, pixel, lanes),
                          simd::load(direct + i)),
                     lanes);
    });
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
