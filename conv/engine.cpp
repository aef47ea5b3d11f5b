// One dimension by the transform engine, which convolves real sequences at unit stride.
#include "conv/passes.h"
#include "conv/roads.h"
#include "prim/prim.h"

namespace qel::conv {
namespace {

// The engine takes no strides, only origins and lengths, so all three boxes must be contiguous.
// The lengths are narrowed to 32 bits, which check_dimension has bounded for one dimension.
template <class R>
bool convolve(const box<const R>& x, const box<const R>& y, const box<R>& full) {
  return prim::conv(x.origin, int32_t(x.shape[0]), y.origin, int32_t(y.shape[0]), full.origin) ==
         prim::status::ok;
}

/// Data in the engine's precision stays where it is, if its layout allows.
template <class R>
conv_status_code real_in_place(const problem<R>& task) {
  box<const R> x = task.convolved_x(), y = task.y;
  // These own the staged data and must outlive the call to the engine.
  work_array<R> x_copy, y_copy;
  if ((task.kind == job::correlation || !x.row().contiguous()) && !stage(x, x_copy))
    return conv_no_work_memory;
  if (!y.row().contiguous() && !stage(y, y_copy)) return conv_no_work_memory;
  // A z as long as the full result can only be all of it: with 5 of 5 elements, first + 4 *
  // decimation < 5 leaves just first 0 and decimation 1. So no window has to be cut.
  if (task.z.row().contiguous() && task.z.shape == task.full_shape())
    return convolve(x, y, task.z) ? conv_ok : conv_transform_failed;

  const work_array<R> full(1, task.full_shape());
  if (!full) return conv_no_work_memory;
  if (!convolve(x, y, full)) return conv_transform_failed;
  copy(task.z, task.window_of(full));
  return conv_ok;
}

// Sums are formed in double and rounded to float only in the copy to z.
conv_status_code real_widened(const problem<float>& task) {
  const auto x = dense_copy<double>(task.convolved_x()), y = dense_copy<double>(task.y);
  const work_array<double> full(1, task.full_shape());
  if (!x || !y || !full) return conv_no_work_memory;
  if (!convolve<double>(x, y, full)) return conv_transform_failed;
  copy(task.z, task.window_of(full));
  return conv_ok;
}

/// (a + b i) * (c + d i) = (a * c - b * d) + (a * d + b * c) i, in the precision R.
template <class R, class T>
conv_status_code four_real_convolutions(const problem<T>& task) {
  const auto x = parts_of(task.convolved_x()), y = parts_of(task.y);
  // Parts of a complex array lie at least two elements apart, so even dense input has to be copied
  // for the engine.
  const auto a = dense_copy<R>(x.re), b = dense_copy<R>(x.im);
  const auto c = dense_copy<R>(y.re), d = dense_copy<R>(y.im);
  const extents shape = task.full_shape();
  const work_array<R> re(1, shape), im(1, shape), term(1, shape);
  if (!a || !b || !c || !d || !re || !im || !term) return conv_no_work_memory;

  if (!convolve<R>(a, c, re) || !convolve<R>(b, d, term)) return conv_transform_failed;
  // Must come before the next convolutions, which overwrite `term`. For (1 + 2i) * (3 + 4i), re is
  // 3 - 8 = -5 and im is 4 + 6 = 10.
  subtract<R>(re, term);
  if (!convolve<R>(a, d, im) || !convolve<R>(b, c, term)) return conv_transform_failed;
  add<R>(im, term);

  // z is written only after all four convolutions have succeeded.
  const auto z = parts_of(task.z);
  copy(z.re, task.window_of(re));
  copy(z.im, task.window_of(im));
  return conv_ok;
}

}  // namespace

template <class T, class A>
conv_status_code by_engine(const problem<T>& task) {
  if constexpr (is_complex<T>)
    return four_real_convolutions<real_t<A>>(task);
  else if constexpr (std::is_same_v<T, A>)
    return real_in_place(task);
  else
    return real_widened(task);
}

#define QEL_INSTANCE(T, A) template conv_status_code by_engine<T, A>(const problem<T>&);
QEL_CONV_TYPES(QEL_INSTANCE)

}  // namespace qel::conv
