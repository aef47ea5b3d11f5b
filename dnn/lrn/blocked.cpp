// LRN over five channels with beta = 0.75, on channel-blocked floats.
//
// The workspace has two parts, both with all channels of a pixel together: first d^-0.75, then 1/d.
// In the second a vector of zeros stands on either side of each pixel, so that a window can be read
// across its ends.
#include "dnn/lrn/lrn.h"
#include "dnn/threads.h"

namespace qel::dnn {
namespace {

using V = simd::vec<float>;
constexpr index block = V::lanes;

/// The vector that begins `Shift` lanes into `low` and goes on in `high`.
template <int Shift>
QEL_INLINE V across(V low, V high) {
  return shuffle(low, high, [](int i) { return i + Shift; });
}

QEL_INLINE V sum_of_squares(V previous, V own, V next) {
  const V lowest = across<block - 2>(previous, own);
  V sum = lowest * lowest;
  for (const V value :
       {across<block - 1>(previous, own), own, across<1>(own, next), across<2>(own, next)})
    sum = fma(value, value, sum);
  return sum;
}

class blocked_lrn : public dnn_lrn_primitive {
 public:
  explicit blocked_lrn(const lrn_problem& p)
      : dnn_lrn_primitive(sizeof(float), p), weight_(float(p.alpha) / float(p.local_size)) {}

  status run(resources<float> data) const {
    parallel_for<float>(sizes[images] * sizes[height], [&](index row) {
      if (problem.way == direction::forward)
        forward(row, data[QEL_DNN_SRC], data[QEL_DNN_DST], data[QEL_DNN_WORKSPACE]);
      else
        backward(row, data[QEL_DNN_SRC], data[QEL_DNN_DIFF_DST], data[QEL_DNN_DIFF_SRC],
                 data[QEL_DNN_WORKSPACE]);
    });
    return QEL_DNN_SUCCESS;
  }

 private:
  /// One block of channels of one pixel, and its offsets.
  struct place {
    index channel, in_tensor, in_powers, in_reciprocals;
  };

  /// Calls `visit(place)` over a row, which is counted through all images.
  template <class Visit>
  QEL_INLINE void for_each_block(index row, Visit visit) const {
    const index w = sizes[width], h = sizes[height], count = sizes[channels];
    const index first = (row / h * count * h + row % h * block) * w;
    const index reciprocals = w * h * count * sizes[images] + block;
    for (index c = 0; c < count; c += block)
      for (index x = 0, pixel = row * w; x < w; ++x, ++pixel)
        visit(place{c, first + c * h * w + x * block, pixel * count + c,
                    reciprocals + pixel * (count + block) + c});
  }

  void forward(index row, const float* src, float* dst, float* work) const {
    const index plane = sizes[width] * sizes[height] * block, last = sizes[channels] - block;
    const V weight(weight_), k(float(problem.k));
    if (row == 0) simd::store(work + sizes.volume(), V{});
    for_each_block(row, [&](place at) QEL_LAMBDA {
      const V own = simd::load(src + at.in_tensor);
      const V previous = at.channel == 0 ? V{} : simd::load(src + at.in_tensor - plane);
      const V next = at.channel == last ? V{} : simd::load(src + at.in_tensor + plane);
      const V reciprocal = V(1) / fma(sum_of_squares(previous, own, next), weight, k);
      const V power = sqrt(sqrt(reciprocal * (reciprocal * reciprocal)));
      simd::store(work + at.in_reciprocals, reciprocal);
      if (at.channel == last) simd::store(work + at.in_reciprocals + block, V{});
      simd::store(work + at.in_powers, power);
      simd::store(dst + at.in_tensor, power * own);
    });
  }

  /// The two parts are first overwritten with the direct term of each channel, and with what it
  /// contributes to the channels of its window.
  void backward(index row, const float* src, const float* diff_dst, float* diff_src,
                float* work) const {
    const V weight(weight_ * float(problem.beta) * -2);
    for_each_block(row, [&](place at) QEL_LAMBDA {
      const V direct = simd::load(diff_dst + at.in_tensor) * simd::load(work + at.in_powers);
      simd::store(work + at.in_powers, direct);
      simd::store(work + at.in_reciprocals, direct * simd::load(work + at.in_reciprocals) *
                                                simd::load(src + at.in_tensor) * weight);
    });
    for_each_block(row, [&](place at) QEL_LAMBDA {
      V sum = simd::load(work + at.in_reciprocals - 2);
      QEL_UNROLL for (int j = -1; j <= 2; ++j) sum += simd::load(work + at.in_reciprocals + j);
      simd::store(diff_src + at.in_tensor,
                  fma(sum, simd::load(src + at.in_tensor), simd::load(work + at.in_powers)));
    });
  }

  float weight_;
};

}  // namespace

status dnn_lrn_blocked_setup_f32(dnn_primitive** out, const lrn_problem& problem) {
  if (!problem.suits_blocked_kernels() || problem.data.sizes[3] < 2) return QEL_DNN_UNSUPPORTED;
  return create<blocked_lrn>(out, problem);
}

}  // namespace qel::dnn
