/*
 * Builds and runs the primitive that copies a tensor from one layout into another. Creation checks
 * the arguments and asks plan_conversion for a plan, which is kept beside both layouts. Each run
 * then follows that plan without deciding anything anew: it zeroes the whole destination first if
 * told to, then copies by one of four roads. A border is instead cleared by the workers
 * themselves, just before each copies its share of the coordinates.
 */
#include <cstring>

#include "dnn/conversion/copy.h"
#include "dnn/conversion/plan.h"
#include "dnn/primitive.h"

namespace qel::dnn {
namespace {

/// For a dense padded layout. The border of a plane is what lies before, between and after its
/// rows of data.
template <class T>
void clear_border(worker self, const dnn_layout& layout, T* data) {
  const index pixel = layout.sizes[0], row = layout.strides[2], plane = layout.strides[3];
  if (!layout.has_border() || plane == 0) return;
  const index pad_w = layout.padded.pad_w, pad_h = layout.padded.pad_h;
  // The quotient counts the planes of all outer dimensions together; the return above keeps a zero
  // plane from being the divisor.
  const range planes = self.share(layout.sizes.volume() / plane);
  for (index p = planes.begin; p < planes.end; ++p) {
    T* const first = data + p * plane;
    T* gap = first;
    // With 16 values a pixel, 6 by 4 pixels and a border of one, a row is 96 values: the fills
    // cover 0 to 112, 176 to 208 and, after the loop, 272 to 384.
    for (index y = pad_h; y < layout.sizes[2] - pad_h; ++y) {
      std::fill(gap, first + y * row + pad_w * pixel, T{});
      gap = first + (y + 1) * row - pad_w * pixel;
    }
    std::fill(gap, first + plane, T{});
  }
}

template <class T>
class dnn_conversion_primitive : public dnn_primitive {
 public:
  dnn_conversion_primitive(const dnn_layout& from, const dnn_layout& to,
                           const conversion_plan& plan)
      : dnn_primitive(primitive_kind::conversion), from_(from), to_(to), plan_(plan) {
    use_pair(direction::forward, from_, to_);
  }

  status run(resources<T> data) const {
    const T* src = data[QEL_DNN_SRC];
    T* dst = data[QEL_DNN_DST];
    if (plan_.clear == clearing::everything) clear_everything(dst);
    switch (plan_.way) {
      case road::whole_buffer: std::memmove(dst, src, from_.span() * sizeof(T)); break;
      case road::calling_thread: copy_by_coordinates({}, src, dst); break;
      case road::all_threads:
        in_parallel<T>([&](worker self) { copy_by_coordinates(self, src, dst); });
        break;
      case road::linear_index: copy_by_linear_index(src, dst); break;
    }
    return QEL_DNN_SUCCESS;
  }

 private:
  using clearing = conversion_plan::clearing;
  using road = conversion_plan::road;

  void clear_everything(T* dst) const {
    in_parallel<T>([&](worker self) {
      const range mine = self.share(to_.span(), channel_block<T>);
      std::fill(dst + mine.begin, dst + mine.end, T{});
    });
  }

  void copy_by_coordinates(worker self, const T* src, T* dst) const {
    // A worker's planes and its coordinates may be different parts of the tensor, yet none has to
    // wait, as border and data do not overlap.
    if (plan_.clear == clearing::border) clear_border(self, to_, dst);
    copy_tensor(self, plan_.from.sizes, plan_.from, src, plan_.to, dst);
  }

  /// A smaller source starts over, unless it is padded or empty.
  void copy_by_linear_index(const T* src, T* dst) const {
    const index available = plan_.from.sizes.volume(), wanted = plan_.to.sizes.volume();
    // From 6 elements to 10, an unpadded source gives 10 turns and a padded one 6, so the other 4
    // places keep their zeros from the clearing.
    const index count = from_.is_padded() || available == 0 ? min(available, wanted) : wanted;
    parallel_for<T>(count, [&](index i) { dst[plan_.to.offset(i)] = src[plan_.from.offset(i)]; });
  }

  dnn_layout from_, to_;
  conversion_plan plan_;
};

template <class T>
status create_conversion(dnn_primitive** out, const dnn_layout* from, const dnn_layout* to) {
  if (!out || !from || !to) return QEL_DNN_BAD_ARGUMENT;
  if (from->flag != 0 || to->flag != 0) return QEL_DNN_UNSUPPORTED;
  if (!is_of_precision<T>(*from) || !is_of_precision<T>(*to)) return QEL_DNN_BAD_ARGUMENT;
  const auto plan = plan_conversion(sizeof(T), *from, *to);
  // Without a plan nothing is created and *out stays unwritten.
  return plan ? create<dnn_conversion_primitive<T>>(out, *from, *to, *plan) : QEL_DNN_BAD_ARGUMENT;
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

#define QEL_CONVERSION(P, T)                                                                  \
  status qel_dnn_avx512_kor_ConversionCreate_##P(dnn_primitive** out, const dnn_layout* from, \
                                                 const dnn_layout* to) {                      \
    return create_conversion<T>(out, from, to);                                               \
  }

QEL_CONVERSION(F32, float)
QEL_CONVERSION(F64, double)
