// Batch normalization on plain layouts. A thread takes whole channels, so that the results do not
// depend on the thread count.
#include <cmath>

#include "dnn/bnorm/bnorm.h"
#include "dnn/rows.h"
#include "dnn/threads.h"
#include "simd/emulated.h"
#include "support/dispatch.h"

namespace qel::dnn {
namespace {

/// The place of one vector, which is the same in all four tensors. `Contiguous` says that the
/// step is 1.
template <class T, class Mask, bool Contiguous>
struct place {
  index offset, step;
  Mask lanes;

  QEL_INLINE simd::vec<T> load(const T* tensor) const {
    if constexpr (Contiguous) return simd::load(tensor + offset, lanes);
    return load_every(tensor + offset, step, lanes);
  }
  QEL_INLINE void store(T* tensor, simd::vec<T> v) const {
    if constexpr (Contiguous) return simd::store(tensor + offset, v, lanes);
    store_every(tensor + offset, step, v, lanes);
  }
  /// Zero in the lanes that lie outside the tensor.
  QEL_INLINE simd::vec<T> inside(simd::vec<T> v) const { return select(lanes, v, simd::vec<T>{}); }
};

/// x / y: in single precision the estimate of 1 / y and one correction step, in double precision
/// a true division.
template <class V>
QEL_INLINE V quotient(V x, V y) {
  if constexpr (std::is_same_v<simd::slot_t<V>, double>) {
    return x / y;
  } else {
    const V r = simd::approx_recip(y), first = x * r;
    return fma(fnma(first, y, x), r, first);
  }
}

/// 1 / sqrt(v): in single precision the estimate, uncorrected, of a v below 1/2 scaled up by 2^50
/// so that it never counts as subnormal, and the root scaled back by 2^25; in double precision
/// the true value.
template <class T>
T inverse_root(T v) {
  if constexpr (std::is_same_v<T, double>) {
    return 1 / std::sqrt(v);
  } else {
    const bool small = v < 0.5f;
    const T root = simd::approx_rsqrt(small ? v * 0x1p50f : v);
    return small ? root * 0x1p25f : root;
  }
}

template <class T>
class plain_bnorm : public dnn_bnorm_primitive {
 public:
  explicit plain_bnorm(const bnorm_problem& checked)
      : dnn_bnorm_primitive(sizeof(T), checked),
        // Without channels the other sizes may multiply past an index.
        count_(T(sizes[channels] == 0 ? 1 : max<index>(sizes.volume() / sizes[channels], 1))) {}

  status run(resources<T> data) const {
    const dnn_bnorm_frame<T> frame = frame_of(data);
    if (problem.way == bnorm_pass::forward)
      parallel_for<T>(sizes[channels], [&](index c) { forward(frame, c); });
    else if (problem.way == bnorm_pass::backward_data)
      parallel_for<T>(sizes[channels], [&](index c) { backward(frame, c); });
    else
      hand_over_gradients(data);
    return QEL_DNN_SUCCESS;
  }

 private:
  using V = simd::vec<T>;

  /// Calls `visit(place)` over a channel. Rows that follow each other count as one. Four
  /// vectors a turn meet the four chains of a running sum in turn, which then stay in place.
  /// With `aligned_to`, a pass that sums nothing takes each contiguous row of that tensor from a
  /// 64-byte boundary on.
  template <class Visit>
  QEL_INLINE void for_each_vector(index c, Visit visit, const T* aligned_to = nullptr) const {
    const dimension_list& strides = problem.layout.strides;
    const index step = strides[width];
    const bool joined = strides[height] == sizes[width] * step;
    const index rows = joined ? 1 : sizes[height],
                length = sizes[width] * (joined ? sizes[height] : 1);
    if (rows == 0 || length == 0) return;  // however many images there are
    const auto walk = [&]<bool Contiguous>(constant<Contiguous>) QEL_LAMBDA {
      for (index n = 0; n < sizes[images]; ++n)
        for (index y = 0; y < rows; ++y) {
          const index row = y * strides[height] + c * strides[channels] + n * strides[images];
          const auto at = [&](index i, auto lanes) QEL_LAMBDA {
            visit(place<T, decltype(lanes), Contiguous>{row + i * step, step, lanes});
          };
          if (Contiguous && aligned_to)
            sweep_aligned<4>(aligned_to + row, length, at);
          else
            sweep<T, 4>(0, length, at);
        }
    };
    if (step == 1)
      walk(constant<true>{});
    else
      walk(constant<false>{});
  }

  /// Stores `value(place)` over a channel of `out`. Where the tensor is too large for the cache,
  /// whole vectors on 64-byte boundaries go past it.
  template <class Value>
  QEL_INLINE void write(index c, T* out, Value value) const {
    if (!streams_ || std::uintptr_t(out) % sizeof(T) != 0)
      return for_each_vector(c, [&](auto at) QEL_LAMBDA { at.store(out, value(at)); });
    for_each_vector(
        c,
        [&](auto at) QEL_LAMBDA {
          if constexpr (std::is_same_v<decltype(at.lanes), simd::whole>)
            if (at.step == 1) return simd::stream(out + at.offset, value(at));
          at.store(out, value(at));
        },
        out);
    simd::stream_fence();
  }

  template <class Term>
  T average(index c, Term term) const {
    running_sum<T> sum;
    for_each_vector(c, [&](auto at) QEL_LAMBDA { sum.add(at.inside(term(at))); });
    return quotient(sum.total(), count_);
  }

  T inverse_deviation(T variance) const { return inverse_root(variance + T(problem.epsilon)); }

  void forward(const dnn_bnorm_frame<T> f, index c) const {
    const bool given = problem.statistics_given;
    const T mean =
        given ? f.mean[c] : average(c, [&](auto at) QEL_LAMBDA { return at.load(f.src); });
    const auto centred = [&](auto at) QEL_LAMBDA { return at.load(f.src) - V(mean); };
    const auto square = [&](auto at) QEL_LAMBDA { return centred(at) * centred(at); };
    const T variance = given ? f.variance[c] : average(c, square);
    const T inverse = inverse_deviation(variance);

    // Adding -0 changes no product, not even a zero.
    const V factor(f.scale_shift ? f.scale_shift[c] * inverse : inverse);
    const V shift(f.scale_shift ? f.scale_shift[sizes[channels] + c] : T(-0.0));
    write(c, f.dst, [&](auto at) QEL_LAMBDA { return fma(centred(at), factor, shift); });

    if (given) return;
    f.mean[c] = mean;
    if (problem.has_workspace)
      f.inverse_deviation[c] = inverse;
    else
      f.variance[c] = variance;
  }

  void backward(const dnn_bnorm_frame<T> f, index c) const {
    const V mean(f.mean[c]);
    const T inverse =
        problem.has_workspace ? f.inverse_deviation[c] : inverse_deviation(f.variance[c]);
    running_sum<T> gradients, moments;
    for_each_vector(c, [&](auto at) QEL_LAMBDA {
      const V gradient = at.load(f.diff_dst);
      gradients.add(gradient);
      moments.add(at.inside(gradient * (at.load(f.src) - mean)));
    });
    const T diff_scale = inverse * moments.total(), diff_shift = gradients.total();

    const V factor(f.scale_shift ? f.scale_shift[c] * inverse : inverse);
    const V through_mean(quotient(diff_shift, count_)), slope(inverse * diff_scale), count(count_);
    write(c, f.diff_src, [&, given = problem.statistics_given](auto at) QEL_LAMBDA {
      V gradient = at.load(f.diff_dst);
      if (!given)
        gradient = gradient - through_mean - quotient(slope * (at.load(f.src) - mean), count);
      return gradient * factor;
    });

    if (!problem.uses_scale_shift) return;
    f.diff_scale_shift[c] = diff_scale;
    f.diff_scale_shift[sizes[channels] + c] = diff_shift;
  }

  T count_;  ///< The elements of a channel; an empty one gets statistics of zero.
  bool streams_ = problem.layout.span() * sizeof(T) >= std::uint64_t(streaming_bytes);
};

}  // namespace

template <class T>
status dnn_bnorm_plain_setup(dnn_primitive** out, const bnorm_problem& problem) {
  return problem.layout.is_plain() ? create<plain_bnorm<T>>(out, problem) : QEL_DNN_UNSUPPORTED;
}

template status dnn_bnorm_plain_setup<float>(dnn_primitive**, const bnorm_problem&);
template status dnn_bnorm_plain_setup<double>(dnn_primitive**, const bnorm_problem&);

}  // namespace qel::dnn
