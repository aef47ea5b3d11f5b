// The checks of the pooling creates, and the output sizes.
#include "dnn/pooling/pooling.h"

#include <limits>

namespace qel::dnn {
namespace {

/// Only this many spatial dimensions get an output size of their own.
constexpr index shrinking_dimensions = 2;

/// Sets the output size, and tells whether the windows fit. A derived border takes the fewest
/// windows that cover the input with its begin padding at both ends.
/// Windows and strides come from the caller, so the sums are taken wide enough for any of them,
/// and windows whose places do not fit an index are refused.
bool fit_windows(window_axis& along, std::int32_t border) {
  using wide = __int128;
  if (along.kernel < 0) return false;
  const wide slack = border == QEL_DNN_BORDER_EXPLICIT ? wide{along.pad_end}
                                                       : wide{along.pad_begin} + along.stride - 1;
  const wide last_origin = wide{along.pad_begin} + along.in + slack - along.kernel;
  if (last_origin < 0) return false;
  const wide out = last_origin / along.stride + 1;
  const wide last_start = (out - 1) * along.stride - along.pad_begin;
  const wide last_end = last_start + along.kernel;
  if (out > std::numeric_limits<index>::max() || last_end > std::numeric_limits<index>::max())
    return false;
  along.out = index(out);
  along.pad_end = border == QEL_DNN_BORDER_EXPLICIT ? index(slack) : index(last_end) - along.in;
  return last_end > 0 && last_start < along.in;
}

template <class T>
status create_pooling(dnn_primitive** out, direction way, std::int32_t algorithm,
                      const dnn_layout* src, const std::uint64_t* window,
                      const std::uint64_t* strides, const std::int32_t* offsets,
                      std::int32_t border) {
  if (!out || !src || !window || !strides || !offsets || !is_of_precision<T>(*src))
    return QEL_DNN_BAD_ARGUMENT;
  if (src->is_padded() ? src->ndims() != 5 : src->ndims() < 3) return QEL_DNN_BAD_ARGUMENT;
  if (algorithm < QEL_DNN_POOLING_MAX || algorithm > QEL_DNN_POOLING_MEAN_WINDOW)
    return QEL_DNN_BAD_ARGUMENT;
  if (border & ~QEL_DNN_BORDER_EXPLICIT) return QEL_DNN_UNSUPPORTED;
  if (!src->is_plain() && !src->is_padded()) return QEL_DNN_BAD_ARGUMENT;

  const index first = src->is_padded() ? 1 : 0, spatial = src->ndims() - 2 - first;
  pooling_problem problem{way, algorithm, *src, *src, max(spatial, shrinking_dimensions), {}};
  for (index d = 0; d < spatial; ++d) {
    const index size = src->sizes[first + d];
    const index end_offset = border == QEL_DNN_BORDER_EXPLICIT ? offsets[spatial + d] : 0;
    window_axis& along = problem.axes[d];
    along = {size, size, index(window[d]), index(strides[d]), -index{offsets[d]}, -end_offset};
    if (along.stride < 1 || (d < shrinking_dimensions && !fit_windows(along, border)))
      return QEL_DNN_BAD_ARGUMENT;
    // The places of the windows are found at run time, so that they must fit an index. Nothing
    // else bounds them in a further spatial dimension, which keeps its size with a window for each
    // input.
    along.cut_stride();
    if (!along.is_computable()) return QEL_DNN_BAD_ARGUMENT;
    problem.dst.sizes[first + d] = along.out;
  }
  if (!problem.divisors_fit()) return QEL_DNN_BAD_ARGUMENT;
  problem.dst.strides = dense_strides(problem.dst.sizes);
  if (!problem.dst.fits_an_index()) return QEL_DNN_BAD_ARGUMENT;  // padding can make it larger

  if (src->is_plain()) return create_plain_pooling<T>(out, problem);
  return is_single<T> ? create_blocked_pooling(out, problem) : QEL_DNN_UNSUPPORTED;
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

#define QEL_POOLING(Name, way, T)                                                                \
  status qel_dnn_avx512_kor_PoolingCreate##Name(                                                 \
      dnn_primitive** out, void*, int32_t algorithm, const dnn_layout* layout,                   \
      const uint64_t* window, const uint64_t* strides, const int32_t* offsets, int32_t border) { \
    return create_pooling<T>(out, way, algorithm, layout, window, strides, offsets, border);     \
  }

QEL_POOLING(Forward_F32, direction::forward, float)
QEL_POOLING(Forward_F64, direction::forward, double)
QEL_POOLING(Backward_F32, direction::backward, float)
QEL_POOLING(Backward_F64, direction::backward, double)
