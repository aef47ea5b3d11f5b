// The rectifier. Its dense and strided walks agree except on NaNs and the signs of zeros.
#include "dnn/arrangement.h"
#include "dnn/primitive.h"
#include "dnn/threads.h"
#include "qel/dnn/layers.h"
#include "support/sweep.h"

namespace qel::dnn {
namespace {

/// out = slope in where src <= 0, else in. The forward pass has src for `in`.
template <class T>
void rectify(index n, T slope, const T* src, const T* in, T* out) {
  using V = simd::vec<T>;
  sweep_aligned<4>(out, n, [=](index i, auto lanes) QEL_LAMBDA {
    const V value = simd::load(in + i, lanes);
    // The sign test reads src while the value comes from `in`, which is how one loop serves both
    // passes: backward, the source decides and the gradient is scaled. A NaN in src compares
    // false, so `in` goes through unscaled.
    simd::store(out + i, select(simd::load(src + i, lanes) <= V{}, V(slope) * value, value), lanes);
  });
}

template <class T>
class dnn_relu_primitive : public dnn_primitive {
 public:
  dnn_relu_primitive(direction way, const dnn_layout& diff, const dnn_layout& data, T slope)
      : dnn_primitive(primitive_kind::relu), way_(way), data_(data), diff_(diff), slope_(slope) {
    // Forward, this fills the slots of SRC and DST, and the next line points SRC at `data_`
    // instead, an equal layout there. Backward, it fills the two gradients, and the next line adds
    // SRC, which the sign test needs.
    use_pair(way, diff_, diff_);
    use(QEL_DNN_SRC, data_);
  }

  status run(resources<T> data) const {
    const bool forward = way_ == direction::forward;
    const T* src = data[QEL_DNN_SRC];
    const T* in = forward ? src : data[QEL_DNN_DIFF_DST];
    T* out = data[forward ? QEL_DNN_DST : QEL_DNN_DIFF_SRC];
    // The dense walk uses one running index for all its tensors, so both layouts must be equal and
    // without gaps. Otherwise each element's place is computed from its layout.
    if (data_ == diff_ && data_.is_dense())
      walk_dense(src, in, out);
    else if (forward)
      forward_strided(src, out);
    else
      backward_strided(src, in, out);
    return QEL_DNN_SUCCESS;
  }

 private:
  void walk_dense(const T* src, const T* in, T* out) const {
    constexpr index block = 64;
    in_parallel<T>([&](worker self) {
      // Shares begin at multiples of 64 elements, 256 bytes of floats or 512 of doubles, so no two
      // threads split a block.
      const range mine = self.share(data_.sizes.volume(), block);
      rectify(mine.size(), slope_, src + mine.begin, in + mine.begin, out + mine.begin);
    });
  }

  void forward_strided(const T* src, T* dst) const {
    const arrangement tensor = arrangement_of(data_);
    parallel_for<T>(tensor.sizes.volume(), [&](index i) {
      const index at = tensor.offset(i);
      // One of the two parts is zero: with slope 0.1, src = -2 gives -2 * 0.1 + 0 = -0.2, and src
      // = 3 gives 0 * 0.1 + 3 = 3.
      dst[at] = fma(min(src[at], T{}), slope_, max(src[at], T{}));
    });
  }

  void backward_strided(const T* src, const T* diff_dst, T* diff_src) const {
    const arrangement values = arrangement_of(data_), gradients = arrangement_of(diff_);
    parallel_for<T>(gradients.sizes.volume(), [&](index i) {
      const T x = src[values.offset(i)];
      const index at = gradients.offset(i);
      // The comparisons become 0 or 1, so the factor is the slope for x <= 0 and 1 above. A NaN in
      // x fails both and gives the factor 0, where the dense walk would pass the gradient on.
      diff_src[at] = fma(T(x <= 0), slope_, T(x > 0)) * diff_dst[at];
    });
  }

  direction way_;
  dnn_layout data_, diff_;
  T slope_;
};

template <class T>
status create_relu(dnn_primitive** out, direction way, const dnn_layout* diff,
                   const dnn_layout* data, T slope) {
  if (const status failure = check_layouts<T>(out, diff, data)) return failure;
  // The strided backward walk counts over the gradients' elements and looks up the source with the
  // same number, so the two volumes must match.
  if (!(data->is_plain() || is_activation(*data)) || data->has_border() || !is_addressable(*diff) ||
      arrangement_of(*data).sizes.volume() != arrangement_of(*diff).sizes.volume())
    return QEL_DNN_BAD_ARGUMENT;
  return create<dnn_relu_primitive<T>>(out, way, *diff, *data, slope);
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

#define QEL_RELU(P, T)                                                                       \
  status qel_dnn_avx512_kor_ReLUCreateForward_##P(dnn_primitive** out, void*,                \
                                                  const dnn_layout* layout, T slope) {       \
    return create_relu(out, direction::forward, layout, layout, slope);                      \
  }                                                                                          \
  status qel_dnn_avx512_kor_ReLUCreateBackward_##P(                                          \
      dnn_primitive** out, void*, const dnn_layout* diff, const dnn_layout* data, T slope) { \
    return create_relu(out, direction::backward, diff, data, slope);                         \
  }

QEL_RELU(F32, float)
QEL_RELU(F64, double)
